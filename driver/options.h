// The command line of the program.
#pragma once
#include "base/types.h"

struct screenshot_request {
    int64_t frame;
    const char *path;
};

constexpr int max_screenshots = 64;

struct run_options {
    const char *rom_path;
    const char *bios_path;
    const char *bios;
    int headless;
    const char *record;
    int64_t frames;
    const char *input;
    int interp;
    int verify;
    const char *dump_misses;
    int32_t scale;
    int fullscreen;
    const char *wav;
    int mute;
    screenshot_request screenshots[max_screenshots];
    int32_t screenshot_count;
};

enum options_result { options_ok, options_usage_error, options_help };

// Sets the defaults and parses argv; help and errors are left to the caller to act on.
options_result parse_options(int argc, char **argv, run_options &options);
void print_usage(const char *program);
