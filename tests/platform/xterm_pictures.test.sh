#!/usr/bin/env bash
# A whole import of the demo in a real terminal emulator: xterm at 80x25 on a
# virtual X display (Xvfb) with a Japanese font (Unifont-JP, the font the
# pictures are drawn with), once as xterm starts, once at ambiguous width
# double (-cjk_width, a common setting in Japan), and once in tmux inside
# such an xterm. Each screen (opening, chooser, review with marks,
# confirmation) is taken as a screenshot and compared with the project's own
# picture of it (docs/pictures, made by tools/make-pictures): backgrounds,
# the text cells and the box outlines (tests/programs/screen_compare.cpp).
# The screenshots are kept in $RAV_BUILD_DIR/xterm-shots.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
unset DOSPLAT_KEYS DOSPLAT_DUMP DOSPLAT_PICTURES DOSPLAT_BOXES DOSPLAT_AMBIGUOUS_WIDTH
unset VTE_VERSION GNOME_TERMINAL_SERVICE TMUX
# The pictures are of the screens as laid out: the notes the programs add
# (a fresh installation's "no record yet", say) are not in them.
export RAV_PLAIN=1
compare="$RAV_BUILD_DIR/tests/programs/screen_compare"
pictures="$RAV_SOURCE_DIR/docs/pictures"
shots="$RAV_BUILD_DIR/xterm-shots"
font='Unifont\-JP:pixelsize=16:antialias=false:hinting=false'
# The terminal's colours as the pictures' palette has them (full intensity).
colours=()
for n in 0 1 2 3 4 5 6 7; do
  rgb="$(( (n & 1) * 255 )),$(( (n >> 1 & 1) * 255 )),$(( (n >> 2 & 1) * 255 ))"
  hex="$(printf '#%02x%02x%02x' ${rgb//,/ })"
  colours+=(-xrm "*color$n: $hex" -xrm "*color$((n + 8)): $hex")
done

missing=""
for tool in Xvfb xterm xdotool xwd convert; do
  command -v "$tool" >/dev/null || missing+=" $tool"
done
[[ "$(fc-list 2>/dev/null)" == *'Unifont\-JP'* ]] || missing+=" the font Unifont-JP (fonts-unifont)"

# The X display of the suite, started once; it goes with the suite.
start_display() {
  local fd_file="$E2E_TMP/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fd_file" >"$E2E_TMP/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local deadline=$((SECONDS + E2E_WAIT))
  until [[ -s "$fd_file" ]]; do
    ((SECONDS < deadline)) || return 1
    e2e_nap 0.05
  done
  export DISPLAY=":$(head -n 1 "$fd_file")"
}
stop_display() {
  [[ -n "${XVFB_PID:-}" ]] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}
trap 'stop_display; e2e_cleanup' EXIT

# xterm_start NAME [xterm options...] -- COMMAND...: an 80x25 xterm with no
# border, the font and no scroll bar, running COMMAND.
xterm_start() {
  local name="$1"
  shift
  local options=()
  while [[ "$1" != "--" ]]; do options+=("$1"); shift; done
  shift
  xterm -name "rav$name" -geometry 80x25 -b 0 -bw 0 +sb -fa "$font" -xrm '*cursorBlink: false' \
    "${colours[@]}" "${options[@]}" -e "$@" >"$CASE_DIR/xterm.log" 2>&1 &
  XTERM_PID=$!
  local deadline=$((SECONDS + E2E_WAIT))
  WINDOW=""
  until [[ -n "$WINDOW" ]]; do
    ((SECONDS < deadline)) || { e2e_fail "xterm did not open"; return 1; }
    e2e_nap 0.1
    WINDOW="$(xdotool search --classname "rav$name" 2>/dev/null | head -n 1)"
  done
  xdotool windowfocus "$WINDOW" 2>/dev/null || true
}
xterm_stop() {
  kill "$XTERM_PID" 2>/dev/null
  wait "$XTERM_PID" 2>/dev/null
}

# expect_screen MODE PICTURE: waits (bounded) until a screenshot of the xterm
# matches docs/pictures/PICTURE.png; keeps the shot as MODE-PICTURE.png.
expect_screen() {
  local mode="$1" picture="$2" shot="$shots/$1-$2.png" deadline=$((SECONDS + E2E_WAIT))
  while :; do
    xwd -id "$WINDOW" -silent 2>/dev/null | convert xwd:- "$shot" 2>/dev/null &&
      "$compare" "$pictures/$picture.png" "$shot" >"$CASE_DIR/compare.txt" && return 0
    if ((SECONDS >= deadline)); then
      e2e_fail "$mode: the $picture screen does not match docs/pictures/$picture.png (shot: $shot)"
      sed 's/^/    /' "$CASE_DIR/compare.txt" >&2
      return 1
    fi
    e2e_nap 0.3
  done
}

# The import the pictures show: "1" on the main program's menu starts the
# importer; F10 leads to the chooser, Down Enter to drive A:, Down to the
# download file; Enter takes it, the space bar marks lines 1, 5 and 8; F10
# asks for the confirmation, "y" imports, a key leads back to the menu.
# KEYS_COMMAND sends keys (xdotool key names).
import_journey() {
  local mode="$1" data="$CASE_DIR/drives/C/RAV/DATA/TOU.DAT" rows deadline=$((SECONDS + E2E_WAIT))
  # The main program's menu is up when its key bar (magenta) shows in row 25.
  until [[ -f "$data" ]] && [[ "$(xwd -id "$WINDOW" -silent 2>/dev/null |
    convert xwd:- -format '%[pixel:p{600,398}]' info: 2>/dev/null)" == "srgb(255,0,255)" ]]; do
    ((SECONDS < deadline)) || { e2e_fail "$mode: the main program's menu did not show"; return 1; }
    e2e_nap 0.2
  done
  rows="$(e2e_row_count "$data")"
  $KEYS_COMMAND 1
  expect_screen "$mode" opening || return 1
  $KEYS_COMMAND F10 Down Return Down
  expect_screen "$mode" chooser || return 1
  $KEYS_COMMAND Return space Down Down Down space Down Down space
  expect_screen "$mode" review || return 1
  $KEYS_COMMAND F10
  expect_screen "$mode" confirm || return 1
  $KEYS_COMMAND y
  deadline=$((SECONDS + E2E_WAIT))
  until [[ "$(e2e_row_count "$data" 2>/dev/null)" == "$((rows + 3))" ]]; do
    ((SECONDS < deadline)) || { e2e_fail "$mode: the three marked lines were not imported"; return 1; }
    e2e_nap 0.2
  done
}

xdo_keys() { xdotool key --delay 30 "$@"; }

# The demo in the xterm, on an installation of the case's own.
demo_command() {
  printf 'cd %q && DEMO_DIR=%q DEMO_BUILD=%q LANG=C.UTF-8 LC_ALL=C.UTF-8 %s demo/start; sleep 600' \
    "$RAV_SOURCE_DIR" "$CASE_DIR/drives" "$RAV_BUILD_DIR" "$*"
}

# xterm's own character widths (-mk_width: ambiguous width single); with
# the system's, xterm takes this font's widest glyph for every cell.
normal_width() {
  xterm_start normal -mk_width -- bash -c "$(demo_command)" || return
  KEYS_COMMAND=xdo_keys import_journey normal
  xterm_stop
}

double_width() {
  xterm_start cjk -cjk_width -- bash -c "$(demo_command)" || return
  KEYS_COMMAND=xdo_keys import_journey cjk
  xterm_stop
}

# tmux inside xterm -cjk_width: tmux counts line drawing one column wide, the
# xterm draws it two, and the program cannot see past tmux; the setting says
# how the terminal outside draws it.
tmux_in_double_width() {
  local conf="$CASE_DIR/tmux.conf"
  printf 'set -g status off\nset -g escape-time 0\n' >"$conf"
  xterm_start tmux -cjk_width -- tmux -L "$E2E_SOCKET" -f "$conf" new-session -s e2e \
    "$(demo_command DOSPLAT_AMBIGUOUS_WIDTH=2)" || return
  tmux_keys() {
    local k
    for k in "$@"; do
      case "$k" in
        Return) k=Enter ;;
        space) k=Space ;;
      esac
      e2e_keys "$k"
      e2e_nap 0.03
    done
  }
  KEYS_COMMAND=tmux_keys import_journey tmux-cjk
  e2e_tmux_stop
  xterm_stop
}

# xterm at its default size, 80x24, allowed to change its size (it is not
# by default): the program asks it for 80x25 and the menu shows whole.
small_window_resized() {
  xterm_start small -mk_width -geometry 80x24 -xrm '*allowWindowOps: true' -- \
    bash -c "$(demo_command)" || return
  local deadline=$((SECONDS + E2E_WAIT))
  until [[ "$(xwd -id "$WINDOW" -silent 2>/dev/null |
    convert xwd:- -format '%h:%[pixel:p{600,398}]' info: 2>/dev/null)" == "400:srgb(255,0,255)" ]]; do
    ((SECONDS < deadline)) || { e2e_fail "xterm was not made 80x25"; break; }
    e2e_nap 0.2
  done
  xwd -id "$WINDOW" -silent 2>/dev/null | convert xwd:- "$shots/small-resized-menu.png"
  xterm_stop
}

needs_x() {
  [[ -z "$missing" ]] || e2e_skip "needs Xvfb, xterm, xdotool, xwd and ImageMagick (tools/bootstrap installs them); missing:$missing"
  [[ -n "${DISPLAY:-}" ]] || e2e_skip "the virtual X display did not start ($(tail -n 1 "$E2E_TMP/xvfb.log"))"
}

if [[ -z "$missing" ]]; then
  mkdir -p "$shots"
  start_display || unset DISPLAY
else
  unset DISPLAY
fi
for c in normal_width double_width tmux_in_double_width small_window_resized; do
  eval "case_$c() { needs_x; $c; }"
  e2e_case "$c" "case_$c"
done
e2e_finish
