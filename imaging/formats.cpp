/*
 * Expands the format list into one constant table, which lookups scan in order.
 */
#include "formats.h"

namespace imaging {

namespace {

// Signature counts come from the arrays' sizes, so they follow the header.
#define IMAGING_ENTRY(id, name, package, runtimePackages, windowsCodec)                  \
    {name,           Sniff##id,        Decode##id,                                        \
     package,        runtimePackages,  windowsCodec,                                      \
     k##id##Signatures, sizeof k##id##Signatures / sizeof(Signature)},
const Format kFormats[] = {IMAGING_FORMATS(IMAGING_ENTRY)};
#undef IMAGING_ENTRY

}  // namespace

FormatList Formats() { return {kFormats, sizeof kFormats / sizeof kFormats[0]}; }

const Format* FindFormat(ByteSpan file) {
    // First match wins: an AVIF file also branded mif1 passes HEIF's sniffer too.
    for (const Format& format : kFormats)
        if (format.sniff(file)) return &format;
    return nullptr;
}

}  // namespace imaging
