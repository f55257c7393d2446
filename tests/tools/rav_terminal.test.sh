#!/usr/bin/env bash
# What rav doctor and the programs say about the terminal: a terminal type
# whose terminfo description is missing (the package that has it, a TERM
# that works), a terminal that keeps F1 and F10 for itself (its name, the
# keys that stand for them, how to give them back), tmux (the ambiguous
# width to set).
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
RAV="$RAV_BUILD_DIR/tools/rav"
STMTIMP="$RAV_BUILD_DIR/importer/stmtimp"

# Only the base set of descriptions (ncurses-base), none of the user's own.
no_extra_terminfo=(env -u TERMINFO TERMINFO_DIRS=/lib/terminfo)

pane_text() { e2e_screen -J; }
wait_text() {
  local deadline=$((SECONDS + E2E_WAIT))
  until [[ "$(pane_text)" == *"$1"* ]]; do
    ((SECONDS < deadline)) || { e2e_fail "no \"$1\" in: $(pane_text)"; return 1; }
    e2e_nap 0.1
  done
}

missing_description() {
  [[ -e /lib/terminfo/w/wezterm ]] && e2e_skip "the base descriptions hold wezterm here"
  e2e_tmux_start "${no_extra_terminfo[@]}" HOME="$CASE_DIR" TERM=wezterm \
    "$RAV" doctor --config "$CASE_DIR/none.conf" || return
  wait_text "problem: The terminal type TERM=wezterm has no terminfo description on this system. Install the package ncurses-term (sudo apt install ncurses-term)"
  wait_text "or start with TERM=xterm-256color."
  # The importer says the same where it refuses.
  e2e_tmux_start "${no_extra_terminfo[@]}" TERM=wezterm "$STMTIMP" || return
  wait_text "The terminal type TERM=wezterm has no terminfo description on this system. Install the package ncurses-term"
  if locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
    e2e_tmux_start env -u TERMINFO -u LC_ALL TERMINFO_DIRS=/lib/terminfo LANG=ja_JP.UTF-8 TERM=wezterm \
      "$STMTIMP" || return
    wait_text "端末の種類 TERM=wezterm の説明（terminfo）がこのシステムに見つかりません。パッケージ ncurses-term を入れてください"
  fi
}

described() {
  local out
  out="$(TERM=xterm "$RAV" doctor --config "$CASE_DIR/none.conf" 2>&1)"
  [[ "$out" == *"ok: the terminal type TERM=xterm is described (terminfo)"* ]] ||
    e2e_fail "rav doctor with TERM=xterm: $out"
  [[ "$out" != *"keeps F1 and F10"* ]] || e2e_fail "a terminal that keeps no keys named: $out"
  [[ "$out" != *"ambiguous-width = 2"* ]] || e2e_fail "tmux named outside it: $out"
  # In tmux the programs cannot learn the width of the terminal around it.
  out="$(TMUX=/tmp/tmux-0/default,1,0 TERM=tmux-256color "$RAV" doctor --config "$CASE_DIR/none.conf" 2>&1)"
  [[ "$out" == *"note: in tmux or screen the programs cannot ask"*"add the line \"ambiguous-width = 2\""* ]] ||
    e2e_fail "rav doctor in tmux: $out"
}

keeps_function_keys() {
  local out
  while IFS='|' read -r setting name how; do
    out="$(env "$setting" TERM=xterm "$RAV" doctor --config "$CASE_DIR/none.conf" 2>&1)"
    [[ "$out" == *"note: $name keeps F1 and F10 for itself; in the programs Ctrl-P gives F1 and Ctrl-N gives F10"* &&
      "$out" == *"$how"* ]] || e2e_fail "rav doctor with $setting: $out"
  done <<'CASES'
VTE_VERSION=7200|a terminal built on VTE|Disable menu shortcut key (F10 by default)
GNOME_TERMINAL_SERVICE=:1.90|GNOME Terminal|untick "Enable the menu accelerator key (F10 by default)"
CASES
}

# In a VTE terminal the screens that use F1 or F10 say which key stands for
# each, in a cell they leave free; the key bars stay as they are. Plain mode
# leaves the hint out.
function_key_hint() {
  local plain
  for plain in "" 1; do
    e2e_tmux_start env VTE_VERSION=7200 RAV_PLAIN="$plain" DEMO_DIR="$CASE_DIR/drives$plain" \
      DEMO_BUILD="$RAV_BUILD_DIR" "$RAV_SOURCE_DIR/demo/start" || return
    wait_text "銀行取引明細の取り込み"
    e2e_keys 1
    wait_text "ＪＡバンクのダウンロードファイルのインポート"
    if [[ -z "$plain" ]]; then
      [[ "$(e2e_row 1)" == "           ＪＡバンクのダウンロードファイルのインポート      Ctrl-N で f.10" ]] ||
        e2e_fail "opening, row 1: $(e2e_row 1)"
    else
      [[ "$(e2e_row 1)" != *Ctrl* ]] || e2e_fail "a hint in plain mode: $(e2e_row 1)"
    fi
    [[ "$(e2e_row 25)" == "＜次=f.10＞＜中止=ESC＞"* ]] || e2e_fail "opening's key bar: $(e2e_row 25)"
    e2e_keys F10
    wait_text "ＪＡバンクデータファイル検索"
    if [[ -z "$plain" ]]; then
      local foot
      foot="$(e2e_row 24)"
      [[ "${foot:61}" == "Ctrl-P で f.1" ]] || e2e_fail "chooser, row 24: [$foot]"
    else
      [[ "$(e2e_row 24)" != *Ctrl* ]] || e2e_fail "a hint in plain mode: $(e2e_row 24)"
    fi
    e2e_tmux_stop
  done
}

for c in missing_description described keeps_function_keys function_key_hint; do
  e2e_case "$c" "$c"
done
e2e_finish
