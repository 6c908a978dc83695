// The player's window: the picture scaled (or 4:3 letterboxed in desktop fullscreen), the
// keyboard and up to two game controllers, and pacing to the board's frame rate.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_internal.h"

namespace {
constexpr double frames_per_second = 59.185606;
constexpr int16_t stick_deadzone = 12000;

SDL_Window *sdl_window = nullptr;
SDL_Renderer *sdl_renderer = nullptr;
SDL_Texture *sdl_texture = nullptr;
int window_fullscreen = 0;
SDL_GameController *pads[2] = {nullptr, nullptr};
uint64_t pacing_deadline = 0;
int window_trace_count = 0;
SDL_Rect last_dest = {0, 0, 0, 0};
int windowed_w = 0, windowed_h = 0;  // the scale's size, which windowed mode returns to

// scale x side without overflowing: a huge --scale becomes a size SDL refuses with its own error.
int window_side(int scale, int side) {
    int64_t v = static_cast<int64_t>(scale) * side;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

void pad_added(int device_index) {
    int slot = !pads[0] ? 0 : !pads[1] ? 1 : -1;
    if (slot < 0) return;
    pads[slot] = SDL_GameControllerOpen(device_index);
    if (pads[slot]) fprintf(stderr, "gamepad: %s is player %d\n", SDL_GameControllerName(pads[slot]), slot + 1);
}

void pad_removed(SDL_JoystickID id) {
    for (auto &pad : pads) {
        if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id) {
            SDL_GameControllerClose(pad);
            pad = nullptr;
        }
    }
}

// Desktop fullscreen is a request to the window manager, and SDL takes the screen's size as the
// window's at once; with no manager (a bare X session, as on a kiosk or a cabinet) nothing
// answers, the window keeps its size, and the picture is drawn for a size it does not have.
// There the window is moved and sized here, which the X server carries out itself, so SDL's
// sizes stay the real ones: the screen in fullscreen, the scale's size in a window.
void place_without_manager() {
    SDL_SetWindowFullscreen(sdl_window, 0);
    SDL_Rect bounds;
    if (window_fullscreen && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdl_window), &bounds) == 0) {
        SDL_SetWindowPosition(sdl_window, bounds.x, bounds.y);
        SDL_SetWindowSize(sdl_window, bounds.w, bounds.h);
    } else {
        SDL_SetWindowSize(sdl_window, windowed_w, windowed_h);
        SDL_SetWindowPosition(sdl_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

// Puts the window in the mode `window_fullscreen` names.
void apply_display_mode() {
    if (sdl_fullscreen_has_manager(sdl_window))
        SDL_SetWindowFullscreen(sdl_window, window_fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    else
        place_without_manager();
}

void present(const frame_buffer *frame) {
    SDL_UpdateTexture(sdl_texture, nullptr, frame, frame_width * 4);
    SDL_RenderClear(sdl_renderer);
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(sdl_renderer, &w, &h) != 0) w = h = 0;
    SDL_Rect dst = sdl_dest_rect(w, h, window_fullscreen);
    last_dest = dst;
    if (getenv("VT_WINDOW_TRACE") && window_trace_count++ == 0)
        fprintf(stderr, "[window] output %dx%d dst %d,%d %dx%d fullscreen=%d\n", w, h, dst.x, dst.y, dst.w,
                dst.h, window_fullscreen);
    SDL_RenderCopy(sdl_renderer, sdl_texture, nullptr, &dst);
    SDL_RenderPresent(sdl_renderer);
}
}  // namespace

SDL_Rect sdl_dest_rect(int w, int h, int fullscreen) {
    if (!fullscreen || w <= 0 || h <= 0) return {0, 0, w, h};
    int c = 4 * h / 3;
    if (w >= c) return {(w - c) / 2, 0, c, h};
    int n = 3 * w / 4;
    return {0, (h - n) / 2, w, n};
}

void sdl_read_keys(const uint8_t *keys, input_state *in) {
    static const struct { SDL_Scancode key; uint8_t bit; } p1_keys[] = {
        {SDL_SCANCODE_UP, btn_up}, {SDL_SCANCODE_DOWN, btn_down}, {SDL_SCANCODE_LEFT, btn_left},
        {SDL_SCANCODE_RIGHT, btn_right}, {SDL_SCANCODE_Z, btn_a}, {SDL_SCANCODE_X, btn_b},
        {SDL_SCANCODE_C, btn_c}, {SDL_SCANCODE_V, btn_d}};
    for (const auto &k : p1_keys)
        if (keys[k.key]) in->p1 |= k.bit;
    in->start1 = keys[SDL_SCANCODE_1] ? 1 : 0;
    in->start2 = keys[SDL_SCANCODE_2] ? 1 : 0;
    in->select1 = keys[SDL_SCANCODE_3] ? 1 : 0;
    in->coin1 = keys[SDL_SCANCODE_5] ? 1 : 0;
    in->coin2 = keys[SDL_SCANCODE_6] ? 1 : 0;
    in->service = keys[SDL_SCANCODE_9] ? 1 : 0;
    in->test = keys[SDL_SCANCODE_F2] ? 1 : 0;
}

void sdl_apply_pad(const pad_snapshot *pad, uint8_t *bits, uint8_t *start, uint8_t *coin, uint8_t *select) {
    const uint8_t *b = pad->buttons;
    int16_t x = pad->axes[SDL_CONTROLLER_AXIS_LEFTX], y = pad->axes[SDL_CONTROLLER_AXIS_LEFTY];
    if (b[SDL_CONTROLLER_BUTTON_DPAD_UP] || y < -stick_deadzone) *bits |= btn_up;
    if (b[SDL_CONTROLLER_BUTTON_DPAD_DOWN] || y > stick_deadzone) *bits |= btn_down;
    if (b[SDL_CONTROLLER_BUTTON_DPAD_LEFT] || x < -stick_deadzone) *bits |= btn_left;
    if (b[SDL_CONTROLLER_BUTTON_DPAD_RIGHT] || x > stick_deadzone) *bits |= btn_right;
    if (b[SDL_CONTROLLER_BUTTON_A]) *bits |= btn_a;
    if (b[SDL_CONTROLLER_BUTTON_B]) *bits |= btn_b;
    if (b[SDL_CONTROLLER_BUTTON_X]) *bits |= btn_c;
    if (b[SDL_CONTROLLER_BUTTON_Y]) *bits |= btn_d;
    *start |= b[SDL_CONTROLLER_BUTTON_START] ? 1 : 0;
    *coin |= b[SDL_CONTROLLER_BUTTON_BACK] ? 1 : 0;
    *select |= b[SDL_CONTROLLER_BUTTON_LEFTSHOULDER] ? 1 : 0;
}

void sdl_read_pad(SDL_GameController *pad, uint8_t *bits, uint8_t *start, uint8_t *coin, uint8_t *select) {
    pad_snapshot s{};
    for (int i = 0; i < SDL_CONTROLLER_BUTTON_MAX; i++)
        s.buttons[i] = SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(i));
    for (int i = 0; i < SDL_CONTROLLER_AXIS_MAX; i++)
        s.axes[i] = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(i));
    sdl_apply_pad(&s, bits, start, coin, select);
}

uint32_t sdl_pacing_step(uint64_t *deadline, uint64_t now, uint64_t freq) {
    // Whole counter ticks per frame; the fraction of a millisecond lost to each truncated
    // sleep stays in the deadline, so the long-run rate is the board's.
    *deadline += static_cast<uint64_t>(static_cast<double>(freq) / frames_per_second);
    if (*deadline > now) return static_cast<uint32_t>((*deadline - now) * 1000 / freq);
    if (now - *deadline > freq / 10) *deadline = now;
    return 0;
}

int sdl_open(const char *title, int scale, int fullscreen) {
    if (sdl_video_init() != 0) return -1;
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver && !strcmp(driver, "x11")) display_lost_watch();
    window_fullscreen = fullscreen;
    // A fullscreen start gets the scale's size too: it is the size F11 returns to.
    windowed_w = window_side(scale, frame_width);
    windowed_h = window_side(scale, frame_height);
    sdl_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowed_w, windowed_h,
                                  SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!sdl_window) {
        fprintf(stderr, "error: SDL_CreateWindow: %s\n", SDL_GetError());
        return -1;
    }
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED);
    if (!sdl_renderer) {
        fprintf(stderr, "warning: no accelerated renderer (%s), using software\n", SDL_GetError());
        sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!sdl_renderer) {
        fprintf(stderr, "error: SDL renderer: %s\n", SDL_GetError());
        return -1;
    }
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    frame_width, frame_height);
    if (!sdl_texture) {
        fprintf(stderr, "error: SDL renderer: %s\n", SDL_GetError());
        return -1;
    }
    if (fullscreen && !sdl_fullscreen_has_manager(sdl_window)) place_without_manager();
    pacing_deadline = SDL_GetPerformanceCounter();
    window_trace_count = 0;
    sdl_audio_open();
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        fprintf(stderr, "warning: no gamepads: %s\n", SDL_GetError());
    return 0;
}

int sdl_frame(const frame_buffer *frame, input_state *input) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            return 0;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_ESCAPE) return 0;
            if (e.key.keysym.sym == SDLK_F11) {
                window_fullscreen = !window_fullscreen;
                apply_display_mode();
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            pad_added(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            pad_removed(e.cdevice.which);
            break;
        default:
            break;
        }
    }
    sdl_read_keys(SDL_GetKeyboardState(nullptr), input);
    if (pads[0]) sdl_read_pad(pads[0], &input->p1, &input->start1, &input->coin1, &input->select1);
    if (pads[1]) sdl_read_pad(pads[1], &input->p2, &input->start2, &input->coin2, &input->select2);
    if (frame) present(frame);

    uint64_t freq = SDL_GetPerformanceFrequency();
    uint64_t now = SDL_GetPerformanceCounter();
    uint32_t wait_ms = sdl_pacing_step(&pacing_deadline, now, freq);
    if (wait_ms) SDL_Delay(wait_ms);
    return 1;
}

void sdl_close() {
    for (auto &pad : pads) {
        if (pad) SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    sdl_audio_close();
    if (sdl_texture) SDL_DestroyTexture(sdl_texture);
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_texture = nullptr;
    sdl_renderer = nullptr;
    sdl_window = nullptr;
    SDL_Quit();
    display_lost_unwatch();
}

sdl_window_info sdl_window_state() {
    return {sdl_window, sdl_renderer, window_fullscreen, last_dest, {pads[0] != nullptr, pads[1] != nullptr}};
}
