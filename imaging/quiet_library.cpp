// Debian's libjxl reports every error in a file (a damaged or cut stream) on
// standard error, through one function of its own that calls vfprintf, and
// has no setting to stop it. The host's standard error is not the library's
// to write to, nor to redirect, so libjxl's own call of vfprintf is pointed
// at a function that writes nothing: one entry of its import table, found by
// the symbol it imports, changed once. Nothing else in the process changes.
#include "quiet_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace imaging {

namespace {

int WriteNothing(FILE*, int, const char*, va_list) { return 0; }

const char kSymbol[] = "__vfprintf_chk";  // what vfprintf compiles to with _FORTIFY_SOURCE

// The relocations that fill an import's slot with a function's address.
#if defined(__x86_64__)
bool FillsSlot(unsigned type) { return type == R_X86_64_JUMP_SLOT || type == R_X86_64_GLOB_DAT; }
#elif defined(__aarch64__)
bool FillsSlot(unsigned type) { return type == R_AARCH64_JUMP_SLOT || type == R_AARCH64_GLOB_DAT; }
#else
bool FillsSlot(unsigned) { return false; }  // unknown: nothing is changed, and the caller is told
#endif

struct Search {
    const void* base;  // the library's load address
    bool done = false;
};

// The dynamic section's addresses are relocated already on most systems and
// are offsets on a few; either way an address below the base is an offset.
template <typename T>
T* At(ElfW(Addr) base, ElfW(Addr) value) {
    return reinterpret_cast<T*>(value < base ? base + value : value);
}

bool InRelro(const dl_phdr_info* info, ElfW(Addr) address) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_GNU_RELRO && address >= info->dlpi_addr + p.p_vaddr &&
            address < info->dlpi_addr + p.p_vaddr + p.p_memsz)
            return true;
    }
    return false;
}

bool Redirect(const dl_phdr_info* info, void** slot) {
    void* const quiet = reinterpret_cast<void*>(&WriteNothing);
    if (!InRelro(info, reinterpret_cast<ElfW(Addr)>(slot))) {
        __atomic_store_n(slot, quiet, __ATOMIC_RELEASE);
        return true;
    }
    // A table made read-only after loading: writable for the one store.
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(slot) & ~(page - 1));
    if (mprotect(start, page, PROT_READ | PROT_WRITE) != 0) return false;
    __atomic_store_n(slot, quiet, __ATOMIC_RELEASE);
    mprotect(start, page, PROT_READ);
    return true;
}

// false when an entry for the function could not be changed.
bool RedirectIn(const dl_phdr_info* info, const ElfW(Rela)* relocations, size_t bytes, const ElfW(Sym)* symbols,
                const char* names) {
    bool all = true;
    for (size_t i = 0; i < bytes / sizeof(ElfW(Rela)); ++i) {
        const ElfW(Rela)& r = relocations[i];
        if (std::strcmp(names + symbols[ELF64_R_SYM(r.r_info)].st_name, kSymbol) != 0) continue;
        void** slot = reinterpret_cast<void**>(info->dlpi_addr + r.r_offset);
        all = FillsSlot(ELF64_R_TYPE(r.r_info)) && Redirect(info, slot) && all;
    }
    return all;
}

int Visit(dl_phdr_info* info, size_t, void* data) {
    Search& search = *static_cast<Search*>(data);
    if (reinterpret_cast<const void*>(info->dlpi_addr) != search.base) return 0;
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    if (!dynamic) return 1;
    const ElfW(Addr) base = info->dlpi_addr;
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rela)*plt = nullptr, *other = nullptr;
    size_t pltBytes = 0, otherBytes = 0;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symbols = At<const ElfW(Sym)>(base, d->d_un.d_ptr); break;
        case DT_STRTAB: names = At<const char>(base, d->d_un.d_ptr); break;
        case DT_JMPREL: plt = At<const ElfW(Rela)>(base, d->d_un.d_ptr); break;
        case DT_PLTRELSZ: pltBytes = d->d_un.d_val; break;
        case DT_RELA: other = At<const ElfW(Rela)>(base, d->d_un.d_ptr); break;
        case DT_RELASZ: otherBytes = d->d_un.d_val; break;
        }
    }
    // Done also when it imports no such function: then it cannot print through it.
    search.done = symbols && names && (!plt || RedirectIn(info, plt, pltBytes, symbols, names)) &&
                  (!other || RedirectIn(info, other, otherBytes, symbols, names));
    return 1;
}

}  // namespace

bool QuietenLibraryOf(const void* anyFunction) {
    static std::once_flag once;
    static bool quiet = false;
    std::call_once(once, [anyFunction] {
        Dl_info where;
        if (!dladdr(anyFunction, &where) || !where.dli_fbase) return;
        Search search{where.dli_fbase};
        dl_iterate_phdr(Visit, &search);
        quiet = search.done;
    });
    return quiet;
}

}  // namespace imaging
