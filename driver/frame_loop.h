// One video frame at a time: input, the 68000 line by line, rendering, audio, screenshots.
#pragma once
#include "driver/options.h"

extern frame_buffer screen;

// Runs frames until options.frames frames have run, the host reports quit or a stop signal came:
// 0, or -1 when a screenshot could not be written (each has printed its line; the run went on).
int frame_loop_run(const run_options &options);
