// What camgrab knows of picture formats beyond the library's registry: the
// ones no decoder of the library reads, by their first bytes, and which of
// them Windows reads through an imaging codec the system may lack.
#ifndef CAMGRAB_OTHER_FORMATS_H
#define CAMGRAB_OTHER_FORMATS_H

#include <cstddef>
#include <string>

namespace camgrab {

// The name of the format a file beginning with head is, among those the
// library has no decoder of its own for; null when camgrab does not know it.
const char* OtherFormatName(const unsigned char* head, size_t n);

// For a format beyond the registry that Windows reads through its imaging
// codecs: the codec needed, "" where every Windows since Vista has it built
// in; null for one Windows has no codec for.
const char* WindowsCodec(const std::string& format);

}  // namespace camgrab

#endif
