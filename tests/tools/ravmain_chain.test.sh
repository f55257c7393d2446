#!/usr/bin/env bash
# Real chaining between the installed programs, headless (scripted keys across
# the chain, screen dumps): the stand-in main program starts the importer and
# shows the return code each way back brought.
set -euo pipefail

src="${RAV_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
build="${RAV_BUILD_DIR:-$src/build/dev}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# A fresh installation without the start-up check (its keys are its own).
fresh() {
  rm -rf "$tmp/drives"
  DEMO_BUILD="$build" DEMO_DIR="$tmp/drives" "$src/demo/start" --no-run
  rm -f "$tmp/drives/C/RAV/STARTCHK.EXE"
}

# run NAME KEYS: runs the installation from RAV.EXE with the keys; the dump
# of every screen goes to $tmp/NAME.dump.
run() {
  local status=0
  DOSPLAT_KEYS="$2" DOSPLAT_DUMP="$tmp/$1.dump" LANG=C.UTF-8 \
    "$src/demo/launch" "$drives" 'C:\RAV' >"$tmp/$1.out" 2>&1 || status=$?
  if ((status != 0)); then
    echo "--- $1: exit status $status"
    cat "$tmp/$1.out"
    exit 1
  fi
}

# expect NAME TEXT...: the texts show in the dumps in this order. (awk looks
# for them byte by byte; bash's own patterns, character by character over a
# dump of every screen, took seconds of processor time.)
expect() {
  local name="$1" missing
  shift
  missing="$(LC_ALL=C awk -v RS='\001' '
    BEGIN { for (i = 2; i < ARGC; i++) want[i - 1] = ARGV[i]; n = ARGC - 2; ARGC = 2 }
    { dump = dump $0 }
    END {
      for (i = 1; i <= n; i++) {
        at = index(dump, want[i])
        if (at == 0) { print want[i]; exit }
        dump = substr(dump, at + length(want[i]))
      }
    }' "$tmp/$name.dump" "$@")"
  if [[ -n "$missing" ]]; then
    echo "--- $name: missing (in this order): $missing"
    cat "$tmp/$name.dump"
    exit 1
  fi
}

drives="$(fresh)"
run normal "1 ENTER F1 ESC q"
expect normal "メインメニュー" "ＪＡバンクのダウンロードファイルのインポート" "麦代金" \
  "前のプログラムの戻りコード 2"

drives="$(fresh)"
rm "$tmp/drives/C/RAV/RAV.DER"
run nosettings "1 x q"
expect nosettings "環境設定fileがありません" "前のプログラムの戻りコード 0"

drives="$(fresh)"
rm "$tmp/drives/C/RAV/DATA/TOU.DAT"
"$build/tools/toudat" create "$tmp/drives/C/RAV/DATA/TOU.DAT" --no-genidx
run nogenidx "1 x q"
expect nogenidx "データファイルが正しくありません。終了します。" "前のプログラムの戻りコード 0"

drives="$(fresh)"
DOSPLAT_ISAM_ABSENT=1 run noengine "1 x ESC q"
expect noengine "73 データベースが使えません　ESC=中止" "73 データベースが使えません　ESC=中止" \
  "前のプログラムの戻りコード 2"
echo "chaining journeys: ok"
