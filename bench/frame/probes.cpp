// The timers' state, and malloc wrappers that count every allocation the program makes (not in a
// sanitizer build, whose own allocator must stay in place).
#include <cstddef>

#include "base/frame_probe.h"

frame_probe_state frame_probe;

#ifndef __SANITIZE_ADDRESS__
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *p);

void *malloc(size_t size) {
    frame_probe.allocations++;
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
    frame_probe.allocations++;
    return __libc_calloc(count, size);
}
void *realloc(void *p, size_t size) {
    frame_probe.allocations++;
    return __libc_realloc(p, size);
}
void *memalign(size_t alignment, size_t size) {
    frame_probe.allocations++;
    return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size) {
    frame_probe.allocations++;
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size) {
    frame_probe.allocations++;
    void *p = __libc_memalign(alignment, size);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void *p) { __libc_free(p); }
}
int frame_probe_counts_allocations = 1;
#else
int frame_probe_counts_allocations = 0;
#endif
