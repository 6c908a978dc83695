// Finding a display to open the window on, and whether anything on it carries out desktop
// fullscreen.
//
// Left to itself, SDL falls back to its offscreen driver when no display answers: the run then
// goes on forever with nothing on screen. So unless the user names a video driver, SDL may
// choose only among the drivers that show something, and a run without a display stops with a
// line that says why.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_internal.h"

namespace {
// Drivers that run without showing anything; they serve only when asked for by name.
bool shows_nothing(const char *driver) {
    return !strcmp(driver, "offscreen") || !strcmp(driver, "dummy") || !strcmp(driver, "evdev");
}

// libwayland can connect only through WAYLAND_SOCKET, an absolute WAYLAND_DISPLAY or a socket
// in XDG_RUNTIME_DIR. Without any of them it fails anyway, after printing a complaint about
// XDG_RUNTIME_DIR that sends the user the wrong way, so SDL does not try it then.
bool wayland_may_connect() {
    const char *display = getenv("WAYLAND_DISPLAY");
    return getenv("WAYLAND_SOCKET") || getenv("XDG_RUNTIME_DIR") || (display && display[0] == '/');
}

// The comma-separated list of SDL's drivers that show a picture, in SDL's own order.
void display_drivers(char *out, size_t size) {
    out[0] = 0;
    size_t used = 0;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
        const char *d = SDL_GetVideoDriver(i);
        if (!d || shows_nothing(d) || (!strcmp(d, "wayland") && !wayland_may_connect())) continue;
        int n = snprintf(out + used, size - used, "%s%s", used ? "," : "", d);
        if (n < 0 || static_cast<size_t>(n) >= size - used) break;
        used += static_cast<size_t>(n);
    }
}

void print_no_display() {
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        fprintf(stderr, "error: no display: DISPLAY is not set (use --headless to run without a window)\n");
        return;
    }
    fprintf(stderr, "error: no display: cannot connect to the X server at DISPLAY=%s (use --headless to run "
                    "without a window)\n", display);
}

// Whether an X server answers at DISPLAY.
bool x_server_answers() {
    Display *d = XOpenDisplay(nullptr);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

int x_error_seen = 0;
int note_x_error(Display *, XErrorEvent *) {
    x_error_seen = 1;
    return 0;
}

// The window that a property of type WINDOW names, or None.
Window window_property(Display *d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window out = None;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        out = *reinterpret_cast<Window *>(data);
    if (data) XFree(data);
    return out;
}
}  // namespace

int sdl_video_init() {
    const bool chosen = getenv("SDL_VIDEODRIVER") != nullptr;
    SDL_version v;
    SDL_GetVersion(&v);
    // SDL takes a list of drivers to try from 2.0.22 on.
    if (!chosen && SDL_VERSIONNUM(v.major, v.minor, v.patch) >= SDL_VERSIONNUM(2, 0, 22)) {
        char drivers[256];
        display_drivers(drivers, sizeof drivers);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    }
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
        const char *driver = SDL_GetCurrentVideoDriver();
        if (chosen || !driver || !shows_nothing(driver)) return 0;
        SDL_Quit();  // an SDL that took no list fell back to a driver that shows nothing
        print_no_display();
        return -1;
    }
    if (!chosen && !x_server_answers()) print_no_display();
    else fprintf(stderr, "error: SDL_Init: %s\n", SDL_GetError());
    return -1;
}

int sdl_fullscreen_has_manager(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 1;
    // An EWMH window manager names its check window on the root window, and the check window
    // names itself; a manager that has gone leaves a stale name behind, which the second read
    // catches (an X error or another value).
    Display *d = info.info.x11.display;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return 0;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, info.info.x11.window, &attributes)) return 0;
    XSync(d, False);
    x_error_seen = 0;
    int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(note_x_error);
    Window named = window_property(d, attributes.root, check);
    int present = named != None && window_property(d, named, check) == named;
    XSync(d, False);
    XSetErrorHandler(previous);
    return present && !x_error_seen;
}
