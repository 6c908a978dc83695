#include "driver/script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "driver/show_text.h"

script_entry *script_entries;
int32_t script_count;
static int32_t script_capacity;

namespace {

struct button {
    const char *name;
    size_t field;  // offset into input_state
    uint8_t bits;  // OR mask for the player bytes; 1 for the others
};

const button button_table[] = {
    {"up", offsetof(input_state, p1), btn_up},        {"down", offsetof(input_state, p1), btn_down},
    {"left", offsetof(input_state, p1), btn_left},    {"right", offsetof(input_state, p1), btn_right},
    {"a", offsetof(input_state, p1), btn_a},          {"b", offsetof(input_state, p1), btn_b},
    {"c", offsetof(input_state, p1), btn_c},          {"d", offsetof(input_state, p1), btn_d},
    {"p2up", offsetof(input_state, p2), btn_up},      {"p2down", offsetof(input_state, p2), btn_down},
    {"p2left", offsetof(input_state, p2), btn_left},  {"p2right", offsetof(input_state, p2), btn_right},
    {"p2a", offsetof(input_state, p2), btn_a},        {"p2b", offsetof(input_state, p2), btn_b},
    {"p2c", offsetof(input_state, p2), btn_c},        {"p2d", offsetof(input_state, p2), btn_d},
    {"start", offsetof(input_state, start1), 1},      {"start2", offsetof(input_state, start2), 1},
    {"select", offsetof(input_state, select1), 1},    {"coin", offsetof(input_state, coin1), 1},
    {"coin2", offsetof(input_state, coin2), 1},       {"service", offsetof(input_state, service), 1},
    {"test", offsetof(input_state, test), 1},
};

const button *find_button(const char *name) {
    for (const button &b : button_table)
        if (strcmp(b.name, name) == 0) return &b;
    return nullptr;
}

int append_entry(const script_entry &entry) {
    if (script_count == script_capacity) {
        int32_t capacity = script_capacity ? script_capacity * 2 : 64;
        auto *grown = static_cast<script_entry *>(realloc(script_entries, sizeof(script_entry) * capacity));
        if (!grown) return -1;
        script_entries = grown;
        script_capacity = capacity;
    }
    script_entries[script_count++] = entry;
    return 0;
}

// A frame number as scanf's "%ld" reads it (leading blanks, a sign, every digit that follows).
// Returns the text after it, or null when there is no number; *in_range is false when the value
// does not fit in 64 bits.
const char *read_frame(const char *text, int64_t *value, bool *in_range) {
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (end == text) return nullptr;
    *value = v;
    *in_range = errno != ERANGE;
    return end;
}

// The button list: the first blank-free word, cut at 199 characters as "%199s" does.
bool read_word(const char *text, char (&word)[200]) {
    while (isspace(static_cast<unsigned char>(*text))) text++;
    size_t n = 0;
    while (text[n] && !isspace(static_cast<unsigned char>(text[n])) && n < sizeof word - 1) n++;
    memcpy(word, text, n);
    word[n] = 0;
    return n > 0;
}

// "FIRST-LAST LIST" or "N LIST" (frames N to N + 5). A frame number outside 64 bits, or an N whose
// sixth frame would be, makes the line as bad as one that matches neither form: false, skipped.
bool parse_line(const char *line, int64_t *first, int64_t *last, char (&list)[200]) {
    bool first_ok = false, last_ok = false;
    const char *after_first = read_frame(line, first, &first_ok);
    if (!after_first) return false;
    if (*after_first == '-') {
        const char *after_last = read_frame(after_first + 1, last, &last_ok);
        if (after_last && read_word(after_last, list))
            return first_ok && last_ok;
    }
    if (!read_word(after_first, list)) return false;
    if (!first_ok || *first > INT64_MAX - 5) return false;
    *last = *first + 5;
    return true;
}

// Reads one piece of at most `size` - 1 bytes up to and including a newline, as fgets does;
// `taken` counts the bytes read. Returns the piece's length, 0 at the end of the input.
size_t read_piece(FILE *f, char *line, size_t size, uint64_t &taken) {
    size_t n = 0;
    int c = 0;
    while (n + 1 < size && (c = getc(f)) != EOF) {
        line[n++] = char(c);
        if (c == '\n') break;
    }
    line[n] = 0;
    taken += n;
    return n;
}

// The bytes a script can press, in input_state: every byte but select 2, which has no button.
const size_t merged_fields[] = {
    offsetof(input_state, p1),      offsetof(input_state, p2),    offsetof(input_state, start1),
    offsetof(input_state, start2),  offsetof(input_state, select1), offsetof(input_state, coin1),
    offsetof(input_state, coin2),   offsetof(input_state, service), offsetof(input_state, test),
};
constexpr int merged_count = sizeof merged_fields / sizeof merged_fields[0];

uint8_t input_byte(const input_state &inputs, size_t field) {
    return reinterpret_cast<const uint8_t *>(&inputs)[field];
}

// The merge's index. The entries that cover at least one frame, in the order of their first
// frames and in the order of their last, and a sweep that stands at one frame: for each bit of
// each merged byte, how many entries covering that frame press it, and the bytes those counts
// make. The frame loop asks for frames in order, so the sweep only moves forward and takes each
// entry in and out once in a run: a frame costs the same however long the script. A frame before
// the one the sweep stands at starts it over from the beginning.
struct merge_sweep {
    int32_t indexed;  // script_count when the orders were built; -1 before
    bool usable;      // the orders could be allocated
    int32_t *by_first, *by_last;
    int32_t count;           // entries in each order
    int32_t added, removed;  // how far into each order the sweep has gone
    bool placed;             // the sweep stands at `frame`
    int64_t frame;
    uint32_t pressing[merged_count][8];
    uint8_t held[merged_count];
};
constexpr merge_sweep no_sweep{-1, false, nullptr, nullptr, 0, 0, 0, false, 0, {}, {}};
merge_sweep sweep = no_sweep;

void sweep_free() {
    free(sweep.by_first);
    free(sweep.by_last);
    sweep = no_sweep;
}

// Sorts the entries of `order` by the frame that `key` gives; entries already in order (a script
// written frame by frame) are left as they are.
template <typename Key> void sort_entries(int32_t *order, int32_t count, Key key) {
    auto earlier = [key](int32_t a, int32_t b) { return key(script_entries[a]) < key(script_entries[b]); };
    if (!std::is_sorted(order, order + count, earlier)) std::sort(order, order + count, earlier);
}

// Builds both orders for the entries as they stand now; without memory for them the sweep is left
// unusable, and the merge scans.
void sweep_build() {
    sweep_free();
    sweep.indexed = script_count;
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(script_count ? script_count : 1);
    sweep.by_first = static_cast<int32_t *>(malloc(bytes));
    sweep.by_last = static_cast<int32_t *>(malloc(bytes));
    if (!sweep.by_first || !sweep.by_last) return;
    for (int32_t i = 0; i < script_count; i++) {
        if (script_entries[i].first > script_entries[i].last) continue;  // covers no frame
        sweep.by_first[sweep.count] = sweep.by_last[sweep.count] = i;
        sweep.count++;
    }
    sort_entries(sweep.by_first, sweep.count, [](const script_entry &e) { return e.first; });
    sort_entries(sweep.by_last, sweep.count, [](const script_entry &e) { return e.last; });
    sweep.usable = true;
}

// Takes an entry into the counts (step 1) or out of them (step -1).
void sweep_count(const script_entry &entry, int step) {
    for (int b = 0; b < merged_count; b++) {
        for (unsigned bits = input_byte(entry.inputs, merged_fields[b]); bits; bits &= bits - 1) {
            const int bit = __builtin_ctz(bits);
            uint32_t &n = sweep.pressing[b][bit];
            n += static_cast<uint32_t>(step);
            if (n == 0) sweep.held[b] &= static_cast<uint8_t>(~(1u << bit));
            else sweep.held[b] |= static_cast<uint8_t>(1u << bit);
        }
    }
}

// Moves the sweep to `frame`: in go the entries that begin by then, out go those that ended before
// it (each of which began earlier, so is in).
void sweep_to(int64_t frame) {
    if (sweep.placed && frame < sweep.frame) {
        sweep.added = sweep.removed = 0;
        memset(sweep.pressing, 0, sizeof sweep.pressing);
        memset(sweep.held, 0, sizeof sweep.held);
    }
    // The entries ahead are fetched early: in a script not written in frame order, each is a jump
    // (a third of the time, for 4 million entries in shuffled order).
    constexpr int32_t ahead = 16;
    const int32_t *by_first = sweep.by_first, *by_last = sweep.by_last;
    while (sweep.added < sweep.count && script_entries[by_first[sweep.added]].first <= frame) {
        if (sweep.added + ahead < sweep.count) __builtin_prefetch(&script_entries[by_first[sweep.added + ahead]]);
        sweep_count(script_entries[by_first[sweep.added++]], 1);
    }
    while (sweep.removed < sweep.count && script_entries[by_last[sweep.removed]].last < frame) {
        if (sweep.removed + ahead < sweep.count) __builtin_prefetch(&script_entries[by_last[sweep.removed + ahead]]);
        sweep_count(script_entries[by_last[sweep.removed++]], -1);
    }
    sweep.frame = frame;
    sweep.placed = true;
}

}  // namespace

int script_read(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "error: cannot open %s\n", show_text(path).text);
        return 1;
    }
    // A pipe is a normal source (--input <(...)); a directory reads as nothing and is refused.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fprintf(stderr, "error: %s is a directory, not a scripted-input file\n", show_text(path).text);
        fclose(f);
        return 1;
    }
    char line[256];
    int line_number = 0;
    uint64_t taken = 0;
    bool in_comment = false;  // the rest of a line whose "#" came in an earlier piece
    while (size_t length = read_piece(f, line, sizeof line, taken)) {
        // A source that never ends (a device, an endless pipe) is stopped, not read until memory runs out.
        if (taken > script_size_limit) {
            fprintf(stderr, "error: %s is longer than %llu MB; not a scripted-input file\n", show_text(path).text,
                    static_cast<unsigned long long>(script_size_limit >> 20));
            fclose(f);
            return 1;
        }
        line_number++;  // a piece of an over-long line counts as a line of its own
        // A comment runs to the end of its line, however many pieces that takes.
        const bool commented = in_comment;
        char *hash = strchr(line, '#');
        in_comment = line[length - 1] != '\n' && (commented || hash);
        if (commented) continue;
        if (hash) *hash = 0;
        int64_t first = 0, last = 0;
        char list[200];
        if (!parse_line(line, &first, &last, list)) continue;
        script_entry entry{first, last, {}};
        for (char *name = list, *next; name; name = next) {
            next = strchr(name, '+');
            if (next) *next++ = 0;
            if (!*name) continue;
            const button *b = find_button(name);
            if (!b) {
                fprintf(stderr, "%s:%d: unknown button '%s'\n", show_text(path).text, line_number,
                        show_text(name).text);
                fclose(f);
                return 1;
            }
            reinterpret_cast<uint8_t *>(&entry.inputs)[b->field] |= b->bits;
        }
        if (append_entry(entry) != 0) {
            fprintf(stderr, "error: out of memory reading %s\n", show_text(path).text);
            fclose(f);
            return 1;
        }
    }
    const bool failed = ferror(f);
    fclose(f);
    if (failed) {
        fprintf(stderr, "error: cannot read %s\n", show_text(path).text);
        return 1;
    }
    sweep_build();  // at start-up, rather than in the first frame
    return 0;
}

void script_merge(int64_t frame, input_state &inputs) {
    // The orders follow the entries: built again when they changed in number since.
    if (sweep.indexed != script_count) sweep_build();
    if (!sweep.usable) {
        script_merge_scan(frame, inputs);  // no memory for the orders: every entry, every frame
        return;
    }
    sweep_to(frame);
    for (int b = 0; b < merged_count; b++)
        reinterpret_cast<uint8_t *>(&inputs)[merged_fields[b]] |= sweep.held[b];
}

void script_merge_scan(int64_t frame, input_state &inputs) {
    for (int32_t i = 0; i < script_count; i++) {
        const script_entry &e = script_entries[i];
        if (e.first > frame || frame > e.last) continue;
        inputs.p1 |= e.inputs.p1;
        inputs.p2 |= e.inputs.p2;
        inputs.start1 |= e.inputs.start1;
        inputs.start2 |= e.inputs.start2;
        inputs.select1 |= e.inputs.select1;  // select 2 has no button and is never merged
        inputs.coin1 |= e.inputs.coin1;
        inputs.coin2 |= e.inputs.coin2;
        inputs.service |= e.inputs.service;
        inputs.test |= e.inputs.test;
    }
}

void script_clear() {
    sweep_free();
    free(script_entries);
    script_entries = nullptr;
    script_count = script_capacity = 0;
}
