// Pieces of the host layer shared between its files (and reached by the host tests).
#pragma once
#include <SDL.h>
#include <cstdint>
#include "base/types.h"

// Recording pipe to ffmpeg.
int recording_start(const char *path);  // 0, or -1 after the start-up error line
void recording_write(const void *bytes, size_t size);
// 0, or -1 when the recording failed (ffmpeg stopped reading or did not finish well); the
// failure has printed its one line.
int recording_stop();
int recording_active();

// WAV writer: the file state lives in wav.cpp.
// A regular file's header is rewritten once this many sample bytes (one second) have been added.
constexpr uint32_t wav_header_interval = 55555 * 4;
void wav_append(const stereo_frame *frames, uint64_t count);
// Makes the header true and closes the file: 0, or -1 when a write failed during the run.
int wav_complete();
// Frames of `count` that still fit when `data_bytes` are already written: the RIFF size
// (36 + data) must stay within 32 bits.
uint64_t wav_frames_that_fit(uint32_t data_bytes, uint64_t count);

// A lost X connection, or an X error (our window destroyed by another client), ends the run
// through host_on_display_lost's path instead of Xlib's exit(1). Watched from SDL's video start
// (after SDL has set up its own handlers) to after SDL_Quit.
void display_lost_watch();
void display_lost_unwatch();

// SDL window, input and pacing.
// Starts SDL's video on a driver that shows a picture: 0, or -1 after the error line (no
// display, or SDL's own error). A driver named in SDL_VIDEODRIVER is taken as it is.
int sdl_video_init();
// Whether desktop fullscreen is carried out for the window: on X, only a window manager does
// it; other drivers do it themselves.
int sdl_fullscreen_has_manager(SDL_Window *window);
int sdl_open(const char *title, int scale, int fullscreen);
int sdl_frame(const frame_buffer *frame, input_state *input);
void sdl_read_pad(SDL_GameController *pad, uint8_t *bits, uint8_t *start, uint8_t *coin,
                  uint8_t *select);
void sdl_close();

// The destination of the picture in a w x h output: the whole output, or in fullscreen the
// largest centred 4:3 rectangle.
SDL_Rect sdl_dest_rect(int w, int h, int fullscreen);
// Keyboard state (indexed by scancode) into the player-1 and system bytes.
void sdl_read_keys(const uint8_t *keys, input_state *input);
// One controller's buttons and left-stick axes, indexed by SDL's button and axis numbers.
struct pad_snapshot {
    uint8_t buttons[SDL_CONTROLLER_BUTTON_MAX];
    int16_t axes[SDL_CONTROLLER_AXIS_MAX];
};
void sdl_apply_pad(const pad_snapshot *pad, uint8_t *bits, uint8_t *start, uint8_t *coin,
                   uint8_t *select);
// Advances the frame deadline by one frame and answers the milliseconds to sleep; more than
// 100 ms late, the deadline is moved to `now` instead of racing to catch up.
uint32_t sdl_pacing_step(uint64_t *deadline, uint64_t now, uint64_t freq);

// What the window tests look at.
struct sdl_window_info {
    SDL_Window *window;
    SDL_Renderer *renderer;
    int fullscreen;
    SDL_Rect last_dest;
    int pads_open[2];
};
sdl_window_info sdl_window_state();

// SDL audio path.
void sdl_audio_open();
// The same, asking the device for another format than the source's (what a device that grants
// a different format looks like to the rest of the path).
void sdl_audio_open_requesting(int freq, SDL_AudioFormat format, int channels);
void sdl_queue_audio(const stereo_frame *frames, uint64_t count);
void sdl_audio_close();

struct audio_thresholds {
    double bytes_per_second;
    uint32_t trim;   // 0.15 s: above this the queue is cut back
    uint32_t aim;    // 0.08 s: what a cut leaves
    uint32_t start;  // 0.06 s: playback starts once this much is queued
};
audio_thresholds sdl_audio_thresholds(int freq, SDL_AudioFormat format, int channels);

struct sdl_audio_info {
    SDL_AudioDeviceID device;
    SDL_AudioSpec obtained;
    audio_thresholds limits;
    int64_t fed_frames;
    int32_t stall_count;
    int playback_started;
    int device_taking;  // the device has been seen to take audio from the queue
};
sdl_audio_info sdl_audio_state();
