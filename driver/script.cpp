#include "driver/script.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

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
// `taken` counts the bytes read. False at the end of the input.
bool read_piece(FILE *f, char *line, size_t size, uint64_t &taken) {
    size_t n = 0;
    int c = 0;
    while (n + 1 < size && (c = getc(f)) != EOF) {
        line[n++] = char(c);
        if (c == '\n') break;
    }
    line[n] = 0;
    taken += n;
    return n > 0;
}

}  // namespace

int script_read(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "error: cannot open %s\n", path);
        return 1;
    }
    // A pipe is a normal source (--input <(...)); a directory reads as nothing and is refused.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fprintf(stderr, "error: %s is a directory, not a scripted-input file\n", path);
        fclose(f);
        return 1;
    }
    char line[256];
    int line_number = 0;
    uint64_t taken = 0;
    while (read_piece(f, line, sizeof line, taken)) {
        // A source that never ends (a device, an endless pipe) is stopped, not read until memory runs out.
        if (taken > script_size_limit) {
            fprintf(stderr, "error: %s is longer than %llu MB; not a scripted-input file\n", path,
                    static_cast<unsigned long long>(script_size_limit >> 20));
            fclose(f);
            return 1;
        }
        line_number++;  // a piece of an over-long line counts as a line of its own
        if (char *hash = strchr(line, '#')) *hash = 0;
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
                fprintf(stderr, "%s:%d: unknown button '%s'\n", path, line_number, name);
                fclose(f);
                return 1;
            }
            reinterpret_cast<uint8_t *>(&entry.inputs)[b->field] |= b->bits;
        }
        if (append_entry(entry) != 0) {
            fprintf(stderr, "error: out of memory reading %s\n", path);
            fclose(f);
            return 1;
        }
    }
    const bool failed = ferror(f);
    fclose(f);
    if (failed) {
        fprintf(stderr, "error: cannot read %s\n", path);
        return 1;
    }
    return 0;
}

void script_merge(int64_t frame, input_state &inputs) {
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
    free(script_entries);
    script_entries = nullptr;
    script_count = script_capacity = 0;
}
