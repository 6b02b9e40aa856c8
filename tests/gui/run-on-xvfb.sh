#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, 2880 x 1200, 24 bits, which
# test_gui makes two screens of: 1600 x 1200 and 1280 x 720 beside it), so
# that GUI tests never depend on, nor disturb, whatever display the caller
# has, and parallel test processes never share one. The server picks a free
# display number itself and reports it when it is ready. The command finds
# DENDRIX_PRIVATE_DISPLAY set (test_gui starts itself under this script
# unless it is). However the script ends, its Xvfb ends with it.
set -euo pipefail

# Seconds Xvfb has to end once asked, before it is killed.
readonly XVFB_GRACE=10

work=$(mktemp -d)
xvfb_pid=

stop_xvfb() {
  [[ -n $xvfb_pid ]] || return 0
  kill -TERM "$xvfb_pid" 2>/dev/null || return 0
  local tenth
  for ((tenth = 0; tenth < 10 * XVFB_GRACE; ++tenth)); do
    kill -0 "$xvfb_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "run-on-xvfb: Xvfb did not end within $XVFB_GRACE s of SIGTERM; killing it" >&2
  kill -KILL "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap 'stop_xvfb; rm -rf "$work"' EXIT

coproc XVFB { exec Xvfb -displayfd 1 -screen 0 2880x1200x24 -nolisten tcp -noreset 2>"$work/xvfb.log"; }
xvfb_pid=$XVFB_PID
if ! read -r display <&"${XVFB[0]}"; then
  echo "run-on-xvfb: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

# A private session: its own settings folders, no desktop services, and a
# home folder of its own that holds its temporary files: the file dialogs
# of the tests list no folder that other processes change (the file
# dialog's location entry lists each folder along the path typed into it,
# and GTK 3 leaks the names it has shown of files that leave a listed
# folder while it is shown).
export DISPLAY=":$display" DENDRIX_PRIVATE_DISPLAY=1
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export HOME="$work/home" TMPDIR="$work/home/tmp"
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
# The program's texts as they stand, whatever language the caller reads
# (a test that wants the English catalog asks for it).
export LC_ALL=C.UTF-8
unset LANGUAGE
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
# Every press a test makes is a press of its own: a second press at the same
# place soon after the first would otherwise be taken for a double click,
# however long the test meant to wait between its gestures.
printf '[Settings]\ngtk-double-click-time=0\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

status=0
"$@" || status=$?
exit "$status"
