#!/usr/bin/env bash
# The demo as a user meets it, in a real terminal (tmux, 80x25): the stand-in
# main program's menu (after the start-up check, when built), the importer's
# opening screen with the demo data, ESC back to the menu with return code 2,
# and Q back to the shell.
set -euo pipefail

src="${RAV_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
build="${RAV_BUILD_DIR:-$src/build/dev}"
command -v tmux >/dev/null || { echo "tmux missing"; exit 1; }

tmp="$(mktemp -d)"
session="ravdemo$$"
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

drives="$(DEMO_BUILD="$build" DEMO_DIR="$tmp/drives" "$src/demo/start" --no-run)"

screen() { tmux capture-pane -p -t "$session"; }
# Waits (at most about 20 s) until the screen shows the text.
wait_for() {
  for _ in $(seq 200); do
    if grep -qF -- "$1" <<<"$(screen)"; then return 0; fi
    sleep 0.1
  done
  echo "--- the screen never showed: $1"
  screen
  exit 1
}

tmux -f /dev/null new-session -d -s "$session" -x 80 -y 25 \
  "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color $src/demo/launch '$drives' 'C:\\RAV' RAV.EXE; echo \"EXITED \$?\"; sleep 60"
tmux set -t "$session" -g escape-time 0

wait_for "メインメニュー"
wait_for "C:\\RAV\\DATA\\"
tmux send-keys -t "$session" 1
wait_for "ＪＡバンクのダウンロードファイルのインポート"
wait_for "ディレクトリ　C:\\RAV\\DATA\\"
wait_for "経営主 見本　太郎"
# the last economic row in genidx order; rows of other books follow it
wait_for "麦代金"
tmux send-keys -t "$session" Enter
tmux send-keys -t "$session" Escape
wait_for "前のプログラムの戻りコード 2"
tmux send-keys -t "$session" q
wait_for "EXITED 0"
echo "demo journey: ok"
