#include "driver/rom_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// What a path names when it is not a plain file, for the message that refuses it.
const char *file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// Opens directory/name (cut to 1,023 characters) for reading, or reports why not and returns -1.
// Non-blocking, so that a pipe without a writer cannot hold the open; only a regular file has a
// size to read, and a device or a directory would never give one. *length is the file's size where
// the system gave one, else 0.
int open_rom_file(const char *directory, const char *name, char (&path)[1024], uint64_t *length) {
    snprintf(path, sizeof path, "%s/%s", directory, name);
    *length = 0;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "error: cannot open %s\n", path);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            fprintf(stderr, "error: %s is %s, not a ROM file\n", path, file_kind(st.st_mode));
            close(fd);
            return -1;
        }
        *length = static_cast<uint64_t>(st.st_size);
    }
    return fd;
}

// The whole of an open ROM file in a buffer of its own; closes fd.
uint8_t *read_open_rom(int fd, const char *path, uint64_t *size) {
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        fprintf(stderr, "error: cannot open %s\n", path);
        close(fd);
        return nullptr;
    }
    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
    if (length < 0 || fseek(f, 0, SEEK_SET) != 0) {  // a stream that cannot seek has no size
        fclose(f);
        return nullptr;
    }
    // One byte more than the file so that an empty file still gets a distinct buffer.
    auto *buffer = static_cast<uint8_t *>(malloc(static_cast<size_t>(length) + 1));
    if (!buffer) {
        fprintf(stderr, "error: out of memory reading %s\n", path);
        fclose(f);
        return nullptr;
    }
    size_t got = fread(buffer, 1, static_cast<size_t>(length), f);
    fclose(f);
    if (got != static_cast<size_t>(length)) {
        free(buffer);
        return nullptr;
    }
    *size = static_cast<uint64_t>(length);
    return buffer;
}

}  // namespace

uint8_t *read_rom_file(const char *directory, const char *name, uint64_t *size) {
    char path[1024];
    uint64_t length;
    int fd = open_rom_file(directory, name, path, &length);
    return fd < 0 ? nullptr : read_open_rom(fd, path, size);
}

void byteswap16(uint8_t *buffer, uint64_t length) {
    // Word by word, in a form the compiler turns into vector shuffles.
    for (uint64_t i = 0; i + 1 < length; i += 2) {
        uint16_t w;
        memcpy(&w, buffer + i, 2);
        w = static_cast<uint16_t>(w << 8 | w >> 8);
        memcpy(buffer + i, &w, 2);
    }
}

namespace {

// Large buffers ask for 2 MB pages: a run starts by filling some 50 MB, and with 4 KB pages the
// page faults cost more than the filling. Only a hint; without it the buffer works the same.
void prefer_huge_pages(void *p, uint64_t size) {
    constexpr uintptr_t huge = uintptr_t{1} << 21;
    uintptr_t first = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(huge - 1);
    if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

// A zero-filled region; a region of size 0 still gets a distinct buffer.
uint8_t *new_region(uint64_t size, const char *what) {
    auto *region = static_cast<uint8_t *>(calloc(size ? size : 1, 1));
    if (!region) fprintf(stderr, "error: out of memory for the %s\n", what);
    else prefer_huge_pages(region, size);
    return region;
}

// A ROM file whose bytes are only copied into a region: mapped from the page cache rather than
// read into a buffer of its own (read_rom_file where the file cannot be mapped).
struct rom_view {
    const uint8_t *data;
    uint64_t size;
    void *mapping;  // munmap'd by rom_view_close; null when data is a read_rom_file buffer
};

int rom_view_open(const char *directory, const char *name, rom_view &view) {
    view = {};
    char path[1024];
    uint64_t length;
    int fd = open_rom_file(directory, name, path, &length);
    if (fd < 0) return -1;
    if (length > 0) {
        void *m = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (m != MAP_FAILED) {
            close(fd);
            view = {static_cast<const uint8_t *>(m), length, m};
            return 0;
        }
    }
    uint64_t size = 0;
    uint8_t *buffer = read_open_rom(fd, path, &size);
    if (!buffer) return -1;
    view = {buffer, size, nullptr};
    return 0;
}

void rom_view_close(rom_view &view) {
    if (view.mapping) munmap(view.mapping, static_cast<size_t>(view.size));
    else free(const_cast<uint8_t *>(view.data));
    view = {};
}

// out[2i] = even[i], out[2i + 1] = odd[i].
void interleave(uint8_t *out, const uint8_t *even, const uint8_t *odd, uint64_t n) {
    uint64_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(even + i));
        __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i *>(odd + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi8(e, o));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i + 16), _mm_unpackhi_epi8(e, o));
    }
#endif
    for (; i < n; i++) {
        out[2 * i] = even[i];
        out[2 * i + 1] = odd[i];
    }
}

}  // namespace

uint8_t *load_program_rom(const char *directory, const game_descriptor &descriptor) {
    const uint64_t region_size = descriptor.program_rom_size;
    uint8_t *region = new_region(region_size, "program ROM");
    if (!region) return nullptr;
    for (const rom_layout_entry &entry : descriptor.program_layout) {
        if (!entry.file) break;
        rom_view file;
        if (rom_view_open(directory, entry.file, file) != 0) {
            free(region);
            return nullptr;
        }
        // 64-bit sums: 32-bit offsets and lengths cannot wrap here.
        if (uint64_t{entry.file_offset} + entry.length > file.size ||
            uint64_t{entry.region_offset} + entry.length > region_size) {
            fprintf(stderr, "error: %s is smaller than the layout expects\n", entry.file);
            rom_view_close(file);
            free(region);
            return nullptr;
        }
        memcpy(region + entry.region_offset, file.data + entry.file_offset, entry.length);
        if (entry.swap) byteswap16(region + entry.region_offset, entry.length);
        rom_view_close(file);
    }
    return region;
}

uint8_t *load_sprite_roms(const char *directory, const game_descriptor &descriptor) {
    const uint64_t region_size = descriptor.sprite_rom_size;
    uint8_t *region = new_region(region_size, "sprite ROMs");
    if (!region) return nullptr;
    uint64_t position = 0;
    for (const sprite_rom_pair &pair : descriptor.sprite_pairs) {
        if (!pair.even_file) break;
        rom_view even, odd;
        int even_ok = rom_view_open(directory, pair.even_file, even);
        int odd_ok = pair.odd_file ? rom_view_open(directory, pair.odd_file, odd) : -1;
        if (even_ok != 0 || odd_ok != 0 || even.size != odd.size || position + 2 * even.size > region_size) {
            if (even_ok == 0) rom_view_close(even);
            if (odd_ok == 0) rom_view_close(odd);
            free(region);
            return nullptr;
        }
        interleave(region + position, even.data, odd.data, even.size);
        position += 2 * even.size;
        rom_view_close(even);
        rom_view_close(odd);
    }
    return region;
}
