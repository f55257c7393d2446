#!/usr/bin/env bash
# The import's safeguards in a real terminal (tmux, 80x25): the same file
# imported twice, marks that outlive their file, lines the reading lost,
# and the undo of an import from the stand-in main program and from toudat.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The cash book as the sqlite3 shell dumps it: the table and its rows.
genkin_dump() { sqlite3 "$1" ".dump GENKIN"; }

# From the stand-in main program's menu to the review of A:\NAME.
review_from_menu() {  # NAME
  e2e_wait_for "メインメニュー" || return
  e2e_keys 1
  review_from_opening "$1"
}

# The importer started on its own: from its opening screen to the review.
review_from_importer() {  # NAME
  e2e_tmux_launch STMTIMP.EXE
  review_from_opening "$1"
}

review_from_opening() {  # NAME
  e2e_wait_for "ＪＡバンクのダウンロードファイルのインポート" 1 || return
  e2e_keys F10
  e2e_wait_path "C:\\RAV\\DATA" || return
  e2e_keys Down Enter
  e2e_wait_path "A:\\" || return
  open_in_chooser "$1"
}

# In the chooser at A:\ (entries from row 5 in name order): takes NAME.
open_in_chooser() {  # NAME
  local row
  e2e_wait_for "$1" || return
  row="$(e2e_screen | grep -n -- "$1" | head -1 | cut -d: -f1)"
  local k
  for ((k = 5; k < row; k++)); do e2e_keys Down; done
  e2e_keys Enter
  e2e_wait_for "ＪＡバンクデータの表示" 1
}

# Marks the first COUNT lines and confirms with Y; waits for the words on
# row ROW (24 by default), then the key back to the menu.
mark_and_confirm() {  # COUNT WORDS [ROW]
  local k
  for ((k = 0; k < $1; k++)); do e2e_keys Space; done
  ((${1} == 0)) || e2e_wait_cell $((3 + $1)) 11 "*" || return
  e2e_keys F10
  e2e_wait_for "実行－Ｙ　中止－ＥＳＣ" 24 || return
  e2e_keys y
  e2e_wait_for "$2" "${3:-24}" || return
  e2e_wait_cell 24 5 "インポートされました。科目等補充は出納簿で行ないます" || return
  e2e_keys Enter
  e2e_wait_for "前のプログラムの戻りコード 2"
}

same_file_twice() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/JA0401.API" 4
  e2e_tmux_launch RAV.EXE
  review_from_menu JA0401.API || return
  # Nothing of it is in the book yet: no hint, no note.
  e2e_expect_eq "hint before the first import" "" "$(e2e_screen | sed -n '4,18p' | grep -o 済)"
  mark_and_confirm 4 "インポートされました。科目等補充は出納簿で行ないます（４行）" || return
  local first
  first="$("$E2E_TOUDAT" imports "$E2E_DATA" | sed -n 2p | cut -f2)"
  first="${first:0:16}"
  first="${first//-//}"

  # The second time every line shows 済 and a note names the first import;
  # nothing is marked by it.
  review_from_menu JA0401.API || return
  e2e_wait_for "このファイルは $first に取り込み済みです" 22 || return
  e2e_wait_for "済＝すでに出納簿にある取引です（選択は変わりません）" 21
  local row
  for row in 4 5 6 7; do
    e2e_expect_eq "hint on row $row" "済" "$(e2e_cell "$row" 64)"
    e2e_expect_eq "mark on row $row" " " "$(e2e_cell "$row" 11)"
  done
  e2e_expect_eq "hint on the empty row 8" " " "$(e2e_cell 8 64)"
  e2e_expect_eq "row 20" "" "$(e2e_row 20 | tr -d ' ')"
  # Marking none and confirming writes nothing: the same done message, and
  # the row above says so.
  e2e_rows "$E2E_DATA" >"$CASE_DIR/after-first"
  mark_and_confirm 0 "選択された行がないため、何も書き込んでいません" 23 || return
  e2e_expect_rows_unchanged "$E2E_DATA" "$CASE_DIR/after-first"

  # The hint decides nothing: two lines marked are written, "（２行）".
  review_from_menu JA0401.API || return
  mark_and_confirm 2 "行ないます（２行）" || return
  e2e_keys q
  e2e_expect_eq "rows after three imports" $((3 + 4 + 2)) "$(e2e_row_count "$E2E_DATA")"
  e2e_expect_eq "imports recorded" 2 "$("$E2E_TOUDAT" imports "$E2E_DATA" | tail -n +2 | wc -l)"
}

quote_swallows_lines() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/JA0501.API" 6
  # The third detail line (the fourth line of the file) starts with a quote
  # that no later line closes: the rest of the file is one item.
  sed -i '4s/^/"/' "$CASE_DIR/A/JA0501.API"
  review_from_importer JA0501.API || return
  e2e_wait_for "明細行のうち３行を読み込めませんでした（引用符の誤り）" 23 || return
  e2e_wait_for "ﾃｽﾄ2" 5
  e2e_expect_eq "row 20" "" "$(e2e_row 20 | tr -d ' ')"
  e2e_keys Escape
}

# The marks are the run's: the next file shows them, a row under the frame
# says how many, and Y writes those lines of the next file.
marks_outlive_the_file() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/JA0601.API" 3
  e2e_api "$CASE_DIR/A/JA0602.API" 3 出金
  e2e_rows "$E2E_DATA" >"$CASE_DIR/before"
  review_from_importer JA0601.API || return
  # Lines 1 and 3 of JA0601.API.
  e2e_keys Space Down Space
  e2e_wait_cell 6 11 "*" || return
  e2e_expect_eq "no note on the first file" "" "$(e2e_row 24 | tr -d ' ')"
  e2e_keys F1
  e2e_wait_for "ＪＡバンクデータファイル検索" 1 || return
  e2e_wait_path "A:\\" || return
  open_in_chooser JA0602.API || return
  e2e_wait_for "ﾃｽﾄ3" 6 || return
  e2e_wait_for "前のファイルで付けた印が２行に残っています" 24 || return
  e2e_expect_eq "JA0602 mark on row 4" "*" "$(e2e_cell 4 11)"
  e2e_expect_eq "JA0602 mark on row 5" " " "$(e2e_cell 5 11)"
  e2e_expect_eq "JA0602 mark on row 6" "*" "$(e2e_cell 6 11)"
  e2e_keys F10
  e2e_wait_for "実行－Ｙ　中止－ＥＳＣ" 24 || return
  e2e_expect_eq "the note goes at F10" "実行－Ｙ　中止－ＥＳＣ" "$(e2e_row 24 | tr -d ' ')"
  e2e_keys y
  e2e_wait_for "行ないます（２行）" 24 || return
  e2e_keys Enter
  e2e_settle
  local expected
  expected="$(cat "$CASE_DIR/before"
    printf '4\t2\t2\tﾃｽﾄ1\t1\t201\t売上\t0\t100\t\t経済出納簿\n'
    printf '5\t4\t4\tﾃｽﾄ3\t1\t201\t売上\t0\t300\t\t経済出納簿\n')"
  e2e_expect_eq "rows after the import" "$expected" "$(e2e_rows "$E2E_DATA")"
}

undo_from_the_menu_and_from_toudat() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/JA0701.API" 3
  genkin_dump "$E2E_DATA" >"$CASE_DIR/before.sql"
  e2e_tmux_launch RAV.EXE
  review_from_menu JA0701.API || return
  mark_and_confirm 3 "行ないます（３行）" || return
  e2e_expect_eq "rows after the import" 6 "$(e2e_row_count "$E2E_DATA")"

  # Menu item 4 lists the imports, the cursor on the latest; U shows it, Y
  # takes its rows out again.
  e2e_keys 4
  e2e_wait_for "取り込みの履歴" 1 || return
  e2e_keys u
  e2e_wait_for "取り込みを取り消す" 1 || return
  e2e_wait_for "A:\\JA0701.API" 6
  e2e_wait_for "3行（ＮＯ 4 ～ 6）" 7
  e2e_keys y
  e2e_wait_for "取り消しました。3行（ＮＯ 4 ～ 6）を出納簿から削除しました。" 12 || return
  e2e_expect_eq "GENKIN after the undo" "$(cat "$CASE_DIR/before.sql")" "$(genkin_dump "$E2E_DATA")"
  # Undoing twice says so and changes nothing.
  e2e_keys Enter
  e2e_wait_for "取消済" 4 || return
  e2e_keys u
  e2e_wait_for "に取り消し済みです。何も変更していません。" 12 || return
  e2e_expect_eq "GENKIN after the second undo" "$(cat "$CASE_DIR/before.sql")" \
    "$(genkin_dump "$E2E_DATA")"
  e2e_keys Enter
  e2e_wait_for "取り込みの履歴" 1 || return
  e2e_keys Escape

  # A row whose description changed after the import blocks the undo and is
  # named. (The rows are numbered on from NO 3 again.)
  e2e_wait_for "メインメニュー" || return
  review_from_menu JA0701.API || return
  mark_and_confirm 3 "行ないます（３行）" || return
  local tek
  tek="$(sqlite3 "$E2E_DATA" "SELECT hex(TEK) FROM GENKIN WHERE NO = 5")"
  sqlite3 "$E2E_DATA" "UPDATE GENKIN SET TEK = CAST(printf('%-18s', 'CHANGED') AS BLOB) WHERE NO = 5"
  e2e_rows "$E2E_DATA" >"$CASE_DIR/changed"
  e2e_keys 4
  e2e_wait_for "取り込みの履歴" 1 || return
  e2e_keys u
  e2e_wait_for "3行（ＮＯ 4 ～ 6）" 7 || return
  e2e_keys y
  e2e_wait_for "取り込み後に変更された行があるため、取り消しません。" 12 || return
  e2e_wait_for "変更された行：ＮＯ 5" 13
  e2e_expect_rows_unchanged "$E2E_DATA" "$CASE_DIR/changed"
  e2e_keys Enter
  e2e_wait_for "取り込みの履歴" 1 || return
  e2e_keys Escape
  e2e_wait_for "メインメニュー" || return
  e2e_keys q
  e2e_settle

  # From a shell: the change put back, toudat undoes the same import.
  sqlite3 "$E2E_DATA" "UPDATE GENKIN SET TEK = x'$tek' WHERE NO = 5"
  local out
  out="$("$E2E_TOUDAT" undo-import "$E2E_DATA" 2>&1)" || e2e_fail "toudat undo-import: $out"
  [[ "$out" == "undone: import 2 of "*"(3 rows, NO 4-6); its rows are deleted" ]] ||
    e2e_fail "toudat undo-import said [$out]"
  e2e_expect_eq "GENKIN after toudat's undo" "$(cat "$CASE_DIR/before.sql")" \
    "$(genkin_dump "$E2E_DATA")"
  out="$("$E2E_TOUDAT" undo-import "$E2E_DATA" 1 2>&1)"
  e2e_expect_eq "status of undoing import 1 again" 1 "$?"
  [[ "$out" == *"was undone on "*"already; nothing changed" ]] ||
    e2e_fail "toudat undo-import 1 said [$out]"
  "$E2E_TOUDAT" check "$E2E_DATA" >/dev/null || e2e_fail "toudat check"
}

e2e_case same_file_twice same_file_twice
e2e_case quote_swallows_lines quote_swallows_lines
e2e_case marks_outlive_the_file marks_outlive_the_file
e2e_case undo_from_the_menu_and_from_toudat undo_from_the_menu_and_from_toudat
e2e_finish
