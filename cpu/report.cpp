// Profile of interpreted entry points, the miss list and miss file, and the exit report.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "base/file_replace.h"
#include "cpu/core.h"
#include "m68k/interp.h"

uint32_t miss_list[miss_list_size];
uint64_t miss_count;
profile_slot profile_table[profile_slots];

// Bit of an even address in the three dispatch regions; the system ROM's mirrors share bits.
static int64_t miss_bit(uint32_t a) {
    if (a <= 0x0FFFFF) return a >> 1;
    if (a >= 0x200000 && a <= 0x2FFFFF) return 0x80000 + ((a - 0x200000) >> 1);
    if (a >= 0xC00000 && a <= 0xCFFFFF) return 0x100000 + ((a >> 1) & 0xFFFF);
    return -1;
}

void note_uncovered_entry(uint32_t pc) {
    uint32_t a = pc & 0xFFFFFE;
    int64_t bit = miss_bit(a);
    if (bit < 0 || !miss_bitmap) return;
    uint8_t m = uint8_t(1u << (bit & 7));
    if (miss_bitmap[bit >> 3] & m) return;
    miss_bitmap[bit >> 3] |= m;
    if (miss_count < miss_list_size) miss_list[miss_count++] = a;
}

void profile_add(uint32_t pc, uint64_t count) {
    if (count == 0) return;  // an empty slot stays empty
    uint32_t index = (pc * 0x9E3779B1u) & (profile_slots - 1);
    for (int probe = 0; probe < profile_slots; probe++) {
        profile_slot &slot = profile_table[(index + probe) & (profile_slots - 1)];
        if (slot.count == 0) {
            slot = profile_slot{pc, count};
            return;
        }
        if (slot.pc == pc) {
            slot.count += count;
            return;
        }
    }
}

static void print_profile() {
    for (int listed = 0; listed < 20; listed++) {
        int best = -1;
        for (int i = 0; i < profile_slots; i++)
            if (profile_table[i].count && (best < 0 || profile_table[i].count > profile_table[best].count)) best = i;
        if (best < 0) return;
        char text[256] = "";
        interp_disassemble(text, profile_table[best].pc, 1);
        fprintf(stderr, "[profile] %10llu interpreted from $%06X  %s\n",
                (unsigned long long)profile_table[best].count, profile_table[best].pc, text);
        profile_table[best].count = 0;
    }
}

void print_run_stats() {
    if (verify_enabled) print_verify_totals();
    if (getenv("VT_PROFILE")) print_profile();
    uint64_t total = native_instructions + interpreted_instructions;
    double share = total ? native_instructions * 100.0 / double(total) : 0.0;
    fprintf(stderr,
            "[exec] native blocks %llu, native instructions %llu, interpreted instructions %llu (%.2f%% native), "
            "%zu uncovered entry points\n",
            (unsigned long long)native_blocks, (unsigned long long)native_instructions,
            (unsigned long long)interpreted_instructions, share, size_t(miss_count));
}

int compare_u32(const void *a, const void *b) {
    uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Appends to a growing buffer; returns 0, or -1 when it cannot grow.
static int append(uint32_t *&values, size_t &count, size_t &capacity, uint32_t value) {
    if (count == capacity) {
        size_t grown = capacity * 2;
        uint32_t *bigger = static_cast<uint32_t *>(realloc(values, grown * sizeof *values));
        if (!bigger) return -1;
        values = bigger;
        capacity = grown;
    }
    values[count++] = value;
    return 0;
}

// Every failure names the file and the reason; the file on disk is then left exactly as it was.
static int miss_file_error(const char *verb, const char *path, const char *reason) {
    fprintf(stderr, "error: cannot %s %s: %s\n", verb, path, reason);
    return -1;
}

int update_miss_file(const char *path) {
    size_t capacity = size_t(miss_count) + 4096, count = 0;
    uint32_t *values = static_cast<uint32_t *>(malloc(capacity * sizeof *values));
    if (!values) return miss_file_error("write", path, strerror(ENOMEM));
    // Only a regular file is merged and replaced: a device or a pipe would be read without end
    // (or block the open) and could not hold the list afterwards.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        int reason = errno;
        free(values);
        return miss_file_error("read", path, strerror(reason));
    }
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        close(fd);
        free(values);
        return miss_file_error("write", path, "not a regular file");
    }
    FILE *in = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (fd >= 0 && !in) {
        int reason = errno;
        close(fd);
        free(values);
        return miss_file_error("read", path, strerror(reason));
    }
    int failed = 0;
    if (in) {
        char line[64];
        errno = 0;
        while (!failed && fgets(line, sizeof line, in)) {
            char *end = line;
            unsigned long value = strtoul(line, &end, 16);
            if (end != line) failed = append(values, count, capacity, uint32_t(value));
        }
        // A file that exists but cannot be read whole is not replaced: its entries would be lost.
        int unreadable = ferror(in), reason = errno ? errno : EIO;
        fclose(in);
        if (unreadable) {
            free(values);
            return miss_file_error("read", path, strerror(reason));
        }
    }
    for (uint64_t i = 0; !failed && i < miss_count; i++) failed = append(values, count, capacity, miss_list[i]);
    if (failed) {
        // Writing a partial list would lose entries the file already held.
        free(values);
        return miss_file_error("write", path, strerror(ENOMEM));
    }
    qsort(values, count, sizeof *values, compare_u32);
    // The merged list replaces the old file only once it is whole on disk: a full disk or a
    // failed write leaves the old file, every entry in it, as it was.
    file_replacement out;
    if (file_replace_begin(out, path) != 0) {
        int reason = errno;
        free(values);
        return miss_file_error("write", path, strerror(reason));
    }
    size_t written = 0;
    for (size_t i = 0; i < count; i++) {
        if (i > 0 && values[i] == values[i - 1]) continue;
        char text[16];
        int n = snprintf(text, sizeof text, "%06X\n", values[i]);
        file_replace_write(out, text, size_t(n));
        written++;
    }
    free(values);
    if (file_replace_commit(out, 1) != 0) return miss_file_error("write", path, strerror(errno));
    fprintf(stderr, "[exec] %zu new entry points; %s now lists %zu\n", size_t(miss_count), path, written);
    return 0;
}
