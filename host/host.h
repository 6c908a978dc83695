// Host outputs: window and input, audio device, recording pipe, WAV and PNG writers.
#pragma once
#include "base/types.h"

void host_preinit();
int host_open(const char *title, int scale, int fullscreen, int headless, const char *record_path);
int host_present(const frame_buffer *frame, input_state *input);
void host_set_mute();
void host_audio(const stereo_frame *frames, uint64_t count);
void host_close();

int wav_open(const char *path);
int png_write(const char *path, const uint32_t *pixels, int32_t width, int32_t height);
