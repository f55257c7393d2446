#!/usr/bin/env bash
# The headless scripted keyboard chosen by DOSPLAT_KEYS: no terminal at all,
# a dump before every key taken and at the end, a distinct exit status when
# the keys run out.
set -euo pipefail
prog="${RAV_BUILD_DIR:?}/tests/programs/keyecho"
unset DOSPLAT_KEYS DOSPLAT_DUMP DOSPLAT_PICTURES
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
run() {  # key script; sets rc, leaves output in $tmp/out and $tmp/err
  set +e
  DOSPLAT_KEYS="$1" DOSPLAT_DUMP="$tmp/dump" "$prog" </dev/null >"$tmp/out" 2>"$tmp/err"
  rc=$?
  set -e
}
has() { grep -qF -- "$1" "$tmp/dump" || fail "dump lacks \"$1\""; }

# Keys run out: exit status 3, nothing written to the terminal.
run 'F10 ESC "ab" ENTER'
[[ $rc == 3 ]] || fail "used-up script gave $rc"
[[ ! -s "$tmp/out" ]] || fail "headless mode wrote to stdout"
for label in "before key 1 (F10)" "before key 2 (ESC)" "before key 3 (a)" "before key 4 (b)" \
  "before key 5 (ENTER)" "at end: scripted keys used up"; do
  has "=== keyecho: $label ==="
done
# The dump before a key shows the screen before it; the last one shows all.
sed -n '/before key 2 (ESC)/,/before key 3/p' "$tmp/dump" >"$tmp/part"
grep -qF "07 |key 1: 0 68" "$tmp/part" || fail "dump before key 2 lacks key 1"
grep -qF "08 |key 2:" "$tmp/part" && fail "dump before key 2 shows key 2"
sed -n '/at end: scripted keys used up/,$p' "$tmp/dump" >"$tmp/part"
grep -qF "11 |key 5: 13 " "$tmp/part" || fail "last dump lacks key 5"
grep -qF "01 |漢字ﾃｽﾄ㈱①" "$tmp/part" || fail "dump text"
grep -qF "   |66666666666000" "$tmp/part" || fail "dump colours"

# A script that reaches the program's own end: status 0; dumps are appended.
run 'y q'
[[ $rc == 0 ]] || fail "normal end gave $rc"
has "=== keyecho: before key 2 (q) ==="
[[ "$(grep -c "=== keyecho: at end" "$tmp/dump")" == 2 ]] || fail "dumps not appended"

# Pictures at the same moments as dumps, numbered on from what the directory holds.
mkdir "$tmp/pics"
: >"$tmp/pics/0007-OTHER.png"
DOSPLAT_KEYS="y q" DOSPLAT_PICTURES="$tmp/pics" "$prog" </dev/null >/dev/null 2>"$tmp/err" ||
  fail "pictures run: $(cat "$tmp/err")"
DOSPLAT_KEYS="q" DOSPLAT_PICTURES="$tmp/pics" "$prog" </dev/null >/dev/null 2>"$tmp/err" ||
  fail "second pictures run: $(cat "$tmp/err")"
[[ "$(cd "$tmp/pics" && echo *)" == \
  "0007-OTHER.png 0008-keyecho.png 0009-keyecho.png 0010-keyecho.png 0011-keyecho.png 0012-keyecho.png" ]] ||
  fail "pictures: $(ls "$tmp/pics")"
[[ "$(head -c 4 "$tmp/pics/0008-keyecho.png" | od -An -c | tr -d ' ')" == *PNG* ]] || fail "not a PNG"

# Chaining: the next program goes on with the keys left, and dumps and
# pictures go on in the same file and directory.
mkdir -p "$tmp/c" "$tmp/chainpics"
cp "$prog" "$tmp/c/keyecho"
: >"$tmp/dump"
set +e
DOSPLAT_KEYS="F10 c y q" DOSPLAT_DUMP="$tmp/dump" DOSPLAT_PICTURES="$tmp/chainpics" \
  DOSPLAT_DRIVES="C=$tmp/c" DOSPLAT_START='C:\' "$tmp/c/keyecho" </dev/null >/dev/null 2>"$tmp/err"
rc=$?
set -e
[[ $rc == 0 ]] || fail "chained run gave $rc: $(cat "$tmp/err")"
[[ "$(grep '^=== ' "$tmp/dump" | tr '\n' '/')" == "=== keyecho: before key 1 (F10) ===/=== keyecho: before key 2 (c) ===/=== keyecho: at shutdown ===/=== keyecho: before key 3 (y) ===/=== keyecho: before key 4 (q) ===/=== keyecho: at end ===/" ]] ||
  fail "chained dumps: $(grep '^=== ' "$tmp/dump")"
grep -qxE '08 \|key 2: 113 +\|' <<<"$(sed -n '/at end ===/,$p' "$tmp/dump")" || fail "second program's keys"
[[ "$(ls "$tmp/chainpics" | tr '\n' ' ')" == "0001-keyecho.png 0002-keyecho.png 0003-keyecho.png 0004-keyecho.png 0005-keyecho.png 0006-keyecho.png " ]] ||
  fail "chained pictures: $(ls "$tmp/chainpics")"

# A script that does not parse is refused before the program starts.
run 'F10 BOGUS'
[[ $rc == 2 ]] || fail "bad script gave $rc"
grep -qF 'unknown key "BOGUS"' "$tmp/err" || fail "bad script message: $(cat "$tmp/err")"

# Neither a key script nor a terminal: a plain message, never an endless wait.
set +e
"$prog" </dev/null >"$tmp/out" 2>"$tmp/err"
rc=$?
set -e
[[ $rc == 1 ]] || fail "no terminal gave $rc"
grep -qF "DOSPLAT_KEYS" "$tmp/err" || fail "no terminal message: $(cat "$tmp/err")"

echo "keyboard script: all passed"
