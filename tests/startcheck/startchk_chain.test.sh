#!/usr/bin/env bash
# STARTCHK for real, in a terminal (tmux, 80x25) on demo installations:
#  1. the demo's start: the stand-in main program fills the hand-over block and
#     runs STARTCHK first, on a data file with two leftover indexes: two
#     reports, a key each, and on into the main program with the block as it
#     was; the indexes are gone;
#  2. started again from the main program's menu after one more leftover index
#     appeared: one report, a key, back with the same block;
#  3. without a data file and without rav.exe: the error report, a key, the
#     failed launch reported, a key, and the program ends with status 1 and the
#     terminal usable.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
unset DOSPLAT_KEYS DOSPLAT_DUMP DOSPLAT_PICTURES DOSPLAT_STATE

for program in startcheck/startchk tools/ravmain tools/toudat; do
  [[ -x "$RAV_BUILD_DIR/$program" ]] || { echo "$RAV_BUILD_DIR/$program is not built"; exit 1; }
done

# Starts a command in a fresh session; the shell reports its exit status and
# the terminal's modes afterwards, and stays.
start() {
  e2e_tmux_start bash -c \
    "env TERM=xterm-256color $1; echo \"EXITED \$?\"; stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo)' | tr '\n' ' '; echo"
}
expect_row() {  # ROW TEXT: row ROW is exactly TEXT
  [[ "$(e2e_row "$1")" == "$2" ]] || e2e_fail "row $1: [$(e2e_row "$1")], not [$2]"
}

# 1. The demo's start: the check runs first, then the main program; 2. again
# from the menu, after one more leftover index appeared.
demo_start_and_menu() {
  local drives data block remaining
  drives="$(DEMO_BUILD="$RAV_BUILD_DIR" DEMO_DIR="$CASE_DIR/demo" "$RAV_SOURCE_DIR/demo/start" --leftover --no-run)" ||
    { e2e_fail "demo/start --no-run"; return; }
  data="$CASE_DIR/demo/C/RAV/DATA/TOU.DAT"
  [[ -x "$CASE_DIR/demo/C/RAV/STARTCHK.EXE" ]] || { e2e_fail "the demo has no STARTCHK.EXE"; return; }
  grep -qx TUKIDX <<<"$("$E2E_TOUDAT" indexes "$data" | cut -f1)" || { e2e_fail "no leftover index to repair"; return; }

  start "DEMO_BUILD='$RAV_BUILD_DIR' DEMO_DIR='$CASE_DIR/demo' '$RAV_SOURCE_DIR/demo/start' --leftover" || return
  e2e_wait_for "TOU.DATの　TUKIDX　を削除しました   (hit any key)" || return
  [[ "$(e2e_row 4)" == *"ＲＡＶ農業簿記　Ver05-4/1"* ]] || e2e_fail "banner: $(e2e_row 4)"
  expect_row 12 "    データファイル　TOU.DATに問題があり修復しました"
  expect_row 16 "   TOU.DATのパス　C:\\RAV\\DATA\\TOU.DAT"
  e2e_keys x
  e2e_wait_for "TOU.DATの　kodidx　を削除しました   (hit any key)" || return
  e2e_keys x
  e2e_wait_for "前のプログラムの戻りコード 0" || return
  # The block as the main program filled it from RAV.DER and RAVMAIN.INI.
  block="$(e2e_screen | sed -n '3,5p')"
  local expected="  データ　　　C:\\RAV\\DATA\\
  事業年度　　令和 8 年度
  経営主　　　見本　太郎"
  e2e_expect_eq "hand-over block in the main program" "$expected" "$block"
  remaining="$("$E2E_TOUDAT" indexes "$data" | cut -f1 | sort | tr '\n' ' ')"
  e2e_expect_eq "indexes left" "genidx noidx " "$remaining"

  "$E2E_TOUDAT" add-index "$data" BUIDX
  e2e_keys 2
  e2e_wait_for "TOU.DATの　BUIDX　を削除しました   (hit any key)" || return
  e2e_keys x
  e2e_wait_for "メインメニュー" || return
  e2e_wait_for "前のプログラムの戻りコード 0" || return
  e2e_expect_eq "hand-over block after the second check" "$expected" "$(e2e_screen | sed -n '3,5p')"
  e2e_keys q
  e2e_wait_for "EXITED 0"
}

# 3. Nothing to open and nothing to launch.
nothing_to_open_or_launch() {
  mkdir -p "$CASE_DIR/C/CHECK"
  e2e_put_program startcheck/startchk "$CASE_DIR/C/CHECK/STARTCHK.EXE"
  start "'$E2E_LAUNCH' 'C=$CASE_DIR/C' 'C:\\CHECK' STARTCHK.EXE" || return
  e2e_wait_for "予期しないエラーです 53" || return
  e2e_keys x
  e2e_wait_for "ＲＡＶ農業簿記を起動できません 53 (hit any key)" || return
  e2e_keys x
  e2e_wait_for "EXITED 1" || return
  e2e_wait_for "icanon echo" || return
  e2e_expect_eq "alternate screen after the end" 0 "$(e2e_flag alternate_on)"
}

e2e_case demo_start_and_menu demo_start_and_menu
e2e_case nothing_to_open_or_launch nothing_to_open_or_launch
e2e_finish
