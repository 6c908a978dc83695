#include "driver/options.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void print_usage(const char *program) {
    fprintf(stderr,
            "usage: %s [options]\n"
            "  --rom-path DIR        game ROM files (default: roms)\n"
            "  --bios-path DIR       system ROM files (default: the ROM path)\n"
            "  --bios FILE           system ROM (default: vt-sys2.bin, Zorva Asia/Europe)\n"
            "  --headless            no window; run as fast as possible\n"
            "  --record FILE.mp4     pipe frames to ffmpeg\n"
            "  --frames N            stop after N frames\n"
            "  --screenshot N:FILE   save frame N as PNG (repeatable)\n"
            "  --input FILE          scripted input (see docs/running.md)\n"
            "  --interp              run everything in the interpreter\n"
            "  --verify              re-run every recompiled block in the interpreter and compare\n"
            "  --dump-misses FILE    write interpreted entry points for the recompiler\n"
            "  --scale N             window scale (default 3)\n"
            "  --fullscreen          fullscreen, 4:3 letterboxed\n"
            "  --wav FILE            write the audio to a WAV file\n"
            "  --mute                no sound from the window\n",
            program);
}

options_result parse_options(int argc, char **argv, run_options &o) {
    o = run_options{};
    o.rom_path = "roms";
    o.bios = "vt-sys2.bin";
    o.frames = -1;
    o.scale = 3;

    struct text_option {
        const char *name;
        const char **field;
    };
    const text_option text_options[] = {
        {"--rom-path", &o.rom_path}, {"--bios-path", &o.bios_path}, {"--bios", &o.bios},
        {"--record", &o.record},     {"--input", &o.input},         {"--dump-misses", &o.dump_misses},
        {"--wav", &o.wav},
    };
    struct flag_option {
        const char *name;
        int *field;
    };
    const flag_option flag_options[] = {
        {"--headless", &o.headless}, {"--interp", &o.interp}, {"--verify", &o.verify},
        {"--fullscreen", &o.fullscreen}, {"--mute", &o.mute},
    };

    int i = 1;
    while (i < argc) {
        const char *arg = argv[i];
        const bool has_value = i + 1 < argc;
        const char *value = has_value ? argv[i + 1] : nullptr;
        bool matched = false;
        for (const text_option &t : text_options) {
            if (has_value && strcmp(arg, t.name) == 0) {
                *t.field = value;
                i += 2;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        for (const flag_option &f : flag_options) {
            if (strcmp(arg, f.name) == 0) {
                *f.field = 1;
                i += 1;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (has_value && strcmp(arg, "--frames") == 0) {
            o.frames = strtoll(value, nullptr, 10);
            i += 2;
        } else if (has_value && strcmp(arg, "--scale") == 0) {
            // Read by the same rule as --frames, but a window needs a scale of at least 1 that
            // fits in 32 bits: no digits, 0, a negative value or a wrapped one would open 1 x 1.
            char *end = nullptr;
            errno = 0;
            const long long scale = strtoll(value, &end, 10);
            if (end == value || errno == ERANGE || scale < 1 || scale > INT32_MAX) return options_usage_error;
            o.scale = static_cast<int32_t>(scale);
            i += 2;
        } else if (has_value && strcmp(arg, "--screenshot") == 0) {
            const char *colon = strchr(value, ':');
            if (!colon || o.screenshot_count == max_screenshots) return options_usage_error;
            o.screenshots[o.screenshot_count++] = {strtoll(value, nullptr, 10), colon + 1};
            i += 2;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            return options_help;
        } else {
            return options_usage_error;
        }
    }
    if (!o.bios_path) o.bios_path = o.rom_path;
    return options_ok;
}
