#!/usr/bin/env bash
# Runs a command on a private Xvfb display (xcb platform) with a notification area (trayer).
#   with-tray-host.sh COMMAND [ARGUMENT...]
set -uo pipefail
for tool in Xvfb trayer; do
  command -v "$tool" >/dev/null || { echo "with-tray-host: $tool is missing (scripts/bootstrap)" >&2; exit 1; }
done
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb
# Xvfb picks a free display itself and writes its number once it accepts clients.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null; }
xvfb=$XVFB_PID
tray=
cleanup() {
  [ -n "$tray" ] && kill "$tray" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
if ! read -r -t 20 display <&"${XVFB[0]}"; then
  echo "with-tray-host: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"
# The tray host takes the notification-area selection; the test waits until Qt sees it.
trayer --edge top --align right --widthtype request --height 32 --transparent false \
  --SetDockType true >/dev/null 2>&1 &
tray=$!
"$@"
