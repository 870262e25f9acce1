#!/bin/sh
# End-to-end: the real mavelo binary in a real X window on a virtual display, driven with real
# key events (XTEST, through xdotool) and the X clipboard (xclip).
#
#   window_e2e.sh <path to mavelo> <default Mavelo1.prf> [ja]
#
# With "ja" the program runs under the Japanese locale (ja_JP.UTF-8): the same keys and menu
# letters do the same, and the report box carries its Japanese title.
#
# JIS mail text goes onto the clipboard; Alt+T decodes it into the window (the detection report
# box is answered); "SJIS copy to the clipboard" from the File menu must give back the Japanese
# text; "Report on ESC" is switched off from the Translate menu; Alt+[ quotes the caret's line;
# Alt+T again with Caps Lock on; "Exit" closes the window, which writes the changed settings
# into the settings file.
# Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
set -eu

mavelo=${1:?usage: window_e2e.sh <mavelo> <Mavelo1.prf>}
prefs=${2:?usage: window_e2e.sh <mavelo> <Mavelo1.prf>}

for tool in Xvfb xdotool xclip iconv od cmp; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "window_e2e: skipped: $tool is not installed (scripts/install-deps installs it)"
        exit 77
    fi
done

title="Mavelo/WIN Version 1.0"
report_title="ESC Detection Report"
if [ "${3:-}" = ja ]; then
    report_title="ESC の検出結果"
    program_locale="LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 LANGUAGE=ja"
else
    program_locale="LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE="
fi
timeout_s=30

fail() {
    echo "window_e2e: FAIL: $*" >&2
    if command -v xwininfo >/dev/null 2>&1; then
        echo "windows on the display:" >&2
        xwininfo -root -tree 2>/dev/null | grep '"' >&2 || true
    fi
    exit 1
}

# Polls a command until it succeeds; fails with the message after the timeout.
wait_for() {
    what=$1
    shift
    tries=$((timeout_s * 10))
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "timed out waiting for $what"
        sleep 0.1
    done
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavelo-e2e-XXXXXX")
pid=""
xvfb_pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A display of our own, never the user's: Xvfb picks a free display number and tells it on
# fd 3, so tests running at the same time do not race for one. -noreset: a server resets when
# its last client leaves and refuses connections meanwhile, and xdotool and xclip come and go.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for "Xvfb to start" test -s "$scratch/display"
DISPLAY=:$(tr -d '[:space:]' <"$scratch/display")
export DISPLAY
unset WAYLAND_DISPLAY

cp "$prefs" "$scratch/Mavelo1.prf"
chmod u+w "$scratch/Mavelo1.prf"
cp "$scratch/Mavelo1.prf" "$scratch/prefs.before"

# Two lines of Japanese mail, as UTF-8 (what the desktop's clipboard holds) and as JIS.
printf 'Re: 会議の日程\nよろしくお願いします。' >"$scratch/mail.utf8"
iconv -f UTF-8 -t ISO-2022-JP "$scratch/mail.utf8" >"$scratch/mail.jis"
printf '> Re: 会議の日程\nよろしくお願いします。' >"$scratch/quoted.utf8"
grep -q "$(printf '\033')\\\$B" "$scratch/mail.jis" || fail "iconv gave no JIS shift-in"

cd "$scratch"
# The program's own settings (window placement, dialog folder) go to a home of the test's,
# never the user's.
mkdir "$scratch/home"
# shellcheck disable=SC2086
env $program_locale QT_QPA_PLATFORM=xcb HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
    "$mavelo" >"$scratch/mavelo.log" 2>&1 &
pid=$!

# The frame is the one visible window with the title before any popup opens.
wid=$(timeout "$timeout_s" xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
[ -n "$wid" ] || fail "the window did not appear"

visible() {  # succeeds when a visible window has this exact title
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}
not_visible() {
    ! visible "$1"
}
popups_open() {  # succeeds when a popup menu (a visible window of ours, not a box) is open
    for w in $(xdotool search --onlyvisible --class mavelo 2>/dev/null); do
        [ "$w" = "$wid" ] && continue
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$report_title" ] && continue
        return 0
    done
    return 1
}
no_popup() {
    ! popups_open
}

# Keys go to the frame; there is no window manager to give it the focus.
keys() {
    xdotool windowfocus --sync "$wid"
    xdotool key --clearmodifiers "$@"
}

# Opens a menu with its Alt key (and more keys to move to another menu), then picks an item by
# its mnemonic letter.
menu() {
    open=$1
    shift
    keys "$open"
    wait_for "the menu of $open" popups_open
    while [ $# -gt 1 ]; do
        xdotool key "$1"
        shift
    done
    xdotool key "$1"
    wait_for "the menu to close" no_popup
}

clipboard_is() {
    xclip -selection clipboard -o >"$scratch/clip.out" 2>/dev/null &&
        cmp -s "$scratch/clip.out" "$1"
}

expect_clipboard() {
    tries=$((timeout_s * 10))
    while ! clipboard_is "$1"; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            echo "expected:" >&2
            od -c "$1" >&2
            echo "clipboard:" >&2
            od -c "$scratch/clip.out" >&2 || true
            fail "$2"
        fi
        sleep 0.1
    done
}

# JIS on the clipboard; xclip serves it until the program takes the clipboard.
xclip -selection clipboard -i "$scratch/mail.jis" >/dev/null 2>&1
wait_for "the clipboard to hold the JIS text" clipboard_is "$scratch/mail.jis"

# Alt+T: Translate clipboard. Detection on and reporting on: the report box comes up.
keys alt+t
report=$(timeout "$timeout_s" xdotool search --sync --onlyvisible --name "^$report_title\$" |
    head -n 1)
no_popup || fail "Alt+T opened a menu"
[ -n "$report" ] || fail "Alt+T showed no detection report"
xdotool windowfocus --sync "$report"
xdotool key Return
wait_for "the report box to close" not_visible "$report_title"

# File > SJIS copy to the clipboard: the window holds the decoded text.
menu alt+f c
expect_clipboard "$scratch/mail.utf8" "the window did not hold the decoded clipboard text"

# Translate > Report on ESC, off: reached from the Quote menu, as Alt+T is the accelerator.
menu alt+q Left r

# Alt+[ quotes the caret's line, the first one after the translation.
keys alt+bracketleft
visible "$report_title" && fail "a box came up after Quote"
menu alt+f c
expect_clipboard "$scratch/quoted.utf8" "Alt+[ did not quote the first line"

# Alt+T once more with Caps Lock on, which makes X11 give the key the text "T": it still runs,
# and with reporting off no box comes up.
xclip -selection clipboard -i "$scratch/mail.jis" >/dev/null 2>&1
wait_for "the clipboard to hold the JIS text" clipboard_is "$scratch/mail.jis"
xdotool windowfocus --sync "$wid"
xdotool key Caps_Lock
xdotool key alt+t  # not --clearmodifiers, which would undo Caps Lock
xdotool key Caps_Lock
menu alt+f c
visible "$report_title" && fail "a report box came up with reporting off"
expect_clipboard "$scratch/mail.utf8" "Alt+T with Caps Lock on did not translate the clipboard"

# The settings are written at close only.
cmp -s "$scratch/Mavelo1.prf" "$scratch/prefs.before" ||
    fail "the settings file changed before the window closed"

# File > Exit.
menu alt+f e
tries=$((timeout_s * 10))
while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "the program did not end after Exit"
    sleep 0.1
done
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"

# Bytes 78 and 79 hold ReportFlag (little-endian), now 0; bytes 100 to 109 the escape prefix,
# which detection found to be ESC itself. Every other byte is as it was.
set_bytes() {  # set_bytes <offset> <bytes as printf %b escapes>
    printf '%b' "$2" | dd of="$scratch/prefs.expected" bs=1 seek="$1" conv=notrunc 2>/dev/null
}
cp "$scratch/prefs.before" "$scratch/prefs.expected"
set_bytes 78 '\0000\0000'
set_bytes 100 '\0033\0000'
if ! cmp -s "$scratch/Mavelo1.prf" "$scratch/prefs.expected"; then
    echo "settings file:" >&2
    od -An -tx1 -v "$scratch/Mavelo1.prf" >&2
    echo "expected:" >&2
    od -An -tx1 -v "$scratch/prefs.expected" >&2
    fail "the settings file does not hold the changed settings"
fi
cmp -s "$scratch/prefs.before" "$scratch/prefs.expected" &&
    fail "the default settings hold these values already; the check proves nothing"

echo "window_e2e: passed"
