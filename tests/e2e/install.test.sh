#!/usr/bin/env bash
# The installed package on its own: `cmake --install` into a temporary
# prefix, then, with the source and build trees out of reach (a mount
# namespace lays an empty file system over them), `rav init` into a temporary
# home, a download file in the downloads folder, a whole import by the
# installed `rav` (headless, the scripted keyboard), the new rows read with
# the installed `toudat list`; `rav doctor` on the fresh installation and on
# a broken one; `rav demo`.
source "$(dirname "$0")/lib.sh"

# The installation and the download file are made out here, once; the cases
# run in a second run of this script (--hidden) with the trees out of reach.
if [[ "${1:-}" != --hidden ]]; then
  export INSTALL_PREFIX="$E2E_TMP/prefix" INSTALL_DOWNLOAD="$E2E_TMP/JA0601.API"
  e2e_install_prefix "$INSTALL_PREFIX"
  e2e_api "$INSTALL_DOWNLOAD" 3
fi
PREFIX="$INSTALL_PREFIX"
RAV="$PREFIX/bin/rav"
TOUDAT="$PREFIX/bin/toudat"
DOWNLOAD="$INSTALL_DOWNLOAD"

# A fresh home with a downloads folder; the XDG settings of the caller do not
# reach in.
fresh_home() {
  HOME="$CASE_DIR/home"
  export HOME
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  mkdir -p "$HOME/Downloads"
  DATA="$HOME/.local/share/rav/C/RAV/DATA/TOU.DAT"
}

installed_refers_to_no_tree() {
  local hits
  hits="$(grep -rlI -e "$RAV_SOURCE_DIR" -e "$RAV_BUILD_DIR" "$PREFIX" || true)"
  e2e_expect_eq "installed text files naming the source or build tree" "" "$hits"
  [[ -x "$PREFIX/libexec/rav/stmtimp" && -f "$PREFIX/share/man/man1/rav.1.gz" &&
    -f "$PREFIX/share/man/man1/toudat.1.gz" && -f "$PREFIX/share/man/ja/man1/rav.1.gz" &&
    -f "$PREFIX/share/man/ja/man1/toudat.1.gz" && -f "$PREFIX/share/rav/demo/C/RAV/DATA/TOU.DAT" &&
    -f "$PREFIX/share/doc/rav/copyright" && -f "$PREFIX/share/doc/rav/README.gz" ]] ||
    e2e_fail "the install lacks programs, pages or data"
}

init_import_list() {
  fresh_home
  local out status
  out="$("$RAV" init </dev/null 2>&1)" || e2e_fail "rav init: $out"
  [[ -f "$HOME/.config/rav/rav.conf" ]] || e2e_fail "no settings file"
  grep -q "^A = $HOME/Downloads\$" "$HOME/.config/rav/rav.conf" || e2e_fail "A: is not ~/Downloads"
  out="$("$RAV" doctor 2>&1)"
  status=$?
  e2e_expect_eq "rav doctor on a fresh installation: status" 0 "$status"
  [[ "$out" == *"All is well."* ]] || e2e_fail "rav doctor: $out"

  cp "$DOWNLOAD" "$HOME/Downloads/"
  # Main menu 1, the opening screen, the chooser from C:\RAV to drive A: and
  # its file, two lines marked, F10, Y, back in the main menu Q.
  DOSPLAT_KEYS='1 F10 DOWN ENTER ENTER SPACE DOWN SPACE F10 y ENTER q' \
    DOSPLAT_DUMP="$CASE_DIR/dump" timeout "$E2E_WAIT" "$RAV" >/dev/null 2>"$CASE_DIR/err"
  status=$?
  e2e_expect_eq "rav through an import: status ($(cat "$CASE_DIR/err"))" 0 "$status"
  # TUK, HIN and TEK of the rows: the first and third lines of the download
  # (a mark moves the cursor on).
  e2e_expect_eq "new rows" "$(printf '2\t2\tﾃｽﾄ1\n4\t4\tﾃｽﾄ3')" \
    "$("$TOUDAT" list "$DATA" | tail -n +2 | cut -f2-4)"
  out="$("$TOUDAT" check "$DATA" 2>&1)" || e2e_fail "toudat check after the import: $out"
}

init_refuses_and_never_waits() {
  fresh_home
  local out status
  "$RAV" init --owner "見本　花子" --year 7 </dev/null >/dev/null 2>&1 || e2e_fail "rav init"
  grep -q '^owner=見本　花子$' "$HOME/.local/share/rav/C/RAV/RAVMAIN.INI" || e2e_fail "owner"
  grep -q '^year=7$' "$HOME/.local/share/rav/C/RAV/RAVMAIN.INI" || e2e_fail "year"
  cp "$DATA" "$CASE_DIR/before"
  out="$(timeout 5 "$RAV" init </dev/null 2>&1)"
  status=$?
  e2e_expect_eq "second rav init: status" 1 "$status"
  [[ "$out" == *"never overwrites"* ]] || e2e_fail "second rav init: $out"
  out="$(timeout 5 "$RAV" init "$CASE_DIR/other" --config "$CASE_DIR/rav.conf" </dev/null 2>&1)" ||
    e2e_fail "rav init of another installation: $out"
  out="$(timeout 5 "$RAV" init "$CASE_DIR/other" --config "$CASE_DIR/other.conf" </dev/null 2>&1)"
  e2e_expect_eq "rav init over an installation's directory: status" 1 "$?"
  cmp -s "$DATA" "$CASE_DIR/before" || e2e_fail "the data file changed"
  out="$("$RAV" </dev/null 2>&1)"
  e2e_expect_eq "rav without a terminal: status" 1 "$?"
  [[ "$out" == *"start rav in a terminal"* ]] || e2e_fail "rav without a terminal: $out"
  out="$("$RAV" --config "$CASE_DIR/none.conf" 2>&1)"
  [[ "$out" == *"make an installation with \`rav init\`"* ]] || e2e_fail "no settings: $out"
  out="$("$RAV" --help 2>/dev/null)" && [[ "$out" == *"rav doctor [--config FILE]"* ]] ||
    e2e_fail "rav --help: $out"
  out="$("$RAV" frobnicate 2>&1)"
  e2e_expect_eq "rav with an unknown command: status" 2 "$?"
  [[ "$out" == *"unknown command frobnicate; see \`rav --help\`"* ]] || e2e_fail "rav frobnicate: $out"
  [[ "$("$RAV" --version)" == "rav "[0-9]* ]] || e2e_fail "rav --version"
}

doctor_names_what_is_broken() {
  fresh_home
  "$RAV" init </dev/null >/dev/null 2>&1 || e2e_fail "rav init"
  rmdir "$HOME/Downloads"
  mv "$DATA" "$CASE_DIR/old.dat"
  "$TOUDAT" create "$DATA" --no-genidx
  local out status
  out="$("$RAV" doctor 2>&1)"
  status=$?
  e2e_expect_eq "rav doctor on a broken installation: status" 1 "$status"
  [[ "$out" == *"problem: drive A: $HOME/Downloads: the host directory is missing; make it"* ]] ||
    e2e_fail "rav doctor does not name the missing directory: $out"
  [[ "$out" == *"problem: the data file C:\\RAV\\DATA\\TOU.DAT"*"the index genidx of GENKIN is missing"* ]] ||
    e2e_fail "rav doctor does not name the missing genidx: $out"
  [[ "$out" == *"2 problems found"* ]] || e2e_fail "rav doctor's count: $out"
}

# One thing broken at a time on a fresh installation: what the doctor says.
doctor_names_each_breakage() {
  local rav_dir breakage words out status
  while IFS='|' read -r breakage words; do
    rm -rf "$CASE_DIR/home"
    fresh_home
    "$RAV" init </dev/null >/dev/null 2>&1 || e2e_fail "rav init"
    rav_dir="$HOME/.local/share/rav/C/RAV"
    # Back to the case's directory after, not to the one the suite started
    # in: that may lie in a tree hidden by now.
    cd "$rav_dir" || return
    eval "$breakage" || e2e_fail "breaking: $breakage"
    cd "$CASE_DIR" || return
    out="$(env ${LOCALE:-} "$RAV" doctor 2>&1)"
    status=$?
    e2e_expect_eq "rav doctor after [$breakage]: status" 1 "$status"
    [[ "$out" == *"$words"* && "$out" == *"1 problem found"* ]] ||
      e2e_fail "rav doctor after [$breakage]: expected one problem, [$words]; got: $out"
    LOCALE=
  done <<'CASES'
rm RAV.DER|RAV.DER) is missing: the main program finds the data directory in it; write it again
rm DATA/TOU.DAT|problem: there is no data file C:\RAV\DATA\TOU.DAT
: >DATA/TOU.DAT|the file is empty (0 bytes)
rm STMTIMP.EXE|problem: C:\RAV\STMTIMP.EXE is missing, or leads outside the mapped drives; make the link again: ln -sfn
ln -sfn /bin/true STARTCHK.EXE|problem: C:\RAV\STARTCHK.EXE is missing, or leads outside the mapped drives
sed -i '/^start/d' "$HOME/.config/rav/rav.conf"|no start directory; add a line such as start = C:\RAV
LOCALE='LANG=C LC_ALL=C'|not UTF-8: the programs draw their screens in UTF-8; set a UTF-8 locale
sqlite3 DATA/TOU.DAT "CREATE TRIGGER t AFTER INSERT ON GENKIN BEGIN DELETE FROM GENKIN WHERE NO = 1; END"|the file carries the trigger t on GENKIN: SQL kept in a data file
sqlite3 DATA/TOU.DAT "ALTER TABLE GENKIN RENAME TO KEPT; CREATE VIEW GENKIN AS SELECT * FROM KEPT"|GENKIN is a view, not a table
sqlite3 DATA/TOU.DAT "DROP INDEX noidx; CREATE INDEX noidx ON GENKIN (TUK)"|the index noidx of GENKIN is on TUK; it must be on NO
sqlite3 DATA/TOU.DAT "DROP INDEX genidx; CREATE INDEX genidx ON GENKIN (GAM, NO)"|the index genidx of GENKIN is on GAM, NO; it must be on TUK, HIN, NO, GAM
CASES
}

# Permission bits mean nothing to root: as root the case runs as user 65534,
# which then owns the installation.
doctor_names_an_unwritable_drive() {
  fresh_home
  "$RAV" init </dev/null >/dev/null 2>&1 || e2e_fail "rav init"
  local as=() out status
  if (($(id -u) == 0)); then
    if ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
      e2e_skip "root here cannot become user 65534 (a user namespace), and root may write anywhere"
    fi
    chown -R 65534:65534 "$HOME"
    as=("${E2E_AS_NOBODY[@]}")
  fi
  chmod 555 "$HOME/Downloads"
  out="$("${as[@]}" "$RAV" doctor 2>&1)"
  status=$?
  e2e_expect_eq "rav doctor with a read-only drive: status" 1 "$status"
  [[ "$out" == *"problem: drive A: $HOME/Downloads: the host directory may not be written by you"* ]] ||
    e2e_fail "rav doctor does not name the read-only drive: $out"
  [[ "$out" == *"1 problem found"* ]] || e2e_fail "rav doctor's count: $out"
}

# toudat with no file named: the data file of the installation that rav.conf
# names (--config another), found through RAV.DER as the programs find it, and
# named on stderr.
toudat_finds_the_books() {
  fresh_home
  "$RAV" init </dev/null >/dev/null 2>&1 || e2e_fail "rav init"
  local out err status conf="$HOME/.config/rav/rav.conf"
  printf '10\t4\t1\t肥料代\t0\t\t\t0\t1200\t\t経済出納簿\n' >"$CASE_DIR/rows.tsv"
  out="$("$TOUDAT" load "$CASE_DIR/rows.tsv" 2>"$CASE_DIR/err")" || e2e_fail "toudat load: $(cat "$CASE_DIR/err")"
  e2e_expect_eq "toudat load without a file" "1 rows loaded" "$out"
  e2e_expect_eq "the data file named" "toudat: the data file C:\\RAV\\DATA\\TOU.DAT of $conf: $DATA" \
    "$(cat "$CASE_DIR/err")"
  e2e_expect_eq "toudat list without a file" "$("$TOUDAT" list "$DATA")" "$("$TOUDAT" list 2>/dev/null)"

  # A second installation whose RAV.DER names another data directory.
  local other="$CASE_DIR/other" books
  "$RAV" init "$other" --config "$CASE_DIR/other.conf" </dev/null >/dev/null 2>&1 || e2e_fail "rav init other"
  books="$other/C/RAV/BOOKS/TOU.DAT"
  mkdir "$other/C/RAV/BOOKS"
  "$TOUDAT" create "$books"
  "$TOUDAT" load "$books" "$CASE_DIR/rows.tsv" >/dev/null
  "$TOUDAT" load "$books" "$CASE_DIR/rows.tsv" >/dev/null
  printf 'C:\\RAV\\BOOKS\r\n1\r\n' >"$other/C/RAV/RAV.DER"
  out="$("$TOUDAT" list --csv --config "$CASE_DIR/other.conf" 2>"$CASE_DIR/err" | wc -l)"
  e2e_expect_eq "rows of the data file RAV.DER names (header and two)" 3 "$out"
  [[ "$(cat "$CASE_DIR/err")" == *"C:\RAV\BOOKS\TOU.DAT of $CASE_DIR/other.conf: $books" ]] ||
    e2e_fail "the other data file named: $(cat "$CASE_DIR/err")"

  # A word of digits alone is undo-import's ID, of the installation's file.
  out="$("$TOUDAT" undo-import 1 2>&1)"
  e2e_expect_eq "toudat undo-import 1: status" 1 "$?"
  [[ "$out" == *"of $conf: $DATA"*"no import is recorded; nothing changed"* ]] || e2e_fail "undo-import 1: $out"

  # Refusals: status and words.
  local command words
  while IFS='|' read -r command status words; do
    out="$(eval "$command" 2>&1)"
    e2e_expect_eq "[$command]: status" "$status" "$?"
    [[ "$out" == *"$words"* ]] || e2e_fail "[$command]: expected [$words], got: $out"
  done <<CASES
XDG_CONFIG_HOME="$CASE_DIR/none" "$TOUDAT" list|1|there is no settings file $CASE_DIR/none/rav/rav.conf; make an installation with \`rav init\`
"$TOUDAT" check "$DATA" --config "$conf"|2|give it or FILE, not both
rm "$other/C/RAV/RAV.DER"; "$TOUDAT" imports --config "$CASE_DIR/other.conf"|1|has no RAV.DER, which names its data directory
CASES
  e2e_expect_eq "rows unchanged" "$("$TOUDAT" list "$DATA" | wc -l)" 2
}

demo_from_the_package() {
  fresh_home
  local status
  # A key for each of the start-up check's two reports, the latest rows of
  # the economic cash book, then Q.
  DOSPLAT_KEYS='ENTER ENTER 3 ENTER q' DOSPLAT_DUMP="$CASE_DIR/dump" timeout "$E2E_WAIT" \
    "$RAV" demo --leftover >/dev/null 2>"$CASE_DIR/err"
  status=$?
  e2e_expect_eq "rav demo: status ($(cat "$CASE_DIR/err"))" 0 "$status"
  grep -q "TUKIDX" "$CASE_DIR/dump" || e2e_fail "the start-up check did not report TUKIDX"
  grep -q "麦代金" "$CASE_DIR/dump" || e2e_fail "the demo's rows do not show"
  "$RAV" doctor --config "$HOME/.cache/rav/demo/rav.conf" >"$CASE_DIR/doctor" 2>&1 ||
    e2e_fail "rav doctor on the demo: $(cat "$CASE_DIR/doctor")"
}

run_cases() {
  e2e_case installed_refers_to_no_tree installed_refers_to_no_tree
  e2e_case init_import_list init_import_list
  e2e_case init_refuses_and_never_waits init_refuses_and_never_waits
  e2e_case doctor_names_what_is_broken doctor_names_what_is_broken
  e2e_case doctor_names_each_breakage doctor_names_each_breakage
  e2e_case doctor_names_an_unwritable_drive doctor_names_an_unwritable_drive
  e2e_case toudat_finds_the_books toudat_finds_the_books
  e2e_case demo_from_the_package demo_from_the_package
  e2e_finish
}

# Empty file systems over the source and build trees, in this mount
# namespace only.
hide_trees() {
  mount -t tmpfs -o size=1m rav-hidden "$RAV_SOURCE_DIR" || return 1
  if [[ -d "$RAV_BUILD_DIR" ]]; then mount -t tmpfs -o size=1m rav-hidden "$RAV_BUILD_DIR" || return 1; fi
  [[ ! -e "$RAV_BUILD_DIR/tools/toudat" && ! -e "$RAV_SOURCE_DIR/demo/launch" ]]
}

if [[ "${1:-}" == --hidden ]]; then
  hide_trees || { echo "the source and build trees could not be hidden"; exit 1; }
  echo "source and build trees hidden"
  run_cases
  exit
fi
# The script is read on from its open file after the trees are hidden.
for userns in "" --map-root-user; do
  if unshare --mount $userns --propagation private true 2>/dev/null; then
    unshare --mount $userns --propagation private bash "$0" --hidden
    exit
  fi
done
echo "SKIP hiding the trees: no mount namespace here (needs root or user namespaces);" \
  "the cases run with the trees in place"
run_cases
