# Shared helpers of the end-to-end suites (tests/e2e/*.test.sh): installations
# of the package in temporary directories, download files, runs of the
# programs in tmux at 80x25 or headless, and checks of TOU.DAT.
#
# A suite sources this file, defines one function per case and ends with
#   e2e_case NAME FUNCTION ...; e2e_finish
# Every wait is bounded; the tmux server and the temporary directory go away
# when the suite ends, however it ends.

set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# The messages in English whatever language list the caller keeps.
unset LANGUAGE
# The terminal the suite was started from is none of the programs' business:
# one that keeps F1 and F10 would add its hint to the screens.
unset VTE_VERSION GNOME_TERMINAL_SERVICE GNOME_TERMINAL_SCREEN

: "${RAV_BUILD_DIR:?RAV_BUILD_DIR must name the build tree}"
: "${RAV_SOURCE_DIR:?RAV_SOURCE_DIR must name the source tree}"
E2E_TOUDAT="$RAV_BUILD_DIR/tools/toudat"
E2E_WAIT="${E2E_WAIT:-10}"  # seconds any one wait may take

# A world-accessible work directory, so that cases may run as an
# unprivileged user (permission bits mean nothing to root). What such a case
# runs lies in it too: the checkout may be in a directory only its owner can
# enter.
E2E_TMP="$(mktemp -d "${TMPDIR:-/tmp}/rav-e2e.XXXXXX")"
chmod 755 "$E2E_TMP"
cp "$RAV_SOURCE_DIR/demo/launch" "$E2E_TMP/launch"
chmod 755 "$E2E_TMP/launch"
E2E_LAUNCH="$E2E_TMP/launch"
E2E_SOCKET="rav-e2e-$$-$RANDOM"
E2E_FAILED=0
E2E_SKIPPED=0
E2E_CASE_FAILED=0
E2E_CASES=()

# e2e_nap SECONDS: a pause that starts no process. The waits below look at
# the screen many times a second; a `sleep` process each time would cost
# about as much as the look itself. (read -t on a pipe that nobody writes:
# this shell holds both of its ends.)
exec {E2E_NAP_FD}<> <(:)
e2e_nap() { read -r -t "$1" -u "$E2E_NAP_FD" _ || true; }

# The command to put in front of a run that permission bits must bind: root
# becomes the unprivileged user 65534; an ordinary user is bound already.
if ((EUID == 0)); then
  E2E_AS_NOBODY=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  E2E_AS_NOBODY=(env)
fi

# Ends the suite's tmux server and waits until it is gone: a server started on
# the same socket while the old one still exits would fail to start. A server
# that has exited is gone, whenever its parent (init, for a server) gets round
# to reaping it: a zombie holds no socket.
e2e_tmux_stop() {
  local pid deadline=$((SECONDS + E2E_WAIT))
  pid="$(tmux -L "$E2E_SOCKET" display -p '#{pid}' 2>/dev/null)" || return 0
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  while [[ -n "$pid" ]] && e2e_running "$pid" && ((SECONDS < deadline)); do e2e_nap 0.02; done
}

# Whether process PID is there and has not exited (a zombie has).
e2e_running() {
  local stat
  [[ -e /proc/self/stat ]] || { kill -0 "$1" 2>/dev/null; return; }
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  # The state follows the command's name in parentheses, which may hold blanks.
  stat="${stat##*) }"
  [[ "${stat:0:1}" != Z ]]
}

e2e_cleanup() {
  e2e_tmux_stop
  chmod -R u+rwX "$E2E_TMP" 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

e2e_fail() {
  echo "  FAIL: $*" >&2
  E2E_CASE_FAILED=1
}

# e2e_skip REASON: ends the case as skipped, saying why. Only in the case's
# own function (not inside $(...) or a pipeline).
e2e_skip() {
  echo "  skipped: $*"
  exit 77
}

e2e_expect_eq() {  # WHAT EXPECTED ACTUAL
  [[ "$2" == "$3" ]] || e2e_fail "$1: expected [$2], got [$3]"
}

# ---------------------------------------------------------------------------
# Installations

# e2e_install_prefix DIR: the package installed from the build into DIR, as
# `cmake --install` lays it out; ends the suite when that fails.
e2e_install_prefix() {
  if ! cmake --install "$RAV_BUILD_DIR" --prefix "$1" >"$E2E_TMP/install.log" 2>&1; then
    cat "$E2E_TMP/install.log" >&2
    echo "cmake --install failed"
    exit 1
  fi
}

# e2e_install DIR [toudat create options...]
# Drives A, B and C under DIR: C:\RAV with RAV.EXE (the stand-in main program),
# STMTIMP.EXE, STARTCHK.EXE (when built), RAV.DER naming C:\RAV\DATA\ and
# RAVMAIN.INI; C:\RAV\DATA\TOU.DAT holding three rows (NO 1 to 3: two of the
# economic cash book, one of another book). Sets E2E_DRIVES and E2E_DATA.
e2e_install() {
  local dir="$1"
  shift
  mkdir -p "$dir/A" "$dir/B" "$dir/C/RAV/DATA"
  local program
  e2e_put_program tools/ravmain "$dir/C/RAV/RAV.EXE"
  e2e_put_program importer/stmtimp "$dir/C/RAV/STMTIMP.EXE"
  if [[ -x "$RAV_BUILD_DIR/startcheck/startchk" ]]; then
    e2e_put_program startcheck/startchk "$dir/C/RAV/STARTCHK.EXE"
  fi
  printf 'C:\\RAV\\DATA\\\r\n1\r\n' >"$dir/C/RAV/RAV.DER"
  printf 'era=令和\nyear=8\nowner=試験　花子\n' >"$dir/C/RAV/RAVMAIN.INI"
  E2E_DATA="$dir/C/RAV/DATA/TOU.DAT"
  "$E2E_TOUDAT" create "$E2E_DATA" "$@" || e2e_fail "toudat create $*"
  printf '%s\n' \
    $'NO\tTUK\tHIN\tTEK\tBUM\tKAM\tKAN\tNYU\tSYU\tBIK\tGAM' \
    $'1\t4\t1\t前期繰越\t3\t101\t普通貯金\t50000\t0\t備考一\t経済出納簿' \
    $'2\t4\t2\t肥料代\t3\t102\t肥料費\t0\t12000\t備考二\t経済出納簿' \
    $'3\t4\t3\t現金売上\t1\t201\t売上\t8000\t0\t\t現金出納簿' >"$dir/rows.tsv"
  "$E2E_TOUDAT" load "$E2E_DATA" "$dir/rows.tsv" >/dev/null || e2e_fail "toudat load"
  E2E_DRIVES="A=$dir/A;B=$dir/B;C=$dir/C"
}

# Programs go in as hard links (copies across file systems): the platform
# follows no symbolic link out of the drives.
e2e_put_program() {
  ln -f "$RAV_BUILD_DIR/$1" "$2" 2>/dev/null || cp "$RAV_BUILD_DIR/$1" "$2"
}

# e2e_api FILE COUNT [KIND]: a download file (Shift-JIS, CR LF) with a header
# line, COUNT detail lines and a trailer line. Detail line k: month k%12+1,
# day k%28+1, amount k*100, description ﾃｽﾄk; KIND 入金 (default) or 出金.
e2e_api() {
  local file="$1" count="$2" kind="${3:-入金}" k f line
  {
    printf 'ヘッダ\t01\t0123\tＪＡバンク\r\n'
    for ((k = 1; k <= count; k++)); do
      line='明細'
      for ((f = 2; f <= 23; f++)); do
        case $f in
          13) line+=$'\t'"$kind" ;;
          16) line+=$'\t'$((k % 12 + 1)) ;;
          17) line+=$'\t'$((k % 28 + 1)) ;;
          20) line+=$'\t'$((k * 100)) ;;
          22) line+=$'\t'"ﾃｽﾄ$k" ;;
          *) line+=$'\t'$((f * 111)) ;;
        esac
      done
      printf '%s\r\n' "$line"
    done
    printf '合計\t%d\t0\r\n' "$count"
  } | iconv -f UTF-8 -t CP932 >"$file"
}

# e2e_hold_lock MODE: another program (the sqlite3 shell) holds TOU.DAT in a
# transaction begun with MODE (EXCLUSIVE: it writes its pages, nobody reads;
# IMMEDIATE: it is writing, others may read) until e2e_release_lock.
e2e_hold_lock() {
  mkfifo "$CASE_DIR/hold"
  sqlite3 "$E2E_DATA" <"$CASE_DIR/hold" >"$CASE_DIR/held" 2>&1 &
  E2E_HOLDER=$!
  exec 7>"$CASE_DIR/hold"
  printf 'BEGIN %s;\nSELECT count(*) FROM GENKIN;\n' "$1" >&7
  if [[ "$1" == IMMEDIATE ]]; then
    printf "UPDATE GENKIN SET BUM = BUM WHERE NO = 1;\nSELECT 'held';\n" >&7
  else
    printf "SELECT 'held';\n" >&7
  fi
  local deadline=$((SECONDS + E2E_WAIT))
  until grep -q held "$CASE_DIR/held"; do
    ((SECONDS < deadline)) || { e2e_fail "sqlite3 does not take the lock"; break; }
    e2e_nap 0.05
  done
}
e2e_release_lock() {
  printf 'ROLLBACK;\n.quit\n' >&7
  exec 7>&-
  wait "$E2E_HOLDER"
}

# Rows of a data file without the header, as `toudat list` prints them.
e2e_rows() { "$E2E_TOUDAT" list "$1" | tail -n +2; }
e2e_row_count() { e2e_rows "$1" | wc -l; }

# The data file passes `toudat check` and holds exactly the rows saved in
# SNAPSHOT (a file written by e2e_rows). With WORDS, the check is to refuse
# the file and name its problem in those words instead.
e2e_expect_rows_unchanged() {  # DATAFILE SNAPSHOT [WORDS]
  local out
  if [[ -z "${3:-}" ]]; then
    out="$("$E2E_TOUDAT" check "$1" 2>&1)" || e2e_fail "toudat check $1: $out"
  elif out="$("$E2E_TOUDAT" check "$1" 2>&1)" || [[ "$out" != *"$3"* ]]; then
    e2e_fail "toudat check $1: expected status 1 and [$3], got: $out"
  fi
  if ! diff <(e2e_rows "$1") "$2" >/dev/null; then
    e2e_fail "rows of $1 changed:"
    diff <(e2e_rows "$1") "$2" | head -10 >&2
  fi
}

# ---------------------------------------------------------------------------
# Headless runs: the keys from DOSPLAT_KEYS, the screens in a dump file.

# e2e_headless DUMP KEYS PROGRAM [launcher env...]: runs PROGRAM of C:\RAV
# through the launcher; prints nothing; returns the program's status. Any
# words after PROGRAM are put in front as `env` assignments (or a command
# such as setpriv, when they do not contain `=`).
e2e_headless() {
  local dump="$1" keys="$2" program="$3"
  shift 3
  rm -f "$dump"
  DOSPLAT_KEYS="$keys" DOSPLAT_DUMP="$dump" timeout "$E2E_WAIT" \
    "$@" "$E2E_LAUNCH" "$E2E_DRIVES" 'C:\RAV' "$program" >/dev/null 2>"$dump.err"
}

# The text rows (01 to 25) of the last screen of DUMP before key N (by its
# number), or of the final screen when N is "end".
e2e_dump_screen() {  # DUMP N
  local header
  if [[ "$2" == end ]]; then header='^=== .*: at (end|shutdown)'; else header="^=== .*: before key $2 "; fi
  awk -v h="$header" '
    $0 ~ /^===/ { on = ($0 ~ h); if (on) { n = 0; delete rows } ; next }
    on && /^[0-2][0-9] \|/ && n < 25 { rows[++n] = $0 }
    END { for (i = 1; i <= n; i++) print rows[i] }' "$1" | tail -25
}

# ---------------------------------------------------------------------------
# A real terminal: tmux at 80x25

# e2e_tmux_start COMMAND...: a fresh session (killing any earlier one) that runs
# COMMAND with LANG=C.UTF-8; the pane stays when the command ends.
e2e_tmux_start() {
  e2e_tmux_stop
  tmux -L "$E2E_SOCKET" -f /dev/null new-session -d -x 80 -y 25 -s e2e \
    "env LANG=C.UTF-8 LC_ALL=C.UTF-8 $(printf '%q ' "$@"); sleep 600" || {
    e2e_fail "tmux does not start"
    return 1
  }
  tmux -L "$E2E_SOCKET" set -g escape-time 0 >/dev/null
  tmux -L "$E2E_SOCKET" set -g status off >/dev/null
}

# The launcher in tmux, for PROGRAM of C:\RAV (default: as the demo starts).
e2e_tmux_launch() {
  e2e_tmux_start "$E2E_LAUNCH" "$E2E_DRIVES" 'C:\RAV' "$@"
}

e2e_tmux() { tmux -L "$E2E_SOCKET" "$@"; }  # any tmux command, on the suite's server
e2e_screen() { e2e_tmux capture-pane -p -t e2e "$@"; }
e2e_keys() { e2e_tmux send-keys -t e2e "$@"; }
e2e_flag() { e2e_tmux display -p -t e2e "#{$1}"; }  # a pane's flag: alternate_on, cursor_flag...

# Row R (1 to 25) of the screen (tmux counts them from 0).
e2e_row() { e2e_screen -S "$(($1 - 1))" -E "$(($1 - 1))"; }

# The text from row R, column C on (LEN characters, default 1), counted in
# characters: right for the columns in front of any double-width character.
e2e_cell() {
  local row
  row="$(e2e_row "$1")"
  printf '%s' "${row:$(($2 - 1)):${3:-1}}"
}

# e2e_wait_for TEXT [ROW]: waits until TEXT shows (on row ROW when given);
# fails, showing the screen, after E2E_WAIT seconds.
e2e_wait_for() {
  local text="$1" row="${2:-}" deadline=$((SECONDS + E2E_WAIT)) screen
  while :; do
    if [[ -n "$row" ]]; then screen="$(e2e_row "$row")"; else screen="$(e2e_screen)"; fi
    [[ "$screen" == *"$text"* ]] && return 0
    if ((SECONDS >= deadline)); then
      e2e_fail "waited ${E2E_WAIT}s for [$text]${row:+ on row $row}; the screen:"
      e2e_screen | sed 's/^/    |/' >&2
      return 1
    fi
    e2e_nap 0.05
  done
}

# e2e_wait_cell ROW COL TEXT: waits until TEXT stands at ROW, COL (counted
# as e2e_cell counts). Box edges fill blank cells in the terminal, so texts
# with blanks are best checked this way, piece by piece.
e2e_wait_cell() {
  local deadline=$((SECONDS + E2E_WAIT))
  while [[ "$(e2e_cell "$1" "$2" "${#3}")" != "$3" ]]; do
    if ((SECONDS >= deadline)); then
      e2e_fail "waited ${E2E_WAIT}s for [$3] at row $1, column $2; row $1: [$(e2e_row "$1")]"
      return 1
    fi
    e2e_nap 0.05
  done
}

# e2e_wait_path PATH: waits until the chooser's path row (row 4, from column
# 21) shows exactly PATH.
e2e_wait_path() {
  local path="$1" deadline=$((SECONDS + E2E_WAIT)) row after
  while :; do
    row="$(e2e_row 4)"
    after="${row:$((20 + ${#path})):1}"
    if [[ "${row:20:${#path}}" == "$path" && ! "$after" =~ [A-Za-z0-9\\] ]]; then return 0; fi
    if ((SECONDS >= deadline)); then
      e2e_fail "waited ${E2E_WAIT}s for the path [$path]; row 4: [$row]"
      return 1
    fi
    e2e_nap 0.05
  done
}

# e2e_chooser_on_a FILE: from the importer's opening screen to the chooser
# on drive A:, with FILE (the first entry of A:\) highlighted.
e2e_chooser_on_a() {
  e2e_wait_for "ＪＡバンクのダウンロードファイルのインポート" 1 || return
  e2e_keys F10
  e2e_wait_for "- A -" 6 || return
  e2e_keys Down Enter
  e2e_wait_for "$1" 5
}

# Waits until the text of the screen stays the same for a moment (after keys
# whose effect is that nothing changes).
e2e_settle() {
  local before after
  before="$(e2e_screen)"
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    e2e_nap 0.1
    after="$(e2e_screen)"
    [[ "$after" == "$before" ]] && return 0
    before="$after"
  done
}

# ---------------------------------------------------------------------------
# Running cases

# e2e_case NAME FUNCTION: runs one case in a subshell of its own (so that
# a failing command cannot end the suite), in a fresh directory $CASE_DIR.
e2e_case() {
  local name="$1" fn="$2" status
  echo "--- $name"
  (
    CASE_DIR="$E2E_TMP/$name"
    mkdir -p "$CASE_DIR"
    chmod 755 "$CASE_DIR"
    E2E_CASE_FAILED=0
    "$fn"
    e2e_tmux_stop
    exit "$E2E_CASE_FAILED"
  )
  status=$?
  if ((status == 77)); then
    echo "--- $name: skipped"
    E2E_SKIPPED=$((E2E_SKIPPED + 1))
  elif ((status != 0)); then
    echo "--- $name: FAILED"
    E2E_FAILED=1
  else
    echo "--- $name: ok"
  fi
}

e2e_finish() {
  local skipped=""
  ((E2E_SKIPPED == 0)) || skipped=", $E2E_SKIPPED skipped (the reasons above)"
  if ((E2E_FAILED)); then
    echo "some cases failed$skipped"
    exit 1
  fi
  echo "all cases passed$skipped"
}
