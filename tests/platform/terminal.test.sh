#!/usr/bin/env bash
# Drives the terminal front end for real: keyecho in tmux at 80x25. Checks the
# text lands in the right columns, that each key arrives with its code, the
# too-small notice, and that every way out restores the terminal.
set -euo pipefail
prog="${RAV_BUILD_DIR:?}/tests/programs/keyecho"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DOSPLAT_KEYS DOSPLAT_DUMP DOSPLAT_PICTURES DOSPLAT_BOXES
sock="rav-console-$$-$RANDOM"
t() { tmux -L "$sock" -f /dev/null "$@"; }
trap 't kill-server 2>/dev/null || true' EXIT

pane=""
screen() { t capture-pane -p -t "$pane"; }
fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  screen || true
  exit 1
}
# Waits (bounded) until a row of the screen matches: grep options, pattern.
wait_grep() {
  for _ in $(seq 100); do
    grep -q "$1" -- "$2" <<<"$(screen)" && return 0
    sleep 0.1
  done
  fail "no row matching \"$2\" on the screen"
}
wait_for() { wait_grep -F "$1"; }
wait_for_line() { wait_grep -xE "$1"; }
flag() { t display -p -t "$pane" "#{$1}"; }
# The program runs under a shell that reports its exit status and stays, so
# that the terminal's modes can be read after the program has gone.
status() {
  local line
  for _ in $(seq 100); do
    line=$(screen | grep -E '^exit status [0-9]+$' || true)
    [[ -n "$line" ]] && { echo "${line#exit status }"; return 0; }
    sleep 0.1
  done
  fail "the program did not end"
}
# Display width of the text of row $1 before the first "$2".
width_before() {
  local line prefix
  line=$(screen | sed -n "$1p")
  [[ "$line" == *"$2"* ]] || fail "row $1 has no \"$2\""
  prefix=${line%%"$2"*}
  printf '%s' "$prefix" | wc -L
}
# start NAME [SETTING=VALUE...]: the program in a new window, with those settings.
start() {
  pane="$1"
  local settings="${*:2}"
  local cmd="env $settings '$prog'; echo \"exit status \$?\"; exec sleep 600"
  if t has-session 2>/dev/null; then
    t new-window -d -n "$1" "$cmd"
  else
    t new-session -d -s rav -n "$1" -x 80 -y 25 "$cmd"
    t set -g escape-time 0
  fi
  pane="rav:$1"
  wait_for "@30"
}
expect_restored() {
  [[ "$(flag alternate_on)" == 0 ]] || fail "still on the alternate screen"
  [[ "$(flag cursor_flag)" == 1 ]] || fail "cursor left hidden"
  [[ "$(flag keypad_flag)" == 0 ]] || fail "keypad mode left on"
}

# Text: Kanji two columns, half-width katakana one, ① two (its code is two
# bytes) whatever width the terminal gives it; the box around rows 3-5.
start keys
[[ "$(screen | sed -n 1p)" == "漢字ﾃｽﾄ㈱①"* ]] || fail "row 1 text"
[[ "$(width_before 1 @30)" == 29 ]] || fail "@30 not in column 30"
[[ "$(width_before 4 キー)" == 2 ]] || fail "row 4 text not in column 3"
[[ "$(width_before 4 "(q:")" == 23 ]] || fail "row 4 text after the Kanji not in column 24"
[[ "$(screen | sed -n 3p)" == "┌──"*"─┐" ]] || fail "top edge of the box"
[[ "$(screen | sed -n 4p)" == "│ "*"│" ]] || fail "sides of the box"
[[ "$(width_before 4 "│ キ")" == 0 && "$(screen | sed -n 4p | wc -L)" == 40 ]] ||
  fail "box sides not in columns 1 and 40"
[[ "$(screen | sed -n 5p)" == "└"*"┘" ]] || fail "bottom edge of the box"
[[ "$(screen | sed -n 25p)" == "＜終了=q＞"* ]] || fail "key bar"

# Keys, one at a time: tmux key name, then the codes the program must see.
n=0
while read -r name codes; do
  n=$((n + 1))
  t send-keys -t "$pane" "$name"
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
[[ "$(flag alternate_on)" == 1 && "$(flag cursor_flag)" == 0 ]] || fail "full-screen mode"
# A shutdown as before chaining restores the terminal (the line typed then is
# read in cooked mode); a later key read brings the whole screen back, as when
# chaining fails and an error message follows.
t send-keys -t "$pane" s
for _ in $(seq 50); do
  [[ "$(flag alternate_on)" == 0 ]] && break
  sleep 0.1
done
expect_restored
t send-keys -t "$pane" "typed" Enter
wait_for "line: typed"
t send-keys -t "$pane" z
wait_for_line "key $((n + 2)): 122 *"
wait_for "@30"
wait_for "└──"
[[ "$(flag alternate_on)" == 1 ]] || fail "full screen not back after shutdown"
t send-keys -t "$pane" q
rc=$(status)
[[ $rc == 0 ]] || fail "normal end gave $rc"
expect_restored

# The box in the other two line styles: ASCII, and the terminal's VT100
# line-drawing set (tmux shows its cells as the letters that stand for them).
while read -r style top corner side bottom; do
  start "boxes-$style" "DOSPLAT_BOXES=$style"
  row3=$(screen | sed -n 3p)
  row4=$(screen | sed -n 4p)
  row5=$(screen | sed -n 5p)
  [[ "$row3" == "$top"*"$corner" && ${#row3} == 40 ]] || fail "$style: top edge [$row3]"
  [[ "$row4" == "$side "*"$side" ]] || fail "$style: sides [$row4]"
  [[ "$row5" == "$bottom"* ]] || fail "$style: bottom edge [$row5]"
  t send-keys -t "$pane" q
  status >/dev/null
done <<'STYLES'
ascii +-- + | +--
acs lqq k x mqq
STYLES

# Too small: the program says so, takes no keys, and goes on once enlarged.
start small
t resize-window -t "$pane" -x 60 -y 20
wait_for "The screen needs 80 columns, 25 rows."
wait_for "This terminal has 60 columns, 20 rows."
t send-keys -t "$pane" x
sleep 0.2
t resize-window -t "$pane" -x 80 -y 25
wait_for "@30"
grep -q "key 1:" <<<"$(screen)" && fail "a key typed while too small was taken"
t send-keys -t "$pane" z
wait_for_line "key 1: 122 *"
t send-keys -t "$pane" q
status >/dev/null

# Ctrl-C and SIGTERM end the program with the terminal restored.
start interrupt
t send-keys -t "$pane" C-c
rc=$(status)
[[ $rc == 130 ]] || fail "Ctrl-C gave $rc"
expect_restored

start term
kill -TERM "$(pgrep -P "$(flag pane_pid)" -x keyecho)"
rc=$(status)
[[ $rc == 143 ]] || fail "SIGTERM gave $rc"
expect_restored

# Ctrl-Z in a shell with job control: the terminal is put back before the
# program stops; after fg it draws its screen again and takes keys.
t new-window -d -n stop "env PS1='prompt> ' bash --norc --noprofile -i"
pane="rav:stop"
t send-keys -t "$pane" "'$prog'" Enter
wait_for "@30"
t send-keys -t "$pane" C-z
wait_for "Stopped"
expect_restored
t send-keys -t "$pane" "fg" Enter
wait_for "@30"
[[ "$(flag alternate_on)" == 1 && "$(flag keypad_flag)" == 1 ]] || fail "full screen not back after fg"
t send-keys -t "$pane" z
wait_for_line "key 1: 122 *"
t send-keys -t "$pane" q
wait_for_line "prompt>"
expect_restored

# A locale that is not UTF-8 gets a plain message, not a garbled screen.
set +e
msg=$(LANG=C LC_ALL=C "$prog" </dev/null 2>&1)
rc=$?
set -e
[[ $rc != 0 && "$msg" == *"needs a UTF-8 terminal"* ]] || fail "non-UTF-8 locale: rc $rc: $msg"

echo "terminal: all passed"
