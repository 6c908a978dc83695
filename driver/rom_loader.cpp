#include "driver/rom_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// What a path names when it is not a plain file, for the message that refuses it.
const char *file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}
}  // namespace

uint8_t *read_rom_file(const char *directory, const char *name, uint64_t *size) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", directory, name);  // longer paths are cut to 1,023 characters
    // Non-blocking, so that a pipe without a writer cannot hold the open; only a regular file has
    // a size to read, and a device or a directory would never give one.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "error: cannot open %s\n", path);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        fprintf(stderr, "error: %s is %s, not a ROM file\n", path, file_kind(st.st_mode));
        close(fd);
        return nullptr;
    }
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

void byteswap16(uint8_t *buffer, uint64_t length) {
    for (uint64_t i = 0; i + 1 < length; i += 2) {
        uint8_t t = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = t;
    }
}

namespace {
// A zero-filled region; a region of size 0 still gets a distinct buffer.
uint8_t *new_region(uint64_t size, const char *what) {
    auto *region = static_cast<uint8_t *>(calloc(size ? size : 1, 1));
    if (!region) fprintf(stderr, "error: out of memory for the %s\n", what);
    return region;
}
}  // namespace

uint8_t *load_program_rom(const char *directory, const game_descriptor &descriptor) {
    const uint64_t region_size = descriptor.program_rom_size;
    uint8_t *region = new_region(region_size, "program ROM");
    if (!region) return nullptr;
    for (const rom_layout_entry &entry : descriptor.program_layout) {
        if (!entry.file) break;
        uint64_t file_size = 0;
        uint8_t *file = read_rom_file(directory, entry.file, &file_size);
        if (!file) {
            free(region);
            return nullptr;
        }
        // 64-bit sums: 32-bit offsets and lengths cannot wrap here.
        if (uint64_t{entry.file_offset} + entry.length > file_size ||
            uint64_t{entry.region_offset} + entry.length > region_size) {
            fprintf(stderr, "error: %s is smaller than the layout expects\n", entry.file);
            free(file);
            free(region);
            return nullptr;
        }
        memcpy(region + entry.region_offset, file + entry.file_offset, entry.length);
        if (entry.swap) byteswap16(region + entry.region_offset, entry.length);
        free(file);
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
        uint64_t even_size = 0, odd_size = 0;
        uint8_t *even = read_rom_file(directory, pair.even_file, &even_size);
        uint8_t *odd = pair.odd_file ? read_rom_file(directory, pair.odd_file, &odd_size) : nullptr;
        if (!even || !odd || even_size != odd_size || position + 2 * even_size > region_size) {
            free(even);
            free(odd);
            free(region);
            return nullptr;
        }
        uint8_t *out = region + position;
        for (uint64_t i = 0; i < even_size; i++) {
            out[2 * i] = even[i];
            out[2 * i + 1] = odd[i];
        }
        free(even);
        free(odd);
        position += 2 * even_size;
    }
    return region;
}
