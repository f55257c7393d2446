#!/usr/bin/env bash
# The manual pages rav(1) and toudat(1), in English and Japanese, as man-db
# and mandoc read them: mandoc -Tlint has nothing to say, lexgrog finds the
# NAME line, man -l shows the sections a user looks for, and every command
# that `rav --help` and `toudat --help` name has its place in both languages.
set -euo pipefail
pages="${RAV_SOURCE_DIR:?}/packaging/man"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

if ! command -v mandoc >/dev/null || ! command -v lexgrog >/dev/null; then
  echo "SKIP: mandoc or lexgrog (man-db) is not installed (tools/bootstrap installs them)"
  exit 0
fi

# The commands of a tool, from its usage text.
commands() {
  "$RAV_BUILD_DIR/tools/$1" --help | sed -n "s/^\(usage:\|      \) $1 \([a-z][a-z-]*\).*/\2/p"
}

while IFS='|' read -r page sections; do
  file="$pages/$page"
  lint="$(mandoc -Tlint "$file" 2>&1 || true)"
  [[ -z "$lint" ]] || fail "$page: mandoc -Tlint: $lint"
  lexgrog "$file" >/dev/null 2>&1 || fail "$page: lexgrog finds no NAME line"
  text="$(MANWIDTH=80 man -l "$file" 2>/dev/null | col -b)"
  IFS=',' read -ra wanted <<<"$sections"
  for section in "${wanted[@]}"; do
    grep -q "^$section\$" <<<"$text" || fail "$page: no section $section"
  done
  tool="$(basename "$page" .1)"
  for command in $(commands "$tool"); do
    # A command stands in the synopsis as "tool command".
    grep -q "^       $tool $command\b" <<<"$text" || fail "$page: the command $command is missing"
  done
  if [[ $tool == rav ]]; then
    for key in F10 F1 ESC Enter Ctrl-N Ctrl-P; do
      grep -q "\b$key\b" <<<"$text" || fail "$page: the key $key is missing"
    done
    for file_named in rav.conf TOU.DAT /usr/libexec/rav; do
      grep -q "$file_named" <<<"$text" || fail "$page: $file_named is missing"
    done
  fi
done <<'PAGES'
rav.1|NAME,SYNOPSIS,KEYS,ENVIRONMENT,FILES,EXIT STATUS,EXAMPLES
toudat.1|NAME,SYNOPSIS,COMMANDS,FILES,EXIT STATUS,EXAMPLES
ja/rav.1|名前,書式,キー操作,環境変数,ファイル,終了ステータス,例
ja/toudat.1|名前,書式,コマンド,ファイル,終了ステータス,例
PAGES

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
