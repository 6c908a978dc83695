#!/bin/sh
# Runs a command against a private Xvfb server (1280x1024, 24-bit) on a display number that the
# server picks itself, so parallel runs never collide; the server is stopped afterwards.
# -noreset: by default the server resets when its last client leaves, and a test that opens
# the next window during that reset would find no display.
# The command sees this server only: the session's Wayland display is taken away, and
# XDG_RUNTIME_DIR (where libwayland looks for one by default) is a private folder.
dir=$(mktemp -d -t quorvix-xvfb-XXXXXX) || exit 1
mkdir -m 700 "$dir/runtime" || { rm -rf "$dir"; exit 1; }
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
i=0
while [ ! -s "$dir/display" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
if [ ! -s "$dir/display" ]; then
    echo "with_xvfb: Xvfb did not start" >&2
    cat "$dir/log" >&2
    kill $server 2>/dev/null
    rm -rf "$dir"
    exit 1
fi
unset WAYLAND_DISPLAY WAYLAND_SOCKET
DISPLAY=:$(cat "$dir/display") XDG_RUNTIME_DIR="$dir/runtime" SDL_VIDEODRIVER=x11 "$@"
rc=$?
kill $server
wait $server 2>/dev/null
rm -rf "$dir"
exit $rc
