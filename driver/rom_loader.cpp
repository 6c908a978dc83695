#include "driver/rom_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/show_text.h"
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

// Opens directory/name for reading, or reports why not and returns -1. A path that does not fit
// the buffer is refused rather than cut: the cut path could name another file. Non-blocking, so
// that a pipe without a writer cannot hold the open; only a regular file has a size to read, and a
// device or a directory would never give one. *length is the file's size.
int open_rom_file(const char *directory, const char *name, char (&path)[1024], uint64_t *length) {
    *length = 0;
    const int full = snprintf(path, sizeof path, "%s/%s", directory, name);
    if (full < 0 || static_cast<size_t>(full) >= sizeof path) {
        fprintf(stderr, "error: cannot open %s/%s: the path is longer than %zu characters\n",
                show_text(directory).text, show_text(name).text, sizeof path - 1);
        return -1;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "error: cannot open %s\n", show_text(path).text);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        fprintf(stderr, "error: cannot read %s: %s\n", show_text(path).text, strerror(errno));
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(stderr, "error: %s is %s, not a ROM file\n", show_text(path).text, file_kind(st.st_mode));
        close(fd);
        return -1;
    }
    *length = static_cast<uint64_t>(st.st_size);
    return fd;
}

// Reads length bytes from offset of an open file of file_size bytes into out, or names the file and
// the reason and returns -1 when the file ends first or the read fails. A read that a signal
// interrupts is made again; a short one goes on from where it stopped. The file is read rather than
// mapped: one cut shorter after its size was taken then reads short instead of faulting in the copy.
int read_exactly(int fd, const char *path, uint8_t *out, uint64_t length, uint64_t offset, uint64_t file_size) {
    while (length > 0) {
        const size_t want = length < (uint64_t{1} << 30) ? static_cast<size_t>(length) : size_t{1} << 30;
        ssize_t got = pread(fd, out, want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            fprintf(stderr, "error: cannot read %s: %s\n", show_text(path).text, strerror(errno));
            return -1;
        }
        if (got == 0) {
            fprintf(stderr, "error: cannot read %s: it ends after %llu of %llu bytes\n", show_text(path).text,
                    static_cast<unsigned long long>(offset), static_cast<unsigned long long>(file_size));
            return -1;
        }
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return 0;
}

// The first `size` bytes of an open ROM file in a buffer of its own (one byte more, so that an
// empty file still gets a distinct buffer); closes fd.
uint8_t *read_open_rom(int fd, const char *path, uint64_t size) {
    auto *buffer = static_cast<uint8_t *>(malloc(static_cast<size_t>(size) + 1));
    if (!buffer) fprintf(stderr, "error: out of memory reading %s\n", show_text(path).text);
    else if (read_exactly(fd, path, buffer, size, 0, size) != 0) {
        free(buffer);
        buffer = nullptr;
    }
    close(fd);
    return buffer;
}

// The message for a file larger than the room it is given; the bare name, as the layout knows it.
void report_too_large(const char *name, uint64_t size, uint64_t most) {
    fprintf(stderr, "error: %s is %llu bytes; it may hold at most %llu\n", show_text(name).text,
            static_cast<unsigned long long>(size), static_cast<unsigned long long>(most));
}

}  // namespace

uint8_t *read_rom_file(const char *directory, const char *name, uint64_t *size) {
    return read_rom_file_within(directory, name, UINT64_MAX, size);
}

uint8_t *read_rom_file_within(const char *directory, const char *name, uint64_t most, uint64_t *size) {
    char path[1024];
    uint64_t length;
    int fd = open_rom_file(directory, name, path, &length);
    if (fd < 0) return nullptr;
    // Judged on the size the system gives, before anything is allocated or read: a huge (or
    // sparse) file costs nothing to refuse.
    if (length > most) {
        report_too_large(name, length, most);
        close(fd);
        return nullptr;
    }
    uint8_t *buffer = read_open_rom(fd, path, length);
    if (buffer) *size = length;
    return buffer;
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
    // Every entry is tried, also after one has failed, so that each missing or short file names
    // itself.
    bool ok = true;
    for (const rom_layout_entry &entry : descriptor.program_layout) {
        if (!entry.file) break;
        char path[1024];
        uint64_t file_size;
        int fd = open_rom_file(directory, entry.file, path, &file_size);
        if (fd < 0) {
            ok = false;
            continue;
        }
        // 64-bit sums: 32-bit offsets and lengths cannot wrap here.
        if (uint64_t{entry.file_offset} + entry.length > file_size ||
            uint64_t{entry.region_offset} + entry.length > region_size) {
            fprintf(stderr, "error: %s is smaller than the layout expects\n", show_text(entry.file).text);
            ok = false;
        } else if (read_exactly(fd, path, region + entry.region_offset, entry.length, entry.file_offset,
                                file_size) != 0) {
            ok = false;
        } else if (entry.swap) {
            byteswap16(region + entry.region_offset, entry.length);
        }
        close(fd);
    }
    if (!ok) {
        free(region);
        return nullptr;
    }
    return region;
}

namespace {

// Interleaves two open files of `size` bytes into out, a piece at a time through a scratch
// buffer that stays in the cache; -1 (the file named) when either reads short.
int interleave_files(int even_fd, const char *even_path, int odd_fd, const char *odd_path, uint8_t *out,
                     uint64_t size) {
    constexpr uint64_t piece = 64 * 1024;
    auto *scratch = static_cast<uint8_t *>(malloc(2 * piece));
    if (!scratch) {
        fprintf(stderr, "error: out of memory reading %s\n", show_text(even_path).text);
        return -1;
    }
    int result = 0;
    for (uint64_t done = 0; done < size && result == 0; done += piece) {
        const uint64_t n = size - done < piece ? size - done : piece;
        if (read_exactly(even_fd, even_path, scratch, n, done, size) != 0 ||
            read_exactly(odd_fd, odd_path, scratch + piece, n, done, size) != 0)
            result = -1;
        else
            interleave(out + 2 * done, scratch, scratch + piece, n);
    }
    free(scratch);
    return result;
}

}  // namespace

uint8_t *load_sprite_roms(const char *directory, const game_descriptor &descriptor) {
    const uint64_t region_size = descriptor.sprite_rom_size;
    uint8_t *region = new_region(region_size, "sprite ROMs");
    if (!region) return nullptr;
    // Every pair is tried, also after one has failed, so that each missing or ill-sized file names
    // itself. Once a pair's size is in doubt, so is where the next one would start: later pairs are
    // then only opened and compared, not placed.
    bool ok = true, placing = true;
    uint64_t position = 0;
    for (const sprite_rom_pair &pair : descriptor.sprite_pairs) {
        if (!pair.even_file) break;
        // Both files are opened before either is judged, so that each missing one names itself.
        char even_path[1024], odd_path[1024];
        uint64_t even_size = 0, odd_size = 0;
        int even_fd = open_rom_file(directory, pair.even_file, even_path, &even_size);
        int odd_fd = pair.odd_file ? open_rom_file(directory, pair.odd_file, odd_path, &odd_size) : -1;
        bool sized = even_fd >= 0 && odd_fd >= 0;
        if (sized && even_size != odd_size) {
            fprintf(stderr,
                    "error: %s is %llu bytes and %s %llu; the two files of a sprite pair must be one size\n",
                    show_text(pair.even_file).text, static_cast<unsigned long long>(even_size),
                    show_text(pair.odd_file).text, static_cast<unsigned long long>(odd_size));
            sized = false;
        }
        if (!sized) {
            ok = placing = false;
        } else if (placing) {
            const uint64_t room = (region_size - position) / 2;  // position never passes the region's end
            if (even_size > room) {
                report_too_large(pair.even_file, even_size, room);
                report_too_large(pair.odd_file, odd_size, room);
                ok = placing = false;
            } else {
                if (interleave_files(even_fd, even_path, odd_fd, odd_path, region + position, even_size) != 0)
                    ok = false;
                position += 2 * even_size;
            }
        }
        if (even_fd >= 0) close(even_fd);
        if (odd_fd >= 0) close(odd_fd);
    }
    if (!ok) {
        free(region);
        return nullptr;
    }
    return region;
}
