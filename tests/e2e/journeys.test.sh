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
  e2e_wait_path "A:\\" || return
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
  e2e_wait_cell 7 11 "*" || return  # the last Space has been drawn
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

# The chooser walks down into a subdirectory, up to the drive's root, down
# again, to another drive and back; F1 goes back to the opening screen.
chooser_walk() {
  e2e_install "$CASE_DIR"
  mkdir -p "$CASE_DIR/C/RAV/DATA/DL2026"
  e2e_api "$CASE_DIR/C/RAV/DATA/DL2026/JA0501.API" 2
  e2e_api "$CASE_DIR/B/JA0301.API" 1
  e2e_rows "$E2E_DATA" >"$CASE_DIR/before"
  e2e_tmux_launch STMTIMP.EXE
  e2e_wait_for "ＪＡバンクのダウンロードファイルのインポート" 1 || return
  e2e_keys F10
  e2e_wait_path "C:\\RAV\\DATA" || return
  e2e_wait_cell 6 30 "DL2026" || return
  e2e_wait_cell 6 45 "<dir>" || return
  # Up on the first entry and Down past the last change nothing.
  e2e_keys Up
  e2e_settle
  e2e_keys Down Enter
  e2e_wait_path "C:\\RAV\\DATA\\DL2026" || return
  e2e_wait_for "JA0501.API" 6
  # The highlighted directory entry shows in 0 on 7.
  local coloured
  coloured="$(e2e_screen -e | sed -n 5p)"
  [[ "$coloured" == *$'\e['*4[7]m*..* || "$coloured" == *$'\e['*107m*..* ]] ||
    e2e_fail "the highlighted .. is not 0 on 7: $(printf '%q' "$coloured")"
  local step
  for step in "C:\\RAV\\DATA" "C:\\RAV" "C:\\"; do
    e2e_keys Enter
    e2e_wait_path "$step" || return
  done
  # The root has no "..": RAV is the first entry.
  e2e_wait_cell 5 30 "RAV" || return
  e2e_wait_cell 5 45 "<dir>" || return
  e2e_keys Enter
  e2e_wait_path "C:\\RAV" || return
  e2e_keys Down Enter
  e2e_wait_path "C:\\RAV\\DATA" || return
  # .., DL2026, then the drives A, B, C: to B and back to C.
  e2e_wait_for "- B -" 8 || return
  e2e_keys Down Down Down Enter
  e2e_wait_path "B:\\" || return
  e2e_wait_for "JA0301.API" 5 || return
  e2e_keys Down Down Down
  e2e_keys Down Down
  e2e_settle
  # The highlight stops on the last entry, - C -: Enter there changes drive.
  e2e_expect_eq "last entry" "- C -" "$(e2e_cell 8 30 5)"
  coloured="$(e2e_screen -e | sed -n 8p)"
  [[ "$coloured" == *$'\e['*4[7]m*"- C -"* || "$coloured" == *$'\e['*107m*"- C -"* ]] ||
    e2e_fail "the highlight is not on - C -: $(printf '%q' "$coloured")"
  e2e_keys Enter
  # C: comes back in the directory it was left in.
  e2e_wait_path "C:\\RAV\\DATA" || return
  e2e_keys F1
  e2e_wait_for "ＪＡバンクのダウンロードファイルのインポート" 1 || return
  e2e_keys Escape
  e2e_wait_for "前のプログラムの戻りコード 2" || return
  e2e_keys q
  e2e_expect_rows_unchanged "$E2E_DATA" "$CASE_DIR/before"
}

# The start-up check finds two leftover indexes, reports each (a key for
# each), drops them and starts the main program.
startup_check_repairs() {
  [[ -x "$RAV_BUILD_DIR/startcheck/startchk" ]] || e2e_skip "STARTCHK is not built"
  e2e_install "$CASE_DIR" --leftover TUKIDX --leftover kodidx
  e2e_rows "$E2E_DATA" >"$CASE_DIR/before"
  e2e_tmux_launch
  e2e_wait_for "TOU.DATの　TUKIDX　を削除しました   (hit any key)" 13 || return
  e2e_wait_for "データファイル　TOU.DATに問題があり修復しました" 12
  e2e_wait_for "C:\\RAV\\DATA\\TOU.DAT" 16
  e2e_keys Enter
  e2e_wait_for "TOU.DATの　kodidx　を削除しました" 13 || return
  e2e_keys Enter
  e2e_wait_for "メインメニュー" || return
  e2e_keys q
  e2e_settle
  e2e_expect_eq "indexes left" "genidx noidx" \
    "$("$E2E_TOUDAT" indexes "$E2E_DATA" | awk '{print $1}' | sort | tr '\n' ' ' | sed 's/ $//')"
  e2e_expect_rows_unchanged "$E2E_DATA" "$CASE_DIR/before"
}

# Without RAV.DER the importer says so, takes a key and returns to the main
# program, which gets its ReturnCode back as it left it.
no_settings_file() {
  e2e_install "$CASE_DIR"
  rm "$CASE_DIR/C/RAV/RAV.DER"
  # The main program alone: the start-up check would look for TOU.DAT in
  # C:\RAV, having no data directory either.
  rm -f "$CASE_DIR/C/RAV/STARTCHK.EXE"
  e2e_rows "$E2E_DATA" >"$CASE_DIR/before"
  e2e_tmux_launch RAV.EXE
  e2e_wait_for "RAV.DER がありません" || return
  e2e_keys 1
  e2e_wait_for "環境設定fileがありません" 10 || return
  e2e_expect_eq "message column" "環境設定" "$(e2e_cell 10 2 4)"
  e2e_keys Enter
  e2e_wait_for "前のプログラムの戻りコード 0" || return
  e2e_keys q
  e2e_expect_rows_unchanged "$E2E_DATA" "$CASE_DIR/before"
}

# A data file without noidx: the opening screen works (it walks genidx), the
# writer does not find its index, and the run ends with the data-file message
# and nothing written, at once, without a key. Without genidx the opening
# screen says the same. (The screen as the importer chains away: its dump.)
missing_index() {
  local index="$1"
  e2e_install "$CASE_DIR" "--no-$index"
  e2e_api "$CASE_DIR/A/JA0401.API" 3
  e2e_rows "$E2E_DATA" >"$CASE_DIR/before"
  e2e_tmux_launch RAV.EXE
  e2e_wait_for "メインメニュー" || return
  e2e_keys 1
  if [[ "$index" == noidx ]]; then
    e2e_wait_for "肥料代" 15 || return
    e2e_keys F10
    e2e_wait_for "- A -" 6 || return
    e2e_keys Down Enter
    e2e_wait_for "JA0401.API" 5 || return
    e2e_keys Enter
    e2e_wait_for "ﾃｽﾄ3" 6 || return
    e2e_keys Space Space F10
    e2e_wait_for "実行－Ｙ" 24 || return
    e2e_keys Y
  fi
  e2e_wait_for "前のプログラムの戻りコード 0" || return
  e2e_keys q
  e2e_expect_rows_unchanged "$E2E_DATA" "$CASE_DIR/before" "the index $index of GENKIN is missing"
  local keys="" shown
  [[ "$index" == noidx ]] && keys="F10 DOWN ENTER ENTER SPACE SPACE F10 Y"
  e2e_headless "$CASE_DIR/dump" "$keys" STMTIMP.EXE
  shown="$(awk '/^=== STMTIMP.EXE: at shutdown/ { on = 1; next } /^===/ { on = 0 }
    on && /^21 \|/' "$CASE_DIR/dump")"
  [[ "$shown" == "21 |    データファイルが正しくありません。終了します。"* ]] ||
    e2e_fail "the screen as the importer chains away, row 21: [$shown]"
  grep -q "before key $(( $(wc -w <<<"$keys") + 1 ))" "$CASE_DIR/dump" &&
    e2e_fail "a key was read after the message"
}
no_noidx() { missing_index noidx; }
no_genidx() { missing_index genidx; }

e2e_case whole_import whole_import
e2e_case chooser_walk chooser_walk
e2e_case startup_check_repairs startup_check_repairs
e2e_case no_settings_file no_settings_file
e2e_case no_noidx no_noidx
e2e_case no_genidx no_genidx
e2e_finish
