// Names from files and the command line, made safe to print in a message.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>

// Room for a 1,023-character path with every byte escaped.
constexpr size_t shown_text_size = 4 * 1024 + 4;

struct shown_text {
    char text[shown_text_size];
};

// The text with each control byte (0x00-0x1F, 0x7F) written as \xNN, so that a name cannot move the
// cursor or retitle the terminal it is printed on. A result too long for the buffer ends in "..."
// instead of being cut without a sign. Used in place: fprintf(..., show_text(name).text). Inline,
// so that every program that builds the loader from its source gets it with the loader.
inline shown_text show_text(const char *text) {
    shown_text shown;
    constexpr size_t room = sizeof shown.text - 4;  // keeps space for "..." and the terminator
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        const bool control = *p < 0x20 || *p == 0x7F;
        const size_t width = control ? 4 : 1;
        if (n + width > room) {
            memcpy(shown.text + n, "...", 3);
            n += 3;
            break;
        }
        if (control)
            snprintf(shown.text + n, 5, "\\x%02X", *p);
        else
            shown.text[n] = static_cast<char>(*p);
        n += width;
    }
    shown.text[n] = 0;
    return shown;
}
