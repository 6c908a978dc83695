// A display lost mid-run: the X server ended, the session logged out, or another client killed
// our connection. Xlib then calls its I/O error handler, which must not return: Xlib would end
// the process itself, past every output. Ours ends the run as a quit does, as far as that goes
// without the display: one line naming it, the program body's share (its hook: the report, the
// miss file), the recording and the WAV; then exit code 1. Nothing on this path may make an X or
// SDL video call, and nothing may run after it that would (exit handlers, destructors).
//
// A window that another client destroys shows up as an X error instead (BadWindow on our next
// request), which Xlib's default handler, the one SDL passes errors on to, also answers with
// exit(1); it takes the same path. SDL's own short-lived handlers still see the errors they
// expect, and SDL_Quit puts back the handler it found, so only the I/O handler is restored here.
#include <X11/Xlib.h>
#include <cstdio>
#include <unistd.h>

#include "host/host.h"
#include "host/host_internal.h"

namespace {
void (*lost_hook)(void *) = nullptr;
void *lost_context = nullptr;
int watching = 0;
XIOErrorHandler previous_handler = nullptr;

[[noreturn]] void end_run(Display *display, const char *reason) {
    static int ending = 0;
    if (ending) _exit(1);  // something on the way out touched the display again
    ending = 1;
    fprintf(stderr, "error: lost the display DISPLAY=%s: %s\n", DisplayString(display), reason);
    if (lost_hook) lost_hook(lost_context);
    recording_stop();
    wav_complete();
    fflush(nullptr);
    _exit(1);
}

int on_io_error(Display *display) {
    end_run(display, "the connection to the X server broke (the server ended, or a client closed it)");
}

int on_x_error(Display *display, XErrorEvent *error) {
    // XGetErrorText reads Xlib's own tables: no request goes out.
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    char reason[256];
    snprintf(reason, sizeof reason, "X error %s on request %d.%d (the window was destroyed, or the server "
             "failed a request)", text, error->request_code, error->minor_code);
    end_run(display, reason);
}
}  // namespace

void host_on_display_lost(void (*finish)(void *context), void *context) {
    lost_hook = finish;
    lost_context = context;
}

void display_lost_watch() {
    if (watching) return;
    previous_handler = XSetIOErrorHandler(on_io_error);
    XSetErrorHandler(on_x_error);
    watching = 1;
}

void display_lost_unwatch() {
    if (!watching) return;
    XSetIOErrorHandler(previous_handler);
    watching = 0;
}
