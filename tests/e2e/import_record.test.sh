#!/usr/bin/env bash
# The record of imports in its own file beside TOU.DAT (TORIKOMI.DAT): the
# importer writes rows and record together and TOU.DAT keeps GENKIN alone;
# toudat lists and undoes through the record file and moves the table of
# the previous version out of TOU.DAT; a record file that cannot be read
# never stops an import; a second session on the same file writes nothing.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Keys of a whole import headless: from the opening screen to drive A:,
# the entry ENTRY (1 = the first), COUNT lines marked, Y, the last key.
import_keys() {  # ENTRY COUNT
  local keys='F10 DOWN ENTER' k
  for ((k = 1; k < $1; k++)); do keys+=' DOWN'; done
  keys+=' ENTER "'
  for ((k = 0; k < $2; k++)); do keys+=' '; done
  printf '%s" F10 y ENTER' "$keys"
}

record() { printf '%s/TORIKOMI.DAT' "$(dirname "$E2E_DATA")"; }
imports() { "$E2E_TOUDAT" imports "$E2E_DATA" | tail -n +2; }
tables() { sqlite3 "$1" .tables | xargs; }

imports_and_an_undo() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/FIVE.API" 5
  e2e_api "$CASE_DIR/A/SIX.API" 6 出金
  e2e_headless "$CASE_DIR/one" "$(import_keys 1 5)" STMTIMP.EXE
  e2e_headless "$CASE_DIR/two" "$(import_keys 2 6)" STMTIMP.EXE
  e2e_expect_eq "rows after two imports" 14 "$(e2e_row_count "$E2E_DATA")"
  e2e_expect_eq "imports recorded" "1 5 4 8
2 6 9 14" "$(imports | cut -f1,3-5 | tr '\t' ' ')"
  local out
  out="$("$E2E_TOUDAT" undo-import "$E2E_DATA" 2>&1)" || e2e_fail "toudat undo-import: $out"
  e2e_expect_eq "rows after the undo" 8 "$(e2e_row_count "$E2E_DATA")"
  e2e_expect_eq "sqlite3 TOU.DAT .tables" GENKIN "$(tables "$E2E_DATA")"
  e2e_expect_eq "sqlite3 TORIKOMI.DAT .tables" TORIKOMI "$(tables "$(record)")"
  e2e_expect_eq "imports in the record file" 2 "$(sqlite3 "$(record)" 'SELECT count(*) FROM TORIKOMI')"
  e2e_expect_eq "the second undone" "1 2" \
    "$(sqlite3 "$(record)" 'SELECT group_concat(ID, " ") FROM TORIKOMI WHERE TOK IS NOT NULL OR ID = 1')"
  e2e_expect_eq "the record file's mode" 600 "$(stat -c %a "$(record)")"
  e2e_expect_eq "the files of the data directory" "TORIKOMI.DAT TOU.DAT" \
    "$(find "$(dirname "$E2E_DATA")" -mindepth 1 -printf '%f\n' | sort | xargs)"
  "$E2E_TOUDAT" check "$E2E_DATA" >/dev/null || e2e_fail "toudat check after imports and an undo"
}

# The command line of undo-import: a wrong one changes nothing (status 2),
# and nothing undone is status 1.
undo_import_command_line() {
  e2e_install "$CASE_DIR"
  local status
  "$E2E_TOUDAT" undo-import "$E2E_DATA" >/dev/null 2>&1
  e2e_expect_eq "status with no record file" 1 "$?"
  e2e_expect_eq "no record file made by it" "" "$(ls "$(record)" 2>/dev/null)"
  e2e_api "$CASE_DIR/A/FIVE.API" 5
  e2e_api "$CASE_DIR/A/SIX.API" 6
  e2e_api "$CASE_DIR/A/TEN.API" 10
  e2e_headless "$CASE_DIR/one" "$(import_keys 1 5)" STMTIMP.EXE
  e2e_headless "$CASE_DIR/two" "$(import_keys 2 6)" STMTIMP.EXE
  e2e_headless "$CASE_DIR/three" "$(import_keys 3 1)" STMTIMP.EXE
  e2e_rows "$E2E_DATA" >"$CASE_DIR/before"
  e2e_expect_eq "three imports" 3 "$(imports | wc -l)"
  # Each case: the status, then the arguments after FILE, separated by ";".
  local line status args
  while IFS= read -r line; do
    status="${line%%|*}"
    IFS=';' read -ra args <<<"${line#*|}"
    "$E2E_TOUDAT" undo-import "$E2E_DATA" "${args[@]}" >/dev/null 2>&1
    e2e_expect_eq "status of undo-import FILE [${line#*|}]" "$status" "$?"
    e2e_expect_rows_unchanged "$E2E_DATA" "$CASE_DIR/before"
  done <<'CASES'
2|3x
2|1;extra
2|3;3
2|0
2|-1
2|+1
2| 1
2|1 
2|0x1
2|99999999999999999999
1|4
CASES
  e2e_expect_eq "nothing marked undone" "" "$(imports | cut -f6 | tr -d '\n')"
  # Import 3 undone; again is status 1 with the reason.
  "$E2E_TOUDAT" undo-import "$E2E_DATA" 3 >/dev/null || e2e_fail "undo-import FILE 3"
  e2e_expect_eq "rows after undoing 3" 14 "$(e2e_row_count "$E2E_DATA")"
  local out
  out="$("$E2E_TOUDAT" undo-import "$E2E_DATA" 3 2>&1)"
  e2e_expect_eq "status of undoing 3 twice" 1 "$?"
  [[ "$out" == "toudat: import 3 of "*"was undone on "*"already; nothing changed" ]] ||
    e2e_fail "undoing twice said [$out]"
}

# The previous version kept the record as table TORIKOMI in TOU.DAT: toudat
# check names it, toudat move-imports moves it into the record file (its
# imports first, those made since numbered on), and undo works from there.
the_old_table_moved_out() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/FIVE.API" 5
  e2e_api "$CASE_DIR/A/SIX.API" 6
  e2e_headless "$CASE_DIR/one" "$(import_keys 1 5)" STMTIMP.EXE
  # As the previous version left it: the table inside TOU.DAT, no record file.
  sqlite3 "$E2E_DATA" "ATTACH '$(record)' AS r; CREATE TABLE TORIKOMI AS SELECT * FROM r.TORIKOMI" ||
    e2e_fail "the old table made"
  rm "$(record)"
  local out
  out="$("$E2E_TOUDAT" check "$E2E_DATA")"
  e2e_expect_eq "status of the check" 0 "$?"
  [[ "$out" == *"note: it holds the importer's record of imports (table TORIKOMI) of the previous version"*"toudat move-imports $E2E_DATA"* ]] ||
    e2e_fail "the check said [$out]"
  # An import before the move: into a new record file.
  e2e_headless "$CASE_DIR/two" "$(import_keys 2 6)" STMTIMP.EXE
  e2e_expect_eq "tables of TOU.DAT before the move" "GENKIN TORIKOMI" "$(tables "$E2E_DATA")"
  out="$("$E2E_TOUDAT" move-imports "$E2E_DATA")" || e2e_fail "move-imports: $out"
  e2e_expect_eq "what move-imports says" "1 imports moved to $(record)" "$out"
  e2e_expect_eq "sqlite3 TOU.DAT .tables after the move" GENKIN "$(tables "$E2E_DATA")"
  e2e_expect_eq "the imports in order" "1 5 4 8
2 6 9 14" "$(imports | cut -f1,3-5 | tr '\t' ' ')"
  out="$("$E2E_TOUDAT" check "$E2E_DATA")"
  e2e_expect_eq "the check after the move" ok "$out"
  e2e_expect_eq "a second move" "0 imports moved to $(record)" "$("$E2E_TOUDAT" move-imports "$E2E_DATA")"
  "$E2E_TOUDAT" undo-import "$E2E_DATA" 2 >/dev/null || e2e_fail "undo-import 2"
  "$E2E_TOUDAT" undo-import "$E2E_DATA" 1 >/dev/null || e2e_fail "undo-import 1"
  e2e_expect_eq "rows after both undone" 3 "$(e2e_row_count "$E2E_DATA")"
  e2e_expect_eq "sqlite3 TOU.DAT .tables after the undo" GENKIN "$(tables "$E2E_DATA")"
}

# A record file that is no database: the review says the record cannot be
# read, the import writes its rows and says they are not recorded.
an_unreadable_record_never_stops_the_import() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/FIVE.API" 5
  echo "plain text, not a database, long enough to be read as one" >"$(record)"
  cp "$(record)" "$CASE_DIR/record.before"
  local dump="$CASE_DIR/dump"
  e2e_headless "$dump" "$(import_keys 1 5)" STMTIMP.EXE
  e2e_expect_eq "rows after the import" 8 "$(e2e_row_count "$E2E_DATA")"
  # Key 5 is the first mark: the review as first shown; key 12 the one
  # after the done message.
  e2e_expect_eq "the review's row 22" \
    "22 |         取込の記録を読めないため（エラー番号 88）、前の取込は調べていません" \
    "$(e2e_dump_screen "$dump" 5 | sed -n 22p | sed 's/ *|$//')"
  e2e_expect_eq "the done screen's row 21" \
    "21 |    取込の記録を書けないため（エラー番号 88）、この取込は記録していません" \
    "$(e2e_dump_screen "$dump" 12 | sed -n 21p | sed 's/ *|$//')"
  cmp -s "$(record)" "$CASE_DIR/record.before" || e2e_fail "the record file changed"
  local out
  out="$("$E2E_TOUDAT" check "$E2E_DATA")" || e2e_fail "toudat check refused the data file: $out"
  [[ "$out" == *"note: the record of imports $(record) cannot be read"* ]] ||
    e2e_fail "toudat check said [$out]"
  e2e_expect_eq "sqlite3 TOU.DAT .tables" GENKIN "$(tables "$E2E_DATA")"
}

# A record file the user may not read (another user's, readable by its
# owner only): the import goes on without it and says so. Run as an
# unprivileged user when the suite runs as root, which reads any file.
a_record_file_of_another_user() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/FIVE.API" 5
  e2e_api "$CASE_DIR/A/SIX.API" 6
  e2e_headless "$CASE_DIR/one" "$(import_keys 1 5)" STMTIMP.EXE
  if ((EUID != 0)); then
    chmod 000 "$(record)"
  fi
  chmod 666 "$E2E_DATA"
  chmod 777 "$(dirname "$E2E_DATA")"
  mkdir -m 777 "$CASE_DIR/out"
  local dump="$CASE_DIR/out/dump"
  e2e_headless "$dump" "$(import_keys 2 6)" STMTIMP.EXE "${E2E_AS_NOBODY[@]}"
  e2e_expect_eq "rows after the second import" 14 "$(e2e_row_count "$E2E_DATA")"
  e2e_expect_eq "the review's row 22" \
    "22 |         取込の記録を読めないため（エラー番号 70）、前の取込は調べていません" \
    "$(e2e_dump_screen "$dump" 6 | sed -n 22p | sed 's/ *|$//')"
  e2e_expect_eq "the done screen's row 21" \
    "21 |    取込の記録を書けないため（エラー番号 70）、この取込は記録していません" \
    "$(e2e_dump_screen "$dump" 14 | sed -n 21p | sed 's/ *|$//')"
  chmod 600 "$(record)"
  e2e_expect_eq "imports recorded" 1 "$(imports | wc -l)"
}

# Two sessions on the review of one file: the first imports, the second then
# answers Y and is told, in a real terminal, that nothing was written.
a_second_session_writes_nothing() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/FIVE.API" 5
  e2e_tmux_launch STMTIMP.EXE
  e2e_chooser_on_a FIVE.API || return
  e2e_keys Enter
  e2e_wait_for "ＪＡバンクデータの表示" 1 || return
  e2e_wait_for "取込の記録はまだありません（初めての取込か、記録が消されています）" 22 || return
  e2e_keys Space Space Space Space Space
  e2e_wait_cell 8 11 "*" || return
  # Meanwhile another session imports the same file.
  e2e_headless "$CASE_DIR/other" "$(import_keys 1 5)" STMTIMP.EXE
  e2e_expect_eq "rows after the other session" 8 "$(e2e_row_count "$E2E_DATA")"
  e2e_keys F10
  e2e_wait_for "実行－Ｙ　中止－ＥＳＣ" 24 || return
  e2e_keys y
  local when
  when="$(imports | cut -f2)"
  when="${when:0:16}"
  e2e_wait_for "${when//-//} にほかの画面で取り込まれたため、書き込んでいません" 21 || return
  e2e_expect_eq "rows after the second session" 8 "$(e2e_row_count "$E2E_DATA")"
  e2e_expect_eq "imports recorded" 1 "$(imports | wc -l)"
}

e2e_case imports_and_an_undo imports_and_an_undo
e2e_case undo_import_command_line undo_import_command_line
e2e_case the_old_table_moved_out the_old_table_moved_out
e2e_case an_unreadable_record_never_stops_the_import an_unreadable_record_never_stops_the_import
e2e_case a_record_file_of_another_user a_record_file_of_another_user
e2e_case a_second_session_writes_nothing a_second_session_writes_nothing
e2e_finish
