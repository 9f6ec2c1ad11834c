// Windows: the bytes in use on every heap of the process, which Wine keeps
// as Windows does. Exact, so a leak of a few bytes a load shows over a few
// hundred loads.
#ifndef FILECAMERA_TESTS_HEAP_BYTES_H
#define FILECAMERA_TESTS_HEAP_BYTES_H

#include <windows.h>

#include <vector>

inline SIZE_T HeapBytesInUse() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    const DWORD count = GetProcessHeaps(DWORD(heaps.size()), heaps.data());
    SIZE_T total = 0;
    for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

#endif
