// Profile of interpreted entry points, the miss list and miss file, and the exit report.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include "base/file_replace.h"
#include "base/stop_request.h"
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

// What update_miss_file's steps answer when a stop gave up the wait for another run's lock.
constexpr int miss_file_given_up = -2;

// Waits for the lock on the open miss file: 0 once it is held. A run that waits says so once,
// after a second; a stop gives the wait up (miss_file_given_up), leaving the file to the run that
// holds it. A lock the file system cannot give (1) leaves the merge to go on unlocked, as it
// went before there were locks, and that is said: a run ending at the same time may lose entries.
static int miss_file_lock(int fd, const char *path) {
    stop_wait w;
    for (int tries = 0;; tries++) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            fprintf(stderr, "warning: cannot lock %s (%s): merging without a lock; a run ending at the same time may "
                    "lose its entries\n", path, strerror(errno));
            return 1;
        }
        if (tries == 50) fprintf(stderr, "[exec] waiting for another run to finish writing %s\n", path);
        if (int sig = stop_wait_step(w, -1, 0)) {
            fprintf(stderr, "[exec] %s: %zu new entry points not merged into %s, which another run holds\n",
                    stop_signal_name(sig), size_t(miss_count), path);
            return miss_file_given_up;
        }
    }
}

// Runs that end together merge into the file by turns: each holds a lock on the file from its
// read to its replacement, so that none replaces it from a list read before another run's entries
// were in it. The lock is on the file itself; a run that got it on a file since replaced (or
// removed) takes it again on the file now in its place. A list that does not exist yet is made
// empty at once, so that a run ending at the same time merges into it; `made` then names it.
// Answers the locked descriptor, -1 once the failure is reported, or miss_file_given_up.
static int miss_file_open_locked(const char *path, std::string &made) {
    for (int tries = 0;; tries++) {
        made.clear();
        int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (file_replace_target(path, made) != 0) return miss_file_error("write", path, strerror(errno));
            fd = open(made.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST && tries < 1000) continue;  // another run made it first
            if (fd < 0) return miss_file_error("write", path, strerror(errno));
        }
        if (fd < 0) return miss_file_error("read", path, strerror(errno));
        // Only a regular file is merged and replaced: a device or a pipe would be read without
        // end (or block the open) and could not hold the list afterwards.
        struct stat st, now;
        if (fstat(fd, &st) != 0) {
            int reason = errno;
            close(fd);
            return miss_file_error("read", path, strerror(reason));
        }
        if (!S_ISREG(st.st_mode)) {
            close(fd);
            return miss_file_error("write", path, "not a regular file");
        }
        const int locked = miss_file_lock(fd, path);
        if (locked == miss_file_given_up) {
            // Even a list this run made stays: the run that holds it is about to write it.
            close(fd);
            return locked;
        }
        if (locked != 0) return fd;
        int gone = stat(path, &now) != 0;
        if (gone ? errno != ENOENT : (now.st_dev == st.st_dev && now.st_ino == st.st_ino)) return fd;
        close(fd);
    }
}

// Ends the merge: an empty list this run made is removed again when it could not be written,
// and the lock goes with the descriptor.
static int miss_file_release(int fd, const std::string &made, int result) {
    if (result != 0 && !made.empty()) unlink(made.c_str());
    close(fd);
    return result;
}

// Adds the file's entries to the values; 0, or -1 once the failure is reported.
static int miss_file_read(int fd, const char *path, uint32_t *&values, size_t &count, size_t &capacity) {
    // Through a second descriptor, whose closing keeps the lock held through the first.
    int read_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE *in = read_fd >= 0 ? fdopen(read_fd, "r") : nullptr;
    if (!in) {
        int reason = errno;
        if (read_fd >= 0) close(read_fd);
        return miss_file_error("read", path, strerror(reason));
    }
    int failed = 0;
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
    if (unreadable) return miss_file_error("read", path, strerror(reason));
    // Writing a partial list would lose entries the file already held.
    if (failed) return miss_file_error("write", path, strerror(ENOMEM));
    return 0;
}

// The old list and this run's entries, sorted, once each: 0, or -1 once the failure is reported.
static int miss_file_merge(int fd, const char *path) {
    size_t capacity = size_t(miss_count) + 4096, count = 0;
    uint32_t *values = static_cast<uint32_t *>(malloc(capacity * sizeof *values));
    if (!values) return miss_file_error("write", path, strerror(ENOMEM));
    if (miss_file_read(fd, path, values, count, capacity) != 0) {
        free(values);
        return -1;
    }
    int failed = 0;
    for (uint64_t i = 0; !failed && i < miss_count; i++) failed = append(values, count, capacity, miss_list[i]);
    if (failed) {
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

int update_miss_file(const char *path) {
    std::string made;
    int fd = miss_file_open_locked(path, made);
    // A run that was asked to stop and left the file to another has not failed.
    if (fd == miss_file_given_up) return 0;
    if (fd < 0) return -1;
    return miss_file_release(fd, made, miss_file_merge(fd, path));
}
