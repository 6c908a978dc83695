// Host outputs: window and input, audio device, recording pipe, WAV and PNG writers.
#pragma once
#include "base/types.h"

void host_preinit();
int host_open(const char *title, int scale, int fullscreen, int headless, const char *record_path);
int host_present(const frame_buffer *frame, input_state *input);
void host_set_mute();
void host_audio(const stereo_frame *frames, uint64_t count);
// 0, or -1 when an output (the WAV file, the recording) failed during the run; each failure has
// printed its own line when it happened.
int host_close();
// What the program body still has to do when the display is lost mid-run (the X server ended,
// our connection was killed, our window was destroyed): `finish` runs once, may make no display
// call, and is followed by the end of the recording and of the WAV, and exit code 1. host_close
// forgets it.
void host_on_display_lost(void (*finish)(void *context), void *context);

int wav_open(const char *path);
// 0, or -1 with errno set to the reason; a file that cannot be written whole is not left behind.
int png_write(const char *path, const uint32_t *pixels, int32_t width, int32_t height);
