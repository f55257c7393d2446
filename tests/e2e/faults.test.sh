#!/usr/bin/env bash
# Faults of the disk and the data file, met by the programs as a user meets
# them: each gives its message, lets the user leave to the main program, and
# leaves TOU.DAT as it was. Cases where permission bits matter run as an
# unprivileged user (root ignores them).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Keys that take the importer from its start to the review of A:\BIG.API.
TO_REVIEW='F10 DOWN ENTER ENTER'

# A copy of the data file's bytes and of its rows, to compare with afterwards.
snapshot() {
  cp "$E2E_DATA" "$CASE_DIR/TOU.DAT.before"
  e2e_rows "$E2E_DATA" >"$CASE_DIR/rows.before" 2>/dev/null || true
}
expect_bytes_unchanged() {
  cmp -s "$E2E_DATA" "$CASE_DIR/TOU.DAT.before" || e2e_fail "TOU.DAT changed"
  [[ ! -e "$E2E_DATA-journal" ]] || e2e_fail "a journal is left beside TOU.DAT"
}

# The dump shows TEXT on the screen before key N, and the main program was
# started after it (the user got out).
expect_shown_then_left() {  # DUMP N TEXT
  local screen
  screen="$(e2e_dump_screen "$1" "$2")"
  [[ "$screen" == *"$3"* ]] || {
    e2e_fail "before key $2 the screen lacks [$3]:"
    sed 's/^/    /' <<<"$screen" >&2
    cat "$1.err" >&2
  }
  grep -q '^=== RAV.EXE' "$1" || e2e_fail "the main program was not started afterwards"
}

# The number of the importer's last key, when that was ESC.
last_esc() {
  grep -o '^=== STMTIMP.EXE: before key [0-9]* (ESC)' "$1" | tail -1 | grep -o '[0-9][0-9]*' || echo 0
}

# A world-writable place for the dumps of runs as another user.
out_dir() {
  mkdir -p "$CASE_DIR/out"
  chmod 777 "$CASE_DIR/out"
  echo "$CASE_DIR/out"
}

# ---------------------------------------------------------------------------

# The disk fills up during the write. Two ways: a file-size limit on the
# importer makes every write that grows TOU.DAT fail (an I/O error to SQLite),
# and a data directory on a small tmpfs runs out of space (a full disk). The
# store reports both as 61, the handler shows the number; ESC at its key
# leaves.
import_until_full() {  # COMMAND-IN-FRONT...
  e2e_api "$CASE_DIR/A/BIG.API" 120
  snapshot
  e2e_tmux_start "$@" "$E2E_LAUNCH" "$E2E_DRIVES" 'C:\RAV' STMTIMP.EXE
  e2e_chooser_on_a BIG.API || return
  e2e_keys Enter
  e2e_wait_for "ﾃｽﾄ15" 18 || return
  local i
  for ((i = 0; i < 12; i++)); do e2e_keys -l "          "; done
  e2e_wait_for "*120" 18 || return
  e2e_keys F10
  e2e_wait_for "実行－Ｙ" 24 || return
  e2e_keys y
  e2e_wait_for " 61" 24 || return
  e2e_keys Escape
  e2e_wait_for "メインメニュー" || return
  e2e_keys q
  e2e_settle
  expect_bytes_unchanged
  "$E2E_TOUDAT" check "$E2E_DATA" >/dev/null || e2e_fail "toudat check"
}

file_size_limit() {
  e2e_install "$CASE_DIR"
  import_until_full prlimit --fsize="$(stat -c %s "$E2E_DATA")"
}

disk_full() {
  e2e_install "$CASE_DIR"
  local data="$CASE_DIR/C/RAV/DATA"
  ((EUID == 0)) || e2e_skip "mounting the small tmpfs needs root"
  mv "$E2E_DATA" "$CASE_DIR/TOU.DAT.made"
  # Room for the data file and a little more, not for 120 more rows.
  mount -t tmpfs -o size=20k,mode=755 rav-e2e "$data" 2>/dev/null ||
    e2e_skip "no tmpfs can be mounted here"
  trap 'umount "$CASE_DIR/C/RAV/DATA"' EXIT
  cp "$CASE_DIR/TOU.DAT.made" "$E2E_DATA"
  import_until_full env
}

# A data directory the user may not write (the rollback journal lives there)
# and a data file the user may not write: 70 when the table is opened.
read_only() {
  local what="$1"
  e2e_install "$CASE_DIR"
  snapshot
  local data="$CASE_DIR/C/RAV/DATA" out
  out="$(out_dir)"
  if [[ "$what" == directory ]]; then
    chmod 666 "$E2E_DATA"
    chmod 555 "$data"
  else
    chmod 444 "$E2E_DATA"
    chmod 777 "$data"
  fi
  e2e_headless "$out/dump" "ESC" STMTIMP.EXE "${E2E_AS_NOBODY[@]}"
  expect_shown_then_left "$out/dump" 1 " 70 "
  chmod 755 "$data"
  expect_bytes_unchanged
}
read_only_directory() { read_only directory; }
read_only_file() { read_only file; }

# TOU.DAT damaged: cut to half its length, zeroed, replaced by a text file,
# emptied. The importer shows the store's number (88 not a database or
# damaged; 82 when an empty file has no table GENKIN) and lets the user go;
# the start-up check shows its message for 88. Nothing is written.
damaged() {
  local how="$1" number="$2"
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/BIG.API" 3
  # Enough rows for several pages, so that a cut loses some of them.
  local k
  {
    echo $'NO\tTUK\tHIN\tTEK\tBUM\tKAM\tKAN\tNYU\tSYU\tBIK\tGAM'
    for ((k = 10; k < 400; k++)); do
      printf '%d\t5\t%d\t行%d\t1\t101\t普通貯金\t%d\t0\t\t経済出納簿\n' $k $((k % 28 + 1)) $k $k
    done
  } >"$CASE_DIR/more.tsv"
  "$E2E_TOUDAT" load "$E2E_DATA" "$CASE_DIR/more.tsv" >/dev/null || e2e_fail "toudat load"
  local size
  size=$(stat -c %s "$E2E_DATA")
  case "$how" in
    truncated) truncate -s $((size / 2)) "$E2E_DATA" ;;
    zeroed) head -c "$size" /dev/zero >"$E2E_DATA" ;;
    other) cp "$CASE_DIR/A/BIG.API" "$E2E_DATA" ;;
    empty) : >"$E2E_DATA" ;;
  esac
  snapshot
  # Straight to the import: the opening screen reads the file first. The
  # importer ends on ESC at the key of its error report.
  e2e_headless "$CASE_DIR/dump" "$TO_REVIEW SPACE F10 y ESC" STMTIMP.EXE
  expect_shown_then_left "$CASE_DIR/dump" "$(last_esc "$CASE_DIR/dump")" " $number "
  expect_bytes_unchanged
  if [[ "$number" == 88 && -e "$CASE_DIR/C/RAV/STARTCHK.EXE" ]]; then
    # The start-up check, started before the main program, says so too.
    e2e_headless "$CASE_DIR/dump2" "ENTER" RAV.EXE
    [[ "$(e2e_dump_screen "$CASE_DIR/dump2" 1)" == *"データファイルに問題があります。ＲＡＶメインで修復措置をして下さい"* ]] ||
      e2e_fail "STARTCHK: no 88 message: $(e2e_dump_screen "$CASE_DIR/dump2" 1 | sed -n 16,19p)"
    expect_bytes_unchanged
  fi
}
damaged_truncated() { damaged truncated 88; }
damaged_zeroed() { damaged zeroed 88; }
damaged_other_file() { damaged other 88; }
damaged_empty() { damaged empty 82; }

# Another program holds TOU.DAT: with an exclusive lock (it is writing its
# pages) the opening screen cannot read it; with a write lock (it is in a
# transaction) the opening screen reads, and the importer's write waits 2 s
# and gives up. Either way 75, and the user goes; nothing is written. Once the
# other program lets go, the import works.
locked() {
  local mode="$1" keys
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/BIG.API" 3
  snapshot
  e2e_hold_lock "$mode"
  if [[ "$mode" == EXCLUSIVE ]]; then
    keys="ESC"
  else
    keys="$TO_REVIEW SPACE SPACE SPACE F10 y ESC"
  fi
  e2e_headless "$CASE_DIR/dump" "$keys" STMTIMP.EXE
  expect_shown_then_left "$CASE_DIR/dump" "$(last_esc "$CASE_DIR/dump")" " 75 "
  e2e_release_lock
  expect_bytes_unchanged
  # Free again: the same import goes through.
  e2e_headless "$CASE_DIR/dump3" "$TO_REVIEW SPACE SPACE SPACE F10 y ENTER" STMTIMP.EXE
  e2e_expect_eq "rows after the import" 6 "$(e2e_row_count "$E2E_DATA")"
}
locked_exclusive() { locked EXCLUSIVE; }
locked_for_writing() { locked IMMEDIATE; }

# The chosen download file is deleted while the chooser shows it: Enter opens
# nothing and says that the file listed is not there any more; the key after
# that brings the chooser back, listing the directory afresh, and ESC leaves.
download_file_deleted() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/JA0401.API" 3
  snapshot
  e2e_tmux_launch STMTIMP.EXE
  e2e_chooser_on_a JA0401.API || return
  rm "$CASE_DIR/A/JA0401.API"
  e2e_keys Enter
  e2e_wait_for "選んだファイルは一覧の後に変わりました。選び直して下さい" 20 || return
  e2e_keys Enter
  e2e_wait_for "ＪＡバンクデータファイル検索" 1 || return
  e2e_wait_path "A:\\" || return
  e2e_settle
  [[ "$(e2e_screen)" != *"JA0401.API"* ]] || e2e_fail "the file is still listed"
  e2e_keys Escape
  e2e_wait_for "前のプログラムの戻りコード 2" || return
  e2e_keys q
  e2e_settle
  expect_bytes_unchanged
}

# A drive's directory disappears while the chooser shows that drive: the
# drive is still a drive (as a floppy drive without its disk); choosing it
# shows it with the reason it lists nothing, and the other drives, so that the
# user can go elsewhere; ESC leaves.
drive_directory_removed() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/B/JA0301.API" 3
  snapshot
  e2e_tmux_launch STMTIMP.EXE
  e2e_wait_for "ＪＡバンクのダウンロードファイルのインポート" 1 || return
  e2e_keys F10
  e2e_wait_for "- B -" 7 || return
  e2e_keys Down Down Enter
  e2e_wait_path "B:\\" || return
  e2e_wait_for "JA0301.API" 5 || return
  rm -rf "$CASE_DIR/B"
  # Enter on the drive entry of B: (slot 3: the file, A, B).
  e2e_keys Down Down Enter
  e2e_wait_for "71 ドライブが準備されていません" 21 || return
  e2e_wait_path "B:\\" || return
  e2e_wait_for "- C -" 7 || return
  # On to C:, which is there, in the directory it was left in.
  e2e_keys Down Down Enter
  e2e_wait_path "C:\\RAV\\DATA" || return
  e2e_keys Escape
  e2e_wait_for "前のプログラムの戻りコード 2" || return
  e2e_keys q
  e2e_settle
  expect_bytes_unchanged
}

e2e_case file_size_limit file_size_limit
e2e_case disk_full disk_full
e2e_case read_only_directory read_only_directory
e2e_case read_only_file read_only_file
e2e_case damaged_truncated damaged_truncated
e2e_case damaged_zeroed damaged_zeroed
e2e_case damaged_other_file damaged_other_file
e2e_case damaged_empty damaged_empty
e2e_case locked_exclusive locked_exclusive
e2e_case locked_for_writing locked_for_writing
e2e_case download_file_deleted download_file_deleted
e2e_case drive_directory_removed drive_directory_removed
e2e_finish
