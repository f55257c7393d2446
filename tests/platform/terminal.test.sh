#!/usr/bin/env bash
# Drives the terminal front end for real: keyecho in tmux at 80x25. Checks the
# text lands in the right columns, that each key arrives with its code, the
# too-small notice, and that every way out restores the terminal.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
prog="$RAV_BUILD_DIR/tests/programs/keyecho"
unset DOSPLAT_KEYS DOSPLAT_DUMP DOSPLAT_PICTURES DOSPLAT_BOXES

# A failed check ends its case, showing the screen.
fail() {
  e2e_fail "$*"
  echo "--- screen:" >&2
  e2e_screen | sed 's/^/    |/' >&2 || true
  exit 1
}
# Waits (bounded) until a row of the screen matches: grep options, pattern.
wait_grep() {
  local deadline=$((SECONDS + E2E_WAIT))
  until grep -q "$1" -- "$2" <<<"$(e2e_screen)"; do
    ((SECONDS < deadline)) || fail "no row matching \"$2\" on the screen"
    e2e_nap 0.1
  done
}
wait_for() { wait_grep -F "$1"; }
wait_for_line() { wait_grep -xE "$1"; }
# The program runs under a shell that reports its exit status and stays, so
# that the terminal's modes can be read after the program has gone.
status() {
  local line deadline=$((SECONDS + E2E_WAIT))
  while :; do
    line=$(e2e_screen | grep -E '^exit status [0-9]+$' || true)
    [[ -n "$line" ]] && { echo "${line#exit status }"; return 0; }
    ((SECONDS < deadline)) || fail "the program did not end"
    e2e_nap 0.1
  done
}
# Display width of the text of row $1 before the first "$2".
width_before() {
  local line prefix
  line=$(e2e_row "$1")
  [[ "$line" == *"$2"* ]] || fail "row $1 has no \"$2\""
  prefix=${line%%"$2"*}
  printf '%s' "$prefix" | wc -L
}
# start [SETTING=VALUE...]: the program in a fresh terminal, with those settings.
start() {
  e2e_tmux_start bash -c "env $* '$prog'; echo \"exit status \$?\"" || exit 1
  wait_for "@30"
}
# The pid of keyecho in the pane (under the shell that reports its status).
keyecho_pid() {
  local shell
  for shell in $(pgrep -P "$(e2e_flag pane_pid)"); do pgrep -P "$shell" -x keyecho; done
}
expect_restored() {
  [[ "$(e2e_flag alternate_on)" == 0 ]] || fail "still on the alternate screen"
  [[ "$(e2e_flag cursor_flag)" == 1 ]] || fail "cursor left hidden"
  [[ "$(e2e_flag keypad_flag)" == 0 ]] || fail "keypad mode left on"
}

# Text: Kanji two columns, half-width katakana one, ① two (its code is two
# bytes) whatever width the terminal gives it; the box around rows 3-5.
text_keys_and_shutdown() {
  start
  [[ "$(e2e_row 1)" == "漢字ﾃｽﾄ㈱①"* ]] || fail "row 1 text"
  [[ "$(width_before 1 @30)" == 29 ]] || fail "@30 not in column 30"
  [[ "$(width_before 4 キー)" == 2 ]] || fail "row 4 text not in column 3"
  [[ "$(width_before 4 "(q:")" == 23 ]] || fail "row 4 text after the Kanji not in column 24"
  [[ "$(e2e_row 3)" == "┌──"*"─┐" ]] || fail "top edge of the box"
  [[ "$(e2e_row 4)" == "│ "*"│" ]] || fail "sides of the box"
  [[ "$(width_before 4 "│ キ")" == 0 && "$(e2e_row 4 | wc -L)" == 40 ]] ||
    fail "box sides not in columns 1 and 40"
  [[ "$(e2e_row 5)" == "└"*"┘" ]] || fail "bottom edge of the box"
  [[ "$(e2e_row 25)" == "＜終了=q＞"* ]] || fail "key bar"

  # Keys, one at a time: tmux key name, then the codes the program must see.
  n=0
  while read -r name codes; do
    n=$((n + 1))
    e2e_keys "$name"
    wait_for_line "key $n: $codes *"
  done <<'KEYS'
F10 0 68
F1 0 59
Up 0 72
Down 0 80
Left 0 75
Right 0 77
Escape 27
Enter 13
Space 32
Home 0 71
End 0 79
PPage 0 73
NPage 0 81
IC 0 82
DC 0 83
F2 0 60
F11 0 133
F12 0 134
BSpace 8
C-p 0 59
C-n 0 68
y 121
Y 89
KEYS
  [[ "$(e2e_flag alternate_on)" == 1 && "$(e2e_flag cursor_flag)" == 0 ]] || fail "full-screen mode"
  # A shutdown as before chaining restores the terminal (the line typed then is
  # read in cooked mode); a later key read brings the whole screen back, as when
  # chaining fails and an error message follows.
  e2e_keys s
  for _ in $(seq 50); do
    [[ "$(e2e_flag alternate_on)" == 0 ]] && break
    e2e_nap 0.1
  done
  expect_restored
  e2e_keys "typed" Enter
  wait_for "line: typed"
  e2e_keys z
  wait_for_line "key $((n + 2)): 122 *"
  wait_for "@30"
  wait_for "└──"
  [[ "$(e2e_flag alternate_on)" == 1 ]] || fail "full screen not back after shutdown"
  e2e_keys q
  rc=$(status)
  [[ $rc == 0 ]] || fail "normal end gave $rc"
  expect_restored
}

# The box in the other two line styles: ASCII, and the terminal's VT100
# line-drawing set (tmux shows its cells as the letters that stand for them).
other_box_styles() {
  while read -r style top corner side bottom; do
    start "DOSPLAT_BOXES=$style"
    row3=$(e2e_row 3)
    row4=$(e2e_row 4)
    row5=$(e2e_row 5)
    [[ "$row3" == "$top"*"$corner" && ${#row3} == 40 ]] || fail "$style: top edge [$row3]"
    [[ "$row4" == "$side "*"$side" ]] || fail "$style: sides [$row4]"
    [[ "$row5" == "$bottom"* ]] || fail "$style: bottom edge [$row5]"
    e2e_keys q
    status >/dev/null
  done <<'STYLES'
ascii +-- + | +--
acs lqq k x mqq
STYLES
}

# Too small: the program says so, takes no keys, and goes on once enlarged.
too_small() {
  start
  e2e_tmux resize-window -t e2e -x 60 -y 20
  wait_for "The screen needs 80 columns, 25 rows."
  wait_for "This terminal has 60 columns, 20 rows."
  e2e_keys x
  sleep 0.2
  e2e_tmux resize-window -t e2e -x 80 -y 25
  wait_for "@30"
  grep -q "key 1:" <<<"$(e2e_screen)" && fail "a key typed while too small was taken"
  e2e_keys z
  wait_for_line "key 1: 122 *"
  e2e_keys q
  status >/dev/null
}

# Started at 80x24 under a Japanese locale: tmux does not make itself larger
# when asked, so the message says in Japanese what is needed and how.
too_small_at_start_japanese() {
  locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8' || e2e_skip "the locale ja_JP.UTF-8 is not installed"
  e2e_tmux_start bash -c "sleep 0.5; env -u LC_ALL LANG=ja_JP.UTF-8 '$prog'; echo \"exit status \$?\"" || exit 1
  e2e_tmux resize-window -t e2e -x 80 -y 24
  wait_for "画面には 80桁 25行が必要ですが、この端末は 80桁 24行です。"
  wait_for "広がるまでに押されたキーは受け付けません。"
  e2e_tmux resize-window -t e2e -x 80 -y 25
  wait_for "@30"
  e2e_keys q
  status >/dev/null
}

# Ctrl-C and SIGTERM end the program with the terminal restored.
interrupted() {
  start
  e2e_keys C-c
  rc=$(status)
  [[ $rc == 130 ]] || fail "Ctrl-C gave $rc"
  expect_restored
}

terminated() {
  start
  kill -TERM "$(keyecho_pid)"
  rc=$(status)
  [[ $rc == 143 ]] || fail "SIGTERM gave $rc"
  expect_restored
}

# Ctrl-Z in a shell with job control: the terminal is put back before the
# program stops; after fg it draws its screen again and takes keys.
stopped_and_continued() {
  e2e_tmux_start env PS1='prompt> ' bash --norc --noprofile -i || exit 1
  e2e_keys "'$prog'" Enter
  wait_for "@30"
  e2e_keys C-z
  wait_for "Stopped"
  expect_restored
  e2e_keys "fg" Enter
  wait_for "@30"
  [[ "$(e2e_flag alternate_on)" == 1 && "$(e2e_flag keypad_flag)" == 1 ]] ||
    fail "full screen not back after fg"
  e2e_keys z
  wait_for_line "key 1: 122 *"
  e2e_keys q
  wait_for_line "prompt>"
  expect_restored
}

# A locale that is not UTF-8 gets a plain message, not a garbled screen.
not_utf8_locale() {
  msg=$(LANG=C LC_ALL=C "$prog" </dev/null 2>&1)
  rc=$?
  [[ $rc != 0 && "$msg" == *"needs a UTF-8 terminal"* ]] || fail "non-UTF-8 locale: rc $rc: $msg"
}

for c in text_keys_and_shutdown other_box_styles too_small too_small_at_start_japanese interrupted terminated stopped_and_continued \
  not_utf8_locale; do
  e2e_case "$c" "$c"
done
e2e_finish
