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

# demo/start empties the directory it lays the installation out in: only one
# that is new, empty, or an installation laid out before. Each row: a name, how
# the directory is made, whether demo/start lays it out.
demo_into() {
  local how="$1" want="$2" dir="$CASE_DIR/drives" out
  case "$how" in
    new) ;;
    empty) mkdir "$dir" ;;
    again) DEMO_BUILD="$RAV_BUILD_DIR" DEMO_DIR="$dir" "$RAV_SOURCE_DIR/demo/start" --no-run >/dev/null &&
      echo kept >"$dir/run.log" ;;
    old-layout) mkdir -p "$dir/A" "$dir/B/sub" "$dir/C" ;;
    foreign) mkdir -p "$dir/A" && echo "the user's" >"$dir/notes.txt" ;;
    hidden) mkdir -p "$dir" && echo "the user's" >"$dir/.profile" ;;
    file) echo "the user's" >"$dir" ;;
    link) mkdir "$CASE_DIR/elsewhere" && echo "the user's" >"$CASE_DIR/elsewhere/notes.txt" &&
      ln -s "$CASE_DIR/elsewhere" "$dir" ;;
  esac
  if out="$(DEMO_BUILD="$RAV_BUILD_DIR" DEMO_DIR="$dir" "$RAV_SOURCE_DIR/demo/start" --no-run 2>&1)"; then
    [[ "$want" == laid ]] || { e2e_fail "$how: laid out over what was there: $out"; return; }
    [[ -f "$dir/C/RAV/DATA/TOU.DAT" && -f "$dir/B/JA0301.API" ]] || e2e_fail "$how: no installation"
    [[ ! -e "$dir/run.log" && ! -e "$dir/B/sub" ]] || e2e_fail "$how: the earlier installation's files stayed"
  else
    [[ "$want" == refused ]] || { e2e_fail "$how: refused: $out"; return; }
    [[ "$out" == *"DEMO_DIR"* ]] || e2e_fail "$how: no word of DEMO_DIR: $out"
    case "$how" in
      foreign) [[ "$(cat "$dir/notes.txt")" == "the user's" && -d "$dir/A" ]] || e2e_fail "$how: the files went" ;;
      hidden) [[ "$(cat "$dir/.profile")" == "the user's" ]] || e2e_fail "$how: the file went" ;;
      file) [[ "$(cat "$dir")" == "the user's" ]] || e2e_fail "$how: the file went" ;;
      link) [[ -L "$dir" && "$(cat "$CASE_DIR/elsewhere/notes.txt")" == "the user's" ]] ||
        e2e_fail "$how: the link or what it leads to went" ;;
    esac
  fi
}

while read -r how want; do
  eval "demo_into_${how//-/_}() { demo_into $how $want; }"
  e2e_case "demo_start_$how" "demo_into_${how//-/_}" </dev/null
done <<'CASES'
new laid
empty laid
again laid
old-layout laid
foreign refused
hidden refused
file refused
link refused
CASES

e2e_case demo_journey demo_journey
e2e_finish
