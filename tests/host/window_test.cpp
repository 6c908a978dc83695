// The window on a real X server (Xvfb, started by with_xvfb.sh): the picture as the X server
// shows it, F11, Escape and quit, the letterbox trace, virtual game controllers, and the host
// layer's windowed paths. Needs no display of its own and no sound card.
#include <gtest/gtest.h>

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/host_internal.h"
#include "tests/host/test_util.h"

namespace {

frame_buffer picture;

void draw_picture() {
    for (int y = 0; y < frame_height; y++)
        for (int x = 0; x < frame_width; x++)
            picture[y][x] = 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y) << 8 |
                            (x < 160 ? 0x40u : 0xC0u);
}

// Pushes a key press the way SDL delivers one from the keyboard.
void push_key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    SDL_PushEvent(&e);
}

bool same(SDL_Rect a, SDL_Rect b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Frames until the X server has caught up with a change (mapping, fullscreen).
void settle(int frames = 20) {
    input_state in{};
    for (int i = 0; i < frames; i++) sdl_frame(&picture, &in);
}
// Presents frames until `done` holds, for at most five seconds.
template <typename F> void settle_until(F done) {
    for (int i = 0; i < 300 && !done(); i++) settle(1);
}
bool dest_is(SDL_Rect want) { return same(sdl_window_state().last_dest, want); }

class Window : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(sdl_open("quorvix window test", 1, 0), 0);
        draw_picture();
    }
    void TearDown() override {
        sdl_close();
        unsetenv("VT_WINDOW_TRACE");
    }
};

TEST_F(Window, XServerShowsTheFrame) {
    settle();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(sdl_window_state().window, &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display *d = info.info.x11.display;
    XSync(d, False);
    XImage *img = XGetImage(d, info.info.x11.window, 0, 0, 320, 224, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    int wrong = 0;
    for (int y = 0; y < 224; y += 7)
        for (int x = 0; x < 320; x += 5)
            wrong += (XGetPixel(img, x, y) & 0xFFFFFF) != (picture[y][x] & 0xFFFFFF);
    XDestroyImage(img);
    EXPECT_EQ(wrong, 0);
}

// The window's place and size as the X server has them (not as SDL believes them).
SDL_Rect x_geometry() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl_window_state().window, &info)) return {-1, -1, -1, -1};
    Display *d = info.info.x11.display;
    XSync(d, False);
    XWindowAttributes a;
    XGetWindowAttributes(d, info.info.x11.window, &a);
    ::Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(d, info.info.x11.window, a.root, 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

std::string show(SDL_Rect r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// Once the X server has carried it out: the window covers Xvfb's 1280 x 1024 screen and the
// picture is letterboxed in it, bars above and below.
void expect_screen_filled() {
    const SDL_Rect screen = {0, 0, 1280, 1024};
    settle_until([&] { return same(x_geometry(), screen) && dest_is({0, 32, 1280, 960}); });
    EXPECT_TRUE(same(x_geometry(), screen)) << show(x_geometry());
    EXPECT_TRUE(dest_is({0, 32, 1280, 960})) << show(sdl_window_state().last_dest);
}

// Once the X server has carried it out: a window of w x h that the picture fills.
void expect_window_of(int w, int h) {
    settle_until([&] { return x_geometry().w == w && dest_is({0, 0, w, h}); });
    EXPECT_EQ(sdl_window_state().fullscreen, 0);
    EXPECT_EQ(x_geometry().w, w);
    EXPECT_EQ(x_geometry().h, h);
    EXPECT_TRUE(dest_is({0, 0, w, h})) << show(sdl_window_state().last_dest);
}

// This X server runs no window manager, as on a kiosk: nothing answers SDL's fullscreen
// request, so the window must be sized by the program, and the picture drawn for the size the
// X server really gives it.
TEST_F(Window, F11TogglesDesktopFullscreenWithLetterbox) {
    settle(3);
    EXPECT_EQ(sdl_window_state().fullscreen, 0);
    EXPECT_TRUE(dest_is({0, 0, 320, 224})) << show(sdl_window_state().last_dest);
    EXPECT_EQ(x_geometry().w, 320);
    EXPECT_EQ(x_geometry().h, 224);

    push_key(SDLK_F11);
    expect_screen_filled();
    EXPECT_EQ(sdl_window_state().fullscreen, 1);

    push_key(SDLK_F11);
    expect_window_of(320, 224);
}

TEST(WindowFullscreenStart, F11GivesTheScalesWindow) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(sdl_open("quorvix window test", 2, 1), 0);
    draw_picture();
    expect_screen_filled();
    push_key(SDLK_F11);
    expect_window_of(640, 448);
    sdl_close();
}

// A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK naming a
// window that names itself); this test plays one, then one that has gone.
TEST_F(Window, FullscreenIsLeftToAWindowManagerOnlyWhenOneRuns) {
    settle(3);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(sdl_window_state().window, &info));
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ::Window root = DefaultRootWindow(d);
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    ::Window manager = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    auto name = [&](::Window on, ::Window named) {
        XChangeProperty(d, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&named), 1);
        XSync(d, False);
    };
    EXPECT_EQ(sdl_fullscreen_has_manager(sdl_window_state().window), 0);
    name(root, manager);
    EXPECT_EQ(sdl_fullscreen_has_manager(sdl_window_state().window), 0);  // the check window does not answer
    name(manager, manager);
    EXPECT_EQ(sdl_fullscreen_has_manager(sdl_window_state().window), 1);
    // With a manager, F11 is SDL's desktop fullscreen request (this one never carries it out).
    push_key(SDLK_F11);
    settle(1);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl_window_state().window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    XDestroyWindow(d, manager);
    XSync(d, False);
    EXPECT_EQ(sdl_fullscreen_has_manager(sdl_window_state().window), 0);  // a stale name on the root
    XDeleteProperty(d, root, check);
    XCloseDisplay(d);
}

TEST_F(Window, EscapeAndQuitEndTheRunWithoutReadingInput) {
    input_state in;
    struct { std::vector<SDL_EventType> before; SDL_Keycode key; } cases[] = {
        {{}, SDLK_ESCAPE},
        {{SDL_USEREVENT, SDL_USEREVENT}, SDLK_UNKNOWN},  // quit behind other events
    };
    for (const auto &c : cases) {
        // An early return leaves SDL's end-of-poll marker queued; start each case clean.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        for (auto t : c.before) {
            SDL_Event e{};
            e.type = t;
            SDL_PushEvent(&e);
        }
        if (c.key != SDLK_UNKNOWN) push_key(c.key);
        else {
            SDL_Event q{};
            q.type = SDL_QUIT;
            SDL_PushEvent(&q);
        }
        memset(&in, 0xAA, sizeof in);
        EXPECT_EQ(sdl_frame(&picture, &in), 0);
        for (size_t i = 0; i < sizeof in; i++) EXPECT_EQ(reinterpret_cast<uint8_t *>(&in)[i], 0xAA);
    }
    // Other keys go on, and with no key held the input comes back clear.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    push_key(SDLK_a);
    memset(&in, 0, sizeof in);
    EXPECT_EQ(sdl_frame(nullptr, &in), 1);
    input_state zero{};
    EXPECT_EQ(memcmp(&in, &zero, sizeof in), 0);
}

TEST_F(Window, TraceLineOnlyForTheFirstPresentedFrame) {
    setenv("VT_WINDOW_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    input_state in{};
    sdl_frame(nullptr, &in);  // nothing presented: no trace
    settle(3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[window] output 320x224 dst 0,0 320x224 fullscreen=0\n");
}

// A virtual controller with every button and axis of SDL's standard layout.
int attach_pad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    return SDL_JoystickAttachVirtualEx(&desc);
}

TEST_F(Window, ControllersFillTwoSlotsWithHotPlug) {
    input_state in{};
    testing::internal::CaptureStderr();
    int first = attach_pad(), second = attach_pad(), third = attach_pad();
    ASSERT_GE(third, 0) << SDL_GetError();
    sdl_frame(nullptr, &in);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "gamepad: test pad is player 1\n"), 1) << err;
    EXPECT_EQ(count_of(err, "gamepad: test pad is player 2\n"), 1) << err;
    EXPECT_EQ(count_of(err, "gamepad: "), 2) << err;

    // Player 1's START with the stick just inside and just outside the deadzone.
    SDL_Joystick *j1 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(first));
    SDL_Joystick *j2 = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(second));
    ASSERT_NE(j1, nullptr);
    ASSERT_NE(j2, nullptr);
    SDL_JoystickSetVirtualButton(j1, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualAxis(j1, SDL_CONTROLLER_AXIS_LEFTX, 12000);
    SDL_JoystickSetVirtualButton(j2, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(j2, SDL_CONTROLLER_BUTTON_BACK, 1);
    sdl_frame(nullptr, &in);
    memset(&in, 0, sizeof in);
    sdl_frame(nullptr, &in);
    EXPECT_EQ(in.start1, 1);
    EXPECT_EQ(in.p1, 0);
    EXPECT_EQ(in.p2, btn_a);
    EXPECT_EQ(in.coin2, 1);
    EXPECT_EQ(in.start2, 0);
    SDL_JoystickSetVirtualAxis(j1, SDL_CONTROLLER_AXIS_LEFTX, 12001);
    sdl_frame(nullptr, &in);
    memset(&in, 0, sizeof in);
    sdl_frame(nullptr, &in);
    EXPECT_EQ(in.p1, btn_right);

    // Unplug player 1: slot 0 empties; the third pad was never opened and stays out, and the
    // next pad plugged in becomes player 1.
    SDL_JoystickID id1 = SDL_JoystickInstanceID(j1);
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id1) SDL_JoystickDetachVirtual(i);
    sdl_frame(nullptr, &in);
    EXPECT_EQ(sdl_window_state().pads_open[0], 0);
    EXPECT_EQ(sdl_window_state().pads_open[1], 1);
    testing::internal::CaptureStderr();
    ASSERT_GE(attach_pad(), 0);
    sdl_frame(nullptr, &in);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "gamepad: test pad is player 1\n");
    EXPECT_EQ(sdl_window_state().pads_open[0], 1);
}

TEST(HostWindowed, EscapeEndsRecordingWithItsLastFrameTwice) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/ffmpeg", "#!/bin/sh\ncat > \"$(dirname \"$0\")/stream\"\n", 0755);
    std::string old_path = getenv("PATH");
    setenv("PATH", (dir + ":" + old_path).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(host_open("quorvix", 1, 0, 0, (dir + "/x.mp4").c_str()), 0);
    setenv("PATH", old_path.c_str(), 1);
    input_state in{};
    EXPECT_EQ(host_present(nullptr, &in), 1);
    for (uint32_t n = 1; n <= 3; n++) {
        for (auto &row : picture) for (auto &px : row) px = n;
        EXPECT_EQ(host_present(&picture, &in), 1);
    }
    for (auto &row : picture) for (auto &px : row) px = 4;
    push_key(SDLK_ESCAPE);
    EXPECT_EQ(host_present(&picture, &in), 0);
    host_present(&picture, &in);  // the program body's present at shutdown
    host_close();
    std::string s = read_file(dir + "/stream");
    ASSERT_EQ(s.size(), 5u * sizeof(frame_buffer));
    for (uint32_t f = 0; f < 5; f++) EXPECT_EQ(s[f * sizeof(frame_buffer)], static_cast<char>(f < 4 ? f + 1 : 4));
}

TEST(HostWindowed, NoAudioDeviceIsASilentRun) {
    run_result r = run_program({QUORVIX_HOST_HARNESS, "--frames", "5"}, {"SDL_AUDIODRIVER=no-such-driver"});
    EXPECT_EQ(r.exit_code, 0);
    // (A machine without GL adds the software-renderer warning; nothing else may appear.)
    EXPECT_EQ(count_of(r.err, "warning: no sound: "), 1) << r.err;
    EXPECT_EQ(count_of(r.err, "\n"), 1 + count_of(r.err, "warning: no accelerated renderer")) << r.err;
}

TEST(HostWindowed, FullscreenStartLetterboxes) {
    run_result r = run_program({QUORVIX_HOST_HARNESS, "--fullscreen", "--frames", "3"},
                               {"SDL_AUDIODRIVER=dummy", "VT_WINDOW_TRACE=1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(count_of(r.err, "[window] output 1280x1024 dst 0,32 1280x960 fullscreen=1\n"), 1) << r.err;
    EXPECT_EQ(count_of(r.err, "[window]"), 1) << r.err;
}

}  // namespace

namespace {
TEST(HostWindowed, OversizedScaleIsSdlsErrorNotAnOverflow) {
    run_result r = run_program({QUORVIX_HOST_HARNESS, "--scale", "100000000", "--frames", "2"},
                               {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("error: SDL_CreateWindow: ", 0), 0u) << r.err;
}
}  // namespace
