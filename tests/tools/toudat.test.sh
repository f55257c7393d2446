#!/usr/bin/env bash
# The toudat command builds a data file that the sqlite3 shell reads as the
# store lays it out, and lists, checks and refuses as its users expect.
set -euo pipefail
# English messages, whatever the caller's locale and language list.
export LC_ALL=C.UTF-8
unset LANGUAGE

toudat="${RAV_BUILD_DIR:?}/tools/toudat"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

expect() {  # expect WHAT EXPECTED ACTUAL
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

"$toudat" create TOU.DAT --leftover prnidx --leftover kodidx
printf 'NO\tTUK\tHIN\tTEK\tBUM\tKAM\tKAN\tNYU\tSYU\tBIK\tGAM\n10\t4\t1\t肥料代\t1\t101\t肥料費\t0\t12000.5\t\t経済出納簿\n' > rows.tsv
printf '11,4,2,"種苗費, 春",0,,,300,0,メモ,農協口座\n' > rows.csv
expect "load tsv" "1 rows loaded" "$("$toudat" load TOU.DAT rows.tsv)"
expect "load csv" "1 rows loaded" "$("$toudat" load TOU.DAT rows.csv)"

# What the sqlite3 shell sees.
expect "tables" "GENKIN" "$(sqlite3 TOU.DAT "SELECT name FROM sqlite_master WHERE type = 'table'")"
expect "columns" "NO:INTEGER TUK:INTEGER HIN:INTEGER TEK:BLOB BUM:INTEGER KAM:BLOB KAN:BLOB NYU:INTEGER SYU:INTEGER BIK:BLOB GAM:BLOB" \
  "$(sqlite3 TOU.DAT "SELECT group_concat(name || ':' || type, ' ') FROM pragma_table_info('GENKIN')")"
expect "indexes" "genidx:TUK,HIN,NO,GAM kodidx:KAM,KAN noidx:NO prnidx:GAM,TUK,HIN,NO" \
  "$(sqlite3 TOU.DAT "SELECT group_concat(i, ' ') FROM (SELECT l.name || ':' || (SELECT group_concat(name, ',') FROM pragma_index_info(l.name)) AS i FROM pragma_index_list('GENKIN') AS l ORDER BY l.name)")"
expect "rows" "10|4|1|18|8C6F8DCF8F6F945B95EB|0|120005000
11|4|2|18|945F8BA68CFB8DC02020|3000000|0" \
  "$(sqlite3 TOU.DAT "SELECT NO, TUK, HIN, length(TEK), hex(GAM), NYU, SYU FROM GENKIN ORDER BY rowid")"
expect "blank padding" "8EED956394EF2C208F742020202020202020" \
  "$(sqlite3 TOU.DAT "SELECT hex(TEK) FROM GENKIN WHERE NO = 11")"
expect "integrity" "ok" "$(sqlite3 TOU.DAT "PRAGMA integrity_check")"
expect "journal" "delete" "$(sqlite3 TOU.DAT "PRAGMA journal_mode")"

# What toudat lists.
expect "list" "NO	TUK	HIN	TEK	BUM	KAM	KAN	NYU	SYU	BIK	GAM
10	4	1	肥料代	1	101	肥料費	0	12000.5		経済出納簿
11	4	2	種苗費, 春	0			300	0	メモ	農協口座" "$("$toudat" list TOU.DAT)"
expect "list csv" '11,4,2,"種苗費, 春",0,,,300,0,メモ,農協口座' "$("$toudat" list TOU.DAT --csv | tail -1)"
"$toudat" add-index TOU.DAT TUKIDX
expect "indexes listed" "noidx	NO
genidx	TUK, HIN, NO, GAM
prnidx	GAM, TUK, HIN, NO
kodidx	KAM, KAN
TUKIDX	TUK, HIN" "$("$toudat" indexes TOU.DAT)"
expect "check" "TOU.DAT: note: leftover indexes prnidx, kodidx, TUKIDX: the start-up check drops them when the package starts
ok" "$("$toudat" check TOU.DAT)"
# Tables beside GENKIN are no concern of the check.
sqlite3 TOU.DAT "CREATE TABLE IMPORTS (FILE TEXT, ROWS INTEGER)"
expect "check with another table" "0" "$(set +e; "$toudat" check TOU.DAT >/dev/null; echo $?)"

# Refusals: exit status 1 with a message, 2 for a wrong command line.
status() { set +e; "$@" >/dev/null 2>&1; echo $?; set -e; }
echo "plain text, not a database, long enough to be read as one" > TEXT.DAT
# Files the programs refuse: status 1, and the problem in words.
: > EMPTY.DAT
sqlite3 NOGENKIN.DAT "CREATE TABLE IMPORTS (FILE TEXT)"
sqlite3 NARROW.DAT "CREATE TABLE GENKIN (NO INTEGER, TUK INTEGER)"
"$toudat" create NONOIDX.DAT --no-noidx
"$toudat" create NOGENIDX.DAT --no-genidx
# Damage only the integrity check sees: a leaf page of genidx overwritten,
# which opening the table and reading its rows never touch.
"$toudat" create DAMAGED.DAT
for ((i = 1; i <= 3000; i++)); do printf '%d\t4\t1\t摘要\t0\t\t\t%d\t0\t\t経済出納簿\n' "$i" "$i"; done >many.tsv
"$toudat" load DAMAGED.DAT many.tsv >/dev/null
page="$(sqlite3 DAMAGED.DAT "SELECT pageno FROM dbstat WHERE name = 'genidx' AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET 3")"
head -c 200 /dev/zero | tr '\0' '\377' | dd of=DAMAGED.DAT bs=1 seek=$(((page - 1) * 4096 + 100)) conv=notrunc status=none
while IFS='|' read -r file words; do
  out="$("$toudat" check "$file" 2>&1 || true)"
  expect "check $file: status" "1" "$(status "$toudat" check "$file")"
  [[ "$out" == *"$words"* ]] || expect "check $file: words" "*$words*" "$out"
  [[ "$out" == *"$file: the programs refuse this file" ]] || expect "check $file: last line" "... refuse" "$out"
done <<'CASES'
EMPTY.DAT|the file is empty (0 bytes)
NOGENKIN.DAT|there is no table GENKIN
NARROW.DAT|not laid out as the cash book (error 84: table GENKIN has 2 columns, the layout 11)
NONOIDX.DAT|the index noidx of GENKIN is missing
NOGENIDX.DAT|add it with `toudat add-index NOGENIDX.DAT genidx`
TEXT.DAT|not an SQLite database, or damaged
DAMAGED.DAT|SQLite's integrity check finds damage (On tree page
NONE.DAT|there is no such file
CASES
expect "empty file left as it was" "0" "$(stat -c %s EMPTY.DAT)"
expect "create over a file" "1" "$(status "$toudat" create TOU.DAT)"
expect "load bad row" "1" "$(printf '1\t2\n' > bad.tsv; status "$toudat" load TOU.DAT bad.tsv)"
expect "bad row named" "toudat: line 1: 11 columns expected, found 2" "$("$toudat" load TOU.DAT bad.tsv 2>&1 || true)"
expect "unknown index" "1" "$(status "$toudat" add-index TOU.DAT FOOIDX)"
expect "missing file" "1" "$(status "$toudat" list NONE.DAT)"
expect "usage" "2" "$(status "$toudat" frobnicate TOU.DAT)"
expect "usage on stderr only" "" "$("$toudat" frobnicate TOU.DAT 2>/dev/null || true)"
expect "help status" "0" "$(status "$toudat" --help)"
expect "help lists the leftover names" "prnidx TUKIDX BUMIDX KAMIDX BIKIDX TEKIDX CHKIDX BUIDX kodidx" \
  "$("$toudat" --help | grep -o 'prnidx.*kodidx')"
expect "rows unchanged" "2" "$(sqlite3 TOU.DAT "SELECT count(*) FROM GENKIN")"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
