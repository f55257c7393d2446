#!/usr/bin/env bash
# Words outside the screens in the user's language: every marked message has
# its Japanese translation, and each command (rav, toudat, the programs' host
# side) speaks Japanese under a Japanese locale and English under any other.
# The commands run from a `cmake --install` into a temporary prefix, which
# holds the catalogue where an installation does; ja_JP.UTF-8 and
# ja_JP.eucJP are made for the test with localedef into a directory of its
# own (LOCPATH), so the machine need not have them; once per build tree and C
# library, as making them takes longer than the rest of the suite.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

PREFIX="$E2E_TMP/prefix"
e2e_install_prefix "$PREFIX"
RAV="$PREFIX/bin/rav"
TOUDAT="$PREFIX/bin/toudat"
KEYECHO="$RAV_BUILD_DIR/tests/programs/keyecho"

LOCALES="$RAV_BUILD_DIR/tests/locales/$(getconf GNU_LIBC_VERSION 2>/dev/null | tr -c 'A-Za-z0-9.\n' -)"
HAVE_JA=1
if [[ ! -e "$LOCALES/complete" ]]; then
  made="$E2E_TMP/locales"
  mkdir -p "$made"
  if localedef -i ja_JP -f UTF-8 "$made/ja_JP.UTF-8" 2>/dev/null &&
    localedef -i ja_JP -f EUC-JP "$made/ja_JP.eucJP" 2>/dev/null; then
    touch "$made/complete"
    mkdir -p "${LOCALES%/*}"
    rm -rf "$LOCALES"
    mv "$made" "$LOCALES" || LOCALES="$made"
  else
    HAVE_JA=0
  fi
fi

ja() { env LOCPATH="$LOCALES" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$@"; }
en() { env LANG=C.UTF-8 LC_ALL=C.UTF-8 "$@"; }

need_ja() {
  ((HAVE_JA)) || e2e_skip "localedef cannot make ja_JP.UTF-8 here (the locales package is missing)"
}

fresh_home() {
  HOME="$CASE_DIR/home"
  export HOME
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  mkdir -p "$HOME/Downloads"
}

# Every message the sources mark has a translation in po/ja.po, none fuzzy,
# and the catalogue's formats agree with the messages'.
every_message_translated() {
  local pot="$CASE_DIR/rav.pot" missing
  "$RAV_SOURCE_DIR/po/update" --pot "$pot" 2>/dev/null || { e2e_fail "po/update --pot"; return; }
  grep -q 'msgid "usage: rav' "$pot" || grep -q '"usage: rav' "$pot" || e2e_fail "the template lacks rav's usage"
  missing="$(msgcmp "$RAV_SOURCE_DIR/po/ja.po" "$pot" 2>&1)" || e2e_fail "messages without a translation: $missing"
  missing="$(msgattrib --untranslated --no-obsolete "$RAV_SOURCE_DIR/po/ja.po" | grep -c '^msgid' || true)"
  ((missing <= 1)) || e2e_fail "po/ja.po has $((missing - 1)) untranslated messages"
  missing="$(msgattrib --only-fuzzy --no-obsolete "$RAV_SOURCE_DIR/po/ja.po" | grep -c '^msgid' || true)"
  ((missing == 0)) || e2e_fail "po/ja.po has fuzzy messages"
  msgfmt --check -o /dev/null "$RAV_SOURCE_DIR/po/ja.po" || e2e_fail "msgfmt --check po/ja.po"
}

# A new data file NAME.dat in the case's directory with SQL run on it; its path.
data_file_with() {
  local file="$CASE_DIR/$1.dat"
  rm -f "$file"
  "$TOUDAT" create "$file" && sqlite3 "$file" "$2" >/dev/null
  echo "$file"
}

# Each command: a word of its English and of its Japanese output.
commands_in_both_languages() {
  need_ja
  fresh_home
  local how command english japanese out
  while IFS='|' read -r command english japanese; do
    for how in en ja; do
      out="$(cd "$CASE_DIR" && eval "$how $command" 2>&1)"
      if [[ $how == en ]]; then
        [[ "$out" == *"$english"* ]] || e2e_fail "$command in English: expected [$english], got [$out]"
      else
        [[ "$out" == *"$japanese"* ]] || e2e_fail "$command in Japanese: expected [$japanese], got [$out]"
      fi
    done
  done <<'CASES'
"$RAV" --help|usage: rav [start]|使い方: rav [start]
"$RAV" frobnicate|rav: unknown command frobnicate; see `rav --help`|rav: frobnicate というコマンドはありません
"$RAV" init --era 大正 --year 16 </dev/null|the year "16" is not a year of 大正, which has the years 1 to 15|年度「16」は大正の年ではありません
"$RAV" init "$CASE_DIR/$how" --config "$CASE_DIR/$how.conf" </dev/null|Made an installation in|にインストールを作りました
"$RAV" doctor --config "$CASE_DIR/$how.conf"|All is well.|問題はありません。
"$RAV" --config "$CASE_DIR/none.conf"|there is no settings file|設定ファイル
"$RAV" --config "$CASE_DIR/$how.conf" </dev/null|the package runs in a terminal, and this is none|ここは端末ではありません
"$TOUDAT" --help|usage: toudat create [FILE]|使い方: toudat create [FILE]
"$TOUDAT" check "$CASE_DIR/none.dat"|there is no such file|そのファイルはありません
"$TOUDAT" list "$CASE_DIR/none.dat"|no data file|データファイル
"$TOUDAT" check "$(data_file_with trigger$how 'CREATE TRIGGER t AFTER INSERT ON GENKIN BEGIN SELECT 1; END')"|the file carries the trigger t on GENKIN: SQL kept in a data file|GENKIN のトリガー t があります
"$TOUDAT" check "$(data_file_with noidx$how 'DROP INDEX noidx; CREATE INDEX noidx ON GENKIN (TUK)')"|the index noidx of GENKIN is on TUK; it must be on NO (the programs rely on it)|キーは NO でなければなりません（プログラムはこのインデックスを頼りにしています）
"$TOUDAT" check "$(data_file_with old$how 'CREATE TABLE TORIKOMI (ID INTEGER)')"|record of imports (table TORIKOMI) of the previous version|前の版のインポートプログラムのインポートの記録
"$TOUDAT" move-imports "$(data_file_with moved$how 'SELECT 1')"|0 imports moved to|0 件のインポートを
TERM=dumb script -qec "'$KEYECHO'" /dev/null </dev/null|The terminal type TERM=dumb cannot move the cursor, so the full screen cannot be used.|端末の種類 TERM=dumb ではカーソルを動かせないため、全画面を使えません。
"$KEYECHO" </dev/null|This program needs a terminal for its screen and keyboard|このプログラムは画面とキーボードに端末を使います
CASES
}

# The locale refusal in a Japanese locale that is not UTF-8: Japanese, in the
# locale's own character set.
locale_refusal_in_japanese() {
  need_ja
  local out
  out="$(env LOCPATH="$LOCALES" LANG=ja_JP.eucJP LC_ALL=ja_JP.eucJP "$KEYECHO" 2>&1 </dev/null |
    iconv -f EUC-JP -t UTF-8)"
  [[ "$out" == *"ロケールの文字コードが EUC-JP です"* ]] || e2e_fail "the refusal in ja_JP.eucJP: [$out]"
  out="$(env LANG=C LC_ALL=C "$KEYECHO" 2>&1 </dev/null)"
  [[ "$out" == *"needs a UTF-8 terminal, but the locale's character set is ANSI_X3.4-1968"* ]] ||
    e2e_fail "the refusal in the C locale: [$out]"
}

# rav init asks in the user's language (script(1) gives it a terminal).
init_asks_in_japanese() {
  need_ja
  fresh_home
  local out
  out="$(printf '平成\n40\n31\n見本　花子\n' | ja script -qec "'$RAV' init" /dev/null | tr -d '\r')"
  [[ "$out" == *"年号 [令和]: "* && "$out" == *"年度 ["* && "$out" == *"経営主 []: "* ]] ||
    e2e_fail "rav init's questions in Japanese: [$out]"
  [[ "$out" == *"年度「40」は平成の年ではありません。平成は 1 年から 31 年まで"* ]] ||
    e2e_fail "rav init's answer to 平成40 in Japanese: [$out]"
  grep -qx 'era=平成' "$HOME/.local/share/rav/C/RAV/RAVMAIN.INI" && grep -qx 'year=31' "$HOME/.local/share/rav/C/RAV/RAVMAIN.INI" ||
    e2e_fail "RAVMAIN.INI: $(cat "$HOME/.local/share/rav/C/RAV/RAVMAIN.INI")"
  rm -rf "$HOME"
  fresh_home
  out="$(printf '' | en script -qec "'$RAV' init" /dev/null | tr -d '\r')"
  [[ "$out" == *"Fiscal era (年号) [令和]: "* ]] || e2e_fail "rav init's question in English: [$out]"
}

# The terminal-size notice of the programs' host side, in a real terminal.
too_small_in_japanese() {
  need_ja
  e2e_tmux_start env LOCPATH="$LOCALES" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$KEYECHO" || return
  e2e_tmux resize-window -t e2e -x 60 -y 20
  local deadline=$((SECONDS + E2E_WAIT))
  until grep -qF "画面には 80桁 25行が必要ですが" <<<"$(e2e_screen)"; do
    ((SECONDS < deadline)) || { e2e_fail "no Japanese notice: $(e2e_screen)"; return; }
    e2e_nap 0.1
  done
  grep -qF "この端末は 60桁 20行です。" <<<"$(e2e_screen)" || e2e_fail "the size in Japanese: $(e2e_screen)"
}

e2e_case every_message_translated every_message_translated
e2e_case commands_in_both_languages commands_in_both_languages
e2e_case locale_refusal_in_japanese locale_refusal_in_japanese
e2e_case init_asks_in_japanese init_asks_in_japanese
e2e_case too_small_in_japanese too_small_in_japanese
e2e_finish
