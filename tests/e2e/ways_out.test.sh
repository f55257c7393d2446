#!/usr/bin/env bash
# No dead ends, plain words, in a real terminal (tmux at 80x25): every report
# says in words what its number means, stands where it hides nothing and
# scrolls nothing, and every screen that repeats a report has a way out.
# What the programs show reaches the terminal even when no key is read.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# PROGRAM of C:\RAV in tmux, run as an unprivileged user when the suite
# runs as root (root ignores permission bits; an ordinary user is one).
tmux_launch_unprivileged() {
  e2e_tmux_start "${E2E_AS_NOBODY[@]}" "$E2E_LAUNCH" "$E2E_DRIVES" 'C:\RAV' "$1"
}

# tmux at 80x25 running COMMAND once the pane's output is piped into
# $CASE_DIR/bytes, so that every byte the programs send is kept.
tmux_start_piped() {
  local go="$CASE_DIR/go"
  rm -f "$go" "$CASE_DIR/bytes"
  e2e_tmux_start bash -c 'until [[ -e "$0" ]]; do sleep 0.02; done; exec "$@"' "$go" "$@" || return
  e2e_tmux pipe-pane -t e2e -o "cat >>'$CASE_DIR/bytes'"
  touch "$go"
}

# The terminal's bytes hold TEXT (UTF-8) somewhere.
expect_sent() {
  grep -qF -- "$1" "$CASE_DIR/bytes" || e2e_fail "never sent to the terminal: [$1]"
}

# STARTCHK with no leftover index reads no key at all: its banner, its path
# line and its launch message still reach the terminal before it chains on.
startchk_sends_its_screens() {
  e2e_install "$CASE_DIR"
  tmux_start_piped "$E2E_LAUNCH" "$E2E_DRIVES" 'C:\RAV' RAV.EXE
  e2e_wait_for "メインメニュー" || return
  expect_sent "Ver05-4/1"
  expect_sent "データファイルのチェック中"
  expect_sent "TOU.DATのパス"
  expect_sent "の起動"
  e2e_keys q
}

# A read-only data directory: STARTCHK cannot drop the leftover index and
# says so, and ESC there starts the main program, whose menu appears.
startchk_read_only_escapes() {
  e2e_install "$CASE_DIR" --leftover TUKIDX
  chmod 666 "$E2E_DATA"
  chmod 555 "$CASE_DIR/C/RAV/DATA"
  tmux_launch_unprivileged RAV.EXE
  e2e_wait_for "ファイル、ディスクが書込み禁止です　ESC=修復せずに起動" 18 || return
  e2e_keys x
  e2e_settle
  e2e_wait_for "書込み禁止" 18 || return  # any other key retries
  e2e_keys Escape
  e2e_wait_for "メインメニュー" || return
  e2e_keys q
  chmod 755 "$CASE_DIR/C/RAV/DATA"
  "$E2E_TOUDAT" indexes "$E2E_DATA" | grep -q TUKIDX || e2e_fail "the index went although read-only"
}

# Another program holds TOU.DAT: the opening screen's report comes with its
# words on a row of its own; the yellow title keeps its colours alone.
opening_locked() {
  e2e_install "$CASE_DIR"
  e2e_hold_lock EXCLUSIVE
  e2e_tmux_launch STMTIMP.EXE
  # The number at the cursor, which the walk left behind the row-12 title, in
  # the title's colours; its words and the way out behind it.
  e2e_wait_for " 経済貯金の最後の入力データ情報 75 ほかのプログラムが使用中です　ESC=中止" 12 || return
  local coloured
  coloured="$(e2e_screen -e | sed -n 12p)"
  [[ "$coloured" =~ 情報(.*)\ 75 ]] || e2e_fail "row 12: [$coloured]"
  [[ "${BASH_REMATCH[1]}" != *$'\e['* ]] ||
    e2e_fail "the number is not in the title's colours: [${BASH_REMATCH[1]}]"
  e2e_expect_eq "row 21" "" "$(e2e_row 21 | tr -d ' ')"
  e2e_keys Escape
  e2e_wait_for "前のプログラムの戻りコード 2" || true
  e2e_keys q
  e2e_release_lock
}

# A download file the user may not read: the import step's report comes
# again at every key, on row 21, and row 25 stays the key bar; F1 there goes
# back to the chooser, ESC there to the main program.
import_step_read_error() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/SECRET.API" 3
  chmod 000 "$CASE_DIR/A/SECRET.API"
  chmod 777 "$CASE_DIR/C/RAV/DATA"
  chmod 666 "$E2E_DATA"
  tmux_launch_unprivileged STMTIMP.EXE
  e2e_chooser_on_a SECRET.API || return
  e2e_keys Enter
  local i
  for i in 1 2 3; do
    e2e_wait_for "70 書込み禁止か、読めません　ESC=中止　F1=戻る" 21 || return
    [[ "$(e2e_row 25)" == "＜次=f.10＞"* ]] || e2e_fail "repeat $i: row 25 is [$(e2e_row 25)]"
    [[ "$(e2e_row 1)" == *"ＪＡバンクデータの表示"* || "$(e2e_row 1)" != *[![:space:]]* ]] ||
      e2e_fail "repeat $i: the screen scrolled, row 1 is [$(e2e_row 1)]"
    e2e_keys x
    e2e_settle
  done
  e2e_wait_for "F1=戻る" 21 || return
  e2e_keys C-p  # F1
  e2e_wait_for "ＪＡバンクデータファイル検索" 1 || return
  e2e_keys Escape
  e2e_wait_for "前のプログラムの戻りコード 2" || return
  e2e_keys q
}

# A download file of 256 MiB (three statement lines, then zero bytes: a
# sparse file, made at once): while it is read, a line says so with the bytes
# read; it goes when the review shows the lines. The line shows after half a
# second of reading; the importer takes about two seconds over this file
# (about seven milliseconds of processor time a MiB), so the line stands long
# enough to be seen even on a machine several times as fast.
large_download_shows_progress() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/BIG.API" 3
  truncate -s 256M "$CASE_DIR/A/BIG.API"
  e2e_tmux_launch STMTIMP.EXE
  e2e_chooser_on_a BIG.API || return
  e2e_keys Enter
  E2E_WAIT=30 e2e_wait_for "ファイルを読込み中" 22 || return
  [[ "$(e2e_row 22)" =~ ファイルを読込み中\ [0-9,]+\ バイト ]] || e2e_fail "row 22: [$(e2e_row 22)]"
  E2E_WAIT=60 e2e_wait_for "ﾃｽﾄ3" 6 || return
  e2e_settle
  [[ "$(e2e_row 22)" != *"読込み中"* ]] || e2e_fail "the progress line stays: [$(e2e_row 22)]"
  e2e_keys Escape
  e2e_wait_for "前のプログラムの戻りコード 2" || return
  e2e_keys q
}

# A directory the user may not read: entering it says why it lists nothing,
# and ".." and the drives are still there to leave by.
unreadable_directory() {
  e2e_install "$CASE_DIR"
  mkdir "$CASE_DIR/A/LOCKED"
  chmod 000 "$CASE_DIR/A/LOCKED"
  chmod 777 "$CASE_DIR/C/RAV/DATA"
  chmod 666 "$E2E_DATA"
  tmux_launch_unprivileged STMTIMP.EXE
  e2e_chooser_on_a LOCKED || return
  e2e_keys Enter
  # The scan waits for a key after the fault, with nothing shown.
  e2e_settle
  e2e_expect_eq "the scan's wait" "" "$(e2e_screen | tr -d ' \n')"
  e2e_keys x
  e2e_wait_path "A:\\LOCKED" || return
  e2e_wait_for "..             <dir>" 5 || return
  e2e_wait_for "70 書込み禁止か、読めません" 21 || return
  e2e_keys Enter
  e2e_wait_path "A:\\" || return
  e2e_wait_for "LOCKED" 5 || return
  e2e_keys Escape
  e2e_wait_for "前のプログラムの戻りコード 2" || return
  e2e_keys q
  chmod 755 "$CASE_DIR/A/LOCKED"
}

e2e_case large_download_shows_progress large_download_shows_progress
e2e_case unreadable_directory unreadable_directory
e2e_case startchk_sends_its_screens startchk_sends_its_screens
e2e_case startchk_read_only_escapes startchk_read_only_escapes
e2e_case opening_locked opening_locked
e2e_case import_step_read_error import_step_read_error
e2e_finish
