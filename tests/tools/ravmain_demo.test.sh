#!/usr/bin/env bash
# The demo as a user meets it, in a real terminal (tmux, 80x25): the stand-in
# main program's menu (after the start-up check, when built), the importer's
# opening screen with the demo data, ESC back to the menu with return code 2,
# and Q back to the shell.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

demo_journey() {
  local drives
  drives="$(DEMO_BUILD="$RAV_BUILD_DIR" DEMO_DIR="$CASE_DIR/drives" "$RAV_SOURCE_DIR/demo/start" --no-run)" ||
    { e2e_fail "demo/start --no-run"; return; }
  e2e_tmux_start bash -c \
    "TERM=xterm-256color '$E2E_LAUNCH' '$drives' 'C:\\RAV' RAV.EXE; echo \"EXITED \$?\"" || return
  e2e_wait_for "メインメニュー" || return
  e2e_wait_for "C:\\RAV\\DATA\\" || return
  e2e_keys 1
  e2e_wait_for "ＪＡバンクのダウンロードファイルのインポート" || return
  e2e_wait_for "ディレクトリ　C:\\RAV\\DATA\\" || return
  e2e_wait_for "経営主 見本　太郎" || return
  # the last economic row in genidx order; rows of other books follow it
  e2e_wait_for "麦代金" || return
  e2e_keys Enter
  e2e_keys Escape
  e2e_wait_for "前のプログラムの戻りコード 2" || return
  e2e_keys q
  e2e_wait_for "EXITED 0"
}

e2e_case demo_journey demo_journey
e2e_finish
