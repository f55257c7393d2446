#!/usr/bin/env bash
# Nothing outside the drives, in a real terminal (tmux, 80x25): the way to a
# download or to the data file is swapped while the importer shows it, and
# the importer refuses with its words; nothing outside is read or changed,
# and a FIFO in the download's place never holds it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# From the opening screen to the chooser at A:\.
to_chooser() {
  e2e_wait_for "ＪＡバンクのダウンロードファイルのインポート" 1 || return
  e2e_keys F10
  e2e_wait_for "- A -" 6 || return
  e2e_keys Down Enter
  e2e_wait_path "A:\\" || return
}

# The directories made stand still for longer than a reading of one is kept
# after (2 s), so that the importer keeps what it lists, as it does for
# directories that stood a while.
settled() { sleep 3; }

# In the chooser (entries from row 5): Enter on NAME.
take() {  # NAME
  local row k
  e2e_wait_for "$1" || return
  row="$(e2e_screen | grep -n -- "$1" | head -1 | cut -d: -f1)"
  for ((k = 5; k < row; k++)); do e2e_keys Down; done
  e2e_keys Enter
}

# A:\DL leads through the hop A:\HOPS\H1 to A:\IN\REAL, which holds the
# download JA0401.API (3 lines); OUTSIDE, beside the drives, holds one of 9.
way_to_download() {
  e2e_install "$CASE_DIR"
  mkdir -p "$CASE_DIR/A/IN/REAL" "$CASE_DIR/A/IN/PIPES" "$CASE_DIR/A/HOPS" "$CASE_DIR/OUTSIDE"
  e2e_api "$CASE_DIR/A/IN/REAL/JA0401.API" 3
  e2e_api "$CASE_DIR/OUTSIDE/JA0401.API" 9
  mkfifo "$CASE_DIR/A/IN/PIPES/JA0401.API"
  ln -s ../IN/REAL "$CASE_DIR/A/HOPS/H1"
  ln -s HOPS/H1 "$CASE_DIR/A/DL"
  settled
  e2e_tmux_launch STMTIMP.EXE
  to_chooser || return
  take "DL" || return
  e2e_wait_path "A:\\DL" || return
  e2e_wait_for "JA0401.API" || return
}

# Enter on the download after its hop was re-pointed to TARGET: the review
# never comes, the importer says WORDS and still answers.
refused_after_repoint() {  # TARGET WORDS [WORDS-BACK]
  rm "$CASE_DIR/A/HOPS/H1"
  ln -s "$1" "$CASE_DIR/A/HOPS/H1"
  take "JA0401.API" || return
  e2e_wait_for "$2" || {
    e2e_screen >&2
    return 1
  }
  e2e_expect_eq "lines of the file outside shown" "" "$(e2e_screen | grep -c 'ﾃｽﾄ9' | grep -v '^0$')"
  # Back to the chooser, which lists the way as it is now: a directory that
  # is not there any more waits for a key with nothing shown (the scan's
  # look-up failed), then the chooser says so.
  e2e_keys F1
  if [[ -n "${3:-}" ]]; then
    e2e_settle
    e2e_keys Enter
  fi
  e2e_wait_for "ＪＡバンクデータファイル検索" || e2e_fail "the importer no longer answers"
  if [[ -n "${3:-}" ]]; then
    e2e_wait_for "$3" || return
  fi
}

hop_repointed_out() {
  way_to_download || return
  # The directory is not there for DOS.
  refused_after_repoint "$CASE_DIR/OUTSIDE" "パスが見つかりません" "76 パスが見つかりません"
}

hop_repointed_to_a_fifo() {
  way_to_download || return
  # The name stands for no file DOS sees now.
  refused_after_repoint ../IN/PIPES "選んだファイルは一覧の後に変わりました"
}

# C:\RAV\DATA is a link inside C: to C:\BOOKS; after the opening screen,
# C:\BOOKS is swapped for a link out, to a copy of the data file.
data_directory_swapped_out() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/JA0401.API" 3
  mv "$CASE_DIR/C/RAV/DATA" "$CASE_DIR/C/BOOKS"
  ln -s ../BOOKS "$CASE_DIR/C/RAV/DATA"
  mkdir -p "$CASE_DIR/OUTSIDE"
  cp "$CASE_DIR/C/BOOKS/TOU.DAT" "$CASE_DIR/OUTSIDE/TOU.DAT"
  local outside
  outside="$(sha256sum <"$CASE_DIR/OUTSIDE/TOU.DAT")"
  e2e_rows "$CASE_DIR/C/BOOKS/TOU.DAT" >"$CASE_DIR/rows.before"
  settled
  e2e_tmux_launch STMTIMP.EXE
  to_chooser || return
  mv "$CASE_DIR/C/BOOKS" "$CASE_DIR/C/OLD"
  ln -s "$CASE_DIR/OUTSIDE" "$CASE_DIR/C/BOOKS"
  take "JA0401.API" || return
  e2e_wait_for "ＪＡバンクデータの表示" 1 || return
  e2e_keys Space Space Space
  e2e_wait_cell 6 11 "*" || return
  e2e_keys F10
  e2e_wait_for "実行－Ｙ　中止－ＥＳＣ" 24 || return
  e2e_keys y
  # The data directory is not there for DOS any more.
  e2e_wait_for "パスが見つかりません" || return
  [[ "$(e2e_screen)" != *"インポートされました"* ]] || e2e_fail "said it imported"
  e2e_expect_eq "the data file outside" "$outside" "$(sha256sum <"$CASE_DIR/OUTSIDE/TOU.DAT")"
  e2e_expect_eq "a journal outside" "" "$(ls "$CASE_DIR/OUTSIDE" | grep -v '^TOU.DAT$')"
  e2e_expect_rows_unchanged "$CASE_DIR/C/OLD/TOU.DAT" "$CASE_DIR/rows.before"
}

# RAV.DER naming Z:\, the programs' drive, which rav maps read-only: the
# import is refused, whatever the host allows (the directory here is
# writable), and Z:\TOU.DAT stays as it was.
data_file_on_the_read_only_drive() {
  e2e_install "$CASE_DIR"
  mkdir -p "$CASE_DIR/Z"
  cp "$E2E_DATA" "$CASE_DIR/Z/TOU.DAT"
  printf 'Z:\\\r\n1\r\n' >"$CASE_DIR/C/RAV/RAV.DER"
  E2E_DRIVES+=";Z:ro=$CASE_DIR/Z"
  local before
  before="$(sha256sum <"$CASE_DIR/Z/TOU.DAT")"
  e2e_tmux_launch STMTIMP.EXE
  # The opening screen opens the data file to write to it: refused there.
  e2e_wait_for "70 書込み禁止か、読めません" || return
  e2e_keys Escape
  e2e_settle
  e2e_expect_eq "Z:\\TOU.DAT" "$before" "$(sha256sum <"$CASE_DIR/Z/TOU.DAT")"
  e2e_expect_eq "files on Z:" "TOU.DAT" "$(ls "$CASE_DIR/Z")"
}

e2e_case data_file_on_the_read_only_drive data_file_on_the_read_only_drive
e2e_case hop_repointed_out hop_repointed_out
e2e_case hop_repointed_to_a_fifo hop_repointed_to_a_fifo
e2e_case data_directory_swapped_out data_directory_swapped_out
e2e_finish
