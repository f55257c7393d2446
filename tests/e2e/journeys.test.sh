#!/usr/bin/env bash
# Journeys through the package in a real terminal (tmux, 80x25), started by
# the launcher the demo uses, on installations of their own.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Opening screen -> chooser -> review -> marking -> confirmation -> new rows,
# started from the stand-in main program's menu.
whole_import() {
  e2e_install "$CASE_DIR"
  e2e_api "$CASE_DIR/A/JA0401.API" 5
  e2e_api "$CASE_DIR/A/JA0402.API" 3 出金
  e2e_rows "$E2E_DATA" >"$CASE_DIR/before"
  e2e_tmux_launch RAV.EXE
  e2e_wait_for "メインメニュー" || return
  e2e_keys 1
  e2e_wait_for "ＪＡバンクのダウンロードファイルのインポート" 1 || return
  # The latest economic row in genidx order (4/2, NO 2) and the data set.
  e2e_wait_for "C:\\RAV\\DATA\\" 8
  e2e_wait_for "試験　花子" 9
  e2e_wait_for "肥料代" 15
  e2e_keys F10
  e2e_wait_for "ＪＡバンクデータファイル検索" 1 || return
  e2e_wait_for "C:\\RAV\\DATA" 4
  # C:\RAV\DATA lists "..", then the drives A, B and C.
  e2e_wait_for "- A -" 6
  e2e_keys Down Enter
  e2e_wait_for "A:\\" 4 || return
  e2e_wait_for "JA0401.API" 5
  # The download files show in 6 on 0, the highlighted one in 0 on 6.
  local coloured
  coloured="$(e2e_screen -e | sed -n 6p)"
  [[ "$coloured" == *$'\e['*3[3]m*JA0402.API* || "$coloured" == *$'\e['*93m*JA0402.API* ]] ||
    e2e_fail "JA0402.API is not shown in yellow: $(printf '%q' "$coloured")"
  e2e_keys Enter
  e2e_wait_for "ＪＡバンクデータの表示" 1 || return
  e2e_wait_for "ﾃｽﾄ5" 8 || return
  # Mark lines 1, 3 and 4; line 2 stays out.
  e2e_keys Space Down Space Space
  e2e_wait_for "*" 6 || return
  e2e_expect_eq "mark of line 1" "*" "$(e2e_cell 4 11)"
  e2e_expect_eq "mark of line 2" " " "$(e2e_cell 5 11)"
  e2e_expect_eq "mark of line 3" "*" "$(e2e_cell 6 11)"
  e2e_expect_eq "mark of line 4" "*" "$(e2e_cell 7 11)"
  e2e_keys F10
  e2e_wait_for "実行－Ｙ　中止－ＥＳＣ" 24 || return
  e2e_keys y
  e2e_wait_for "インポートされました" 24 || return
  e2e_keys Enter
  e2e_wait_for "前のプログラムの戻りコード 2" || return
  e2e_keys q
  e2e_settle
  # Three new rows numbered on from NO 3, the rest of the table as it was.
  local expected
  expected="$(cat "$CASE_DIR/before"
    printf '4\t2\t2\tﾃｽﾄ1\t1\t201\t売上\t100\t0\t\t経済出納簿\n'
    printf '5\t4\t4\tﾃｽﾄ3\t1\t201\t売上\t300\t0\t\t経済出納簿\n'
    printf '6\t5\t5\tﾃｽﾄ4\t1\t201\t売上\t400\t0\t\t経済出納簿\n')"
  e2e_expect_eq "rows after the import" "$expected" "$(e2e_rows "$E2E_DATA")"
  "$E2E_TOUDAT" check "$E2E_DATA" >/dev/null || e2e_fail "toudat check"
}

e2e_case whole_import whole_import
e2e_finish
