// --screenshot: 8-bit RGB PNG with unfiltered rows in stored (uncompressed) deflate blocks, so
// no compression library is needed; the zlib framing, Adler-32 and CRC-32 are built here.
// The file is written whole or not at all (base/file_replace.h): a screenshot that fails half-way
// on a full disk leaves no cut PNG behind.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/file_replace.h"
#include "host/host.h"

namespace {
uint32_t crc_table[256];  // built on first use

void crc_table_ready() {
    if (crc_table[1] != 0) return;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[i] = c;
    }
}

uint32_t crc_update(uint32_t crc, const uint8_t *p, size_t n) {
    crc_table_ready();
    for (size_t i = 0; i < n; i++) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Length, type, data and the CRC over type and data. Answers 0 when every byte was written.
int write_chunk(file_replacement &f, const char *type, const uint8_t *data, uint32_t length) {
    uint8_t head[8];
    put_be32(head, length);
    for (int i = 0; i < 4; i++) head[4 + i] = static_cast<uint8_t>(type[i]);
    uint32_t crc = crc_update(0xFFFFFFFFu, head + 4, 4);
    crc = crc_update(crc, data, length) ^ 0xFFFFFFFFu;
    uint8_t tail[4];
    put_be32(tail, crc);
    file_replace_write(f, head, 8);
    file_replace_write(f, data, length);
    return file_replace_write(f, tail, 4);
}
}  // namespace

int png_write(const char *path, const uint32_t *pixels, int32_t width, int32_t height) {
    file_replacement f;
    if (file_replace_begin(f, path) != 0) return -1;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    file_replace_write(f, signature, 8);
    uint8_t ihdr[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0};
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr + 4, static_cast<uint32_t>(height));
    write_chunk(f, "IHDR", ihdr, 13);

    const uint64_t row = 3 * static_cast<uint64_t>(width) + 1;
    const uint64_t raw_size = row * static_cast<uint64_t>(height);
    const uint64_t blocks = (raw_size + 65534) / 65535;
    const uint64_t stream_size = 2 + raw_size + 5 * blocks + 4;
    uint8_t *raw = stream_size <= UINT32_MAX ? static_cast<uint8_t *>(malloc(raw_size)) : nullptr;
    uint8_t *stream = raw ? static_cast<uint8_t *>(malloc(stream_size)) : nullptr;
    if (!stream) {
        // Too big for one IDAT chunk or no memory: the file would be incomplete.
        free(raw);
        file_replace_abandon(f);
        errno = stream_size <= UINT32_MAX ? ENOMEM : EFBIG;
        return -1;
    }

    uint8_t *r = raw;
    for (int32_t y = 0; y < height; y++) {
        *r++ = 0;  // filter type None
        const uint32_t *line = pixels + static_cast<uint64_t>(y) * static_cast<uint64_t>(width);
        for (int32_t x = 0; x < width; x++) {
            *r++ = static_cast<uint8_t>(line[x] >> 16);
            *r++ = static_cast<uint8_t>(line[x] >> 8);
            *r++ = static_cast<uint8_t>(line[x]);
        }
    }

    uint8_t *s = stream;
    *s++ = 0x78;
    *s++ = 0x01;
    uint32_t a = 1, b = 0;
    for (uint64_t off = 0; off < raw_size; off += 65535) {
        uint64_t n = raw_size - off < 65535 ? raw_size - off : 65535;
        *s++ = off + n == raw_size ? 0x01 : 0x00;
        s[0] = static_cast<uint8_t>(n);
        s[1] = static_cast<uint8_t>(n >> 8);
        s[2] = static_cast<uint8_t>(~n);
        s[3] = static_cast<uint8_t>(~n >> 8);
        s += 4;
        for (uint64_t i = 0; i < n; i++) {
            uint8_t byte = raw[off + i];
            *s++ = byte;
            a = (a + byte) % 65521;
            b = (b + a) % 65521;
        }
    }
    put_be32(s, (b << 16) | a);

    write_chunk(f, "IDAT", stream, static_cast<uint32_t>(stream_size));
    write_chunk(f, "IEND", nullptr, 0);
    free(raw);
    free(stream);
    // A full disk is not a written screenshot: errno tells the caller why.
    return file_replace_commit(f, 0);
}
