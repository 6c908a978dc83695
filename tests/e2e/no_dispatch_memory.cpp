// Linked into a copy of the program with -Wl,--wrap=calloc: the dispatch tables (arrays of one
// routine pointer per even address, the only allocations of 0x80000 pointers) cannot be had, so
// the run must go on interpreter-only and say so.
#include <cstddef>

extern "C" void *__real_calloc(size_t count, size_t size);

extern "C" void *__wrap_calloc(size_t count, size_t size) {
    if (count == 0x80000 && size == sizeof(void *)) return nullptr;
    return __real_calloc(count, size);
}
