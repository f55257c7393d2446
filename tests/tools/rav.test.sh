#!/usr/bin/env bash
# The rav command as a user meets it, from a `cmake --install` into a
# temporary prefix: rav init on a fresh account (the desktop's download
# folder, the drives up to C:, the eras, the end of input), what it claims
# and leaves behind, the modes of what it makes, hostile settings, and what
# rav doctor says of the terminal, the download folder and the books' modes.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

PREFIX="$E2E_TMP/prefix"
e2e_install_prefix "$PREFIX"
RAV="$PREFIX/bin/rav"

fresh_home() {
  HOME="$CASE_DIR/home"
  export HOME
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  mkdir -p "$HOME"
}

# rav doctor in a terminal of the size given (script(1) gives it a terminal
# of its own): what it says of the terminal.
doctor_in_terminal() {  # COLUMNS ROWS
  script -qec "stty cols $1 rows $2; '$RAV' doctor --config '$CASE_DIR/none.conf'" /dev/null </dev/null |
    tr -d '\r' | grep 'the terminal is'
}

doctor_checks_the_terminal_size() {
  fresh_home
  local cols rows words out
  while IFS='|' read -r cols rows words; do
    out="$(doctor_in_terminal "$cols" "$rows")"
    [[ "$out" == *"$words"* ]] || e2e_fail "rav doctor in ${cols}x$rows: expected [$words], got [$out]"
  done <<'CASES'
80|25|ok: the terminal is 80x25
132|40|ok: the terminal is 132x40
80|24|problem: the terminal is 80x24, smaller than the 80x25 the package needs
79|25|problem: the terminal is 79x25, smaller than
CASES
}

setting() {  # LETTER: the host directory rav.conf maps it on
  sed -n "s/^$1 = //p" "$HOME/.config/rav/rav.conf"
}

# A fresh account: no ~/Downloads yet, or a desktop that names another
# download folder (missing too), or one that names the home directory itself
# (which there means "none").
init_takes_the_desktops_download_folder() {
  local dirs expected out
  while IFS='|' read -r dirs expected; do
    rm -rf "$CASE_DIR/home"
    fresh_home
    rmdir "$HOME/Downloads" 2>/dev/null
    if [[ -n "$dirs" ]]; then
      mkdir -p "$HOME/.config"
      printf '# written by the desktop\nXDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOWNLOAD_DIR=%s\n' "$dirs" \
        >"$HOME/.config/user-dirs.dirs"
    fi
    out="$("$RAV" init </dev/null 2>&1)" || { e2e_fail "rav init with [$dirs]: $out"; continue; }
    e2e_expect_eq "A: with user-dirs [$dirs]" "$HOME/$expected" "$(setting A)"
    [[ -d "$HOME/$expected" ]] || e2e_fail "the download folder $expected was not made"
    [[ "$out" == *"made now"* ]] || e2e_fail "rav init does not say it made the folder: $out"
  done <<'CASES'
|Downloads
"$HOME/Téléchargements"|Téléchargements
"$HOME/a b/dl"|a b/dl
"$HOME"|Downloads
"$HOME/"|Downloads
CASES
  rm -rf "$CASE_DIR/home"
  fresh_home
  out="$("$RAV" init --downloads "$HOME" </dev/null 2>&1)"
  e2e_expect_eq "rav init --downloads \$HOME: status" 1 "$?"
  [[ "$out" == *"is your home directory or holds it"* ]] || e2e_fail "--downloads \$HOME: $out"
  [[ ! -e "$HOME/.config/rav/rav.conf" ]] || e2e_fail "--downloads \$HOME wrote settings"
}

# Every drive from A: up to C: is mapped, so the chooser lists C:.
chooser_lists_c() {
  fresh_home
  "$RAV" init </dev/null >/dev/null 2>&1 || e2e_fail "rav init"
  [[ -d "$(setting B)" && "$(setting B)" == "$HOME/.local/share/rav/B" ]] || e2e_fail "B: is $(setting B)"
  # Main menu 1, the opening screen, F10 to the chooser in C:\RAV\DATA, ESC
  # back to the menu, Q.
  DOSPLAT_KEYS='1 F10 ESC q' DOSPLAT_DUMP="$CASE_DIR/dump" timeout "$E2E_WAIT" "$RAV" \
    >/dev/null 2>"$CASE_DIR/err" || e2e_fail "rav: $(cat "$CASE_DIR/err")"
  local drive
  for drive in A B C; do
    grep -q -- "- $drive -" "$CASE_DIR/dump" || e2e_fail "the chooser does not list $drive:"
  done
  # And the doctor names a gap that hides C:.
  sed -i '/^B = /d' "$HOME/.config/rav/rav.conf"
  local out
  out="$("$RAV" doctor 2>&1)"
  [[ "$out" == *"problem: drive B: is not mapped, so the file chooser"*"never offers C:"* ]] ||
    e2e_fail "rav doctor on a gap at B: $out"
}

init_takes_real_eras() {
  local options status words out era year
  while IFS='|' read -r options status words; do
    rm -rf "$CASE_DIR/home"
    fresh_home
    out="$(eval "'$RAV' init $options" </dev/null 2>&1)"
    e2e_expect_eq "rav init $options: status" "$status" "$?"
    [[ "$out" == *"$words"* ]] || e2e_fail "rav init $options: expected [$words], got [$out]"
    if ((status == 0)); then
      read -r _ era _ year <<<"$options"
      e2e_expect_eq "RAVMAIN.INI of rav init $options" "$(printf 'era=%s\nyear=%s' "$era" "$year")" \
        "$(grep -E '^(era|year)=' "$HOME/.local/share/rav/C/RAV/RAVMAIN.INI")"
    else
      [[ ! -e "$HOME/.config/rav/rav.conf" && ! -e "$HOME/.local/share/rav/C" ]] ||
        e2e_fail "rav init $options left something behind"
    fi
  done <<'CASES'
--era Foo|1|the era "Foo" is not one of the eras 明治 1-45, 大正 1-15, 昭和 1-64, 平成 1-31, 令和 1-
--era 平成 --year 40|1|the year "40" is not a year of 平成, which has the years 1 to 31
--era 平成 --year 31|0|fiscal year 平成31
--era 明治 --year 46|1|which has the years 1 to 45
--era 明治 --year 45|0|fiscal year 明治45
--era 大正 --year 15|0|fiscal year 大正15
--era 昭和 --year 65|1|which has the years 1 to 64
--era 令和 --year 99|0|fiscal year 令和99
CASES
}

# The end of input at a question stops rav init, with nothing made; an
# answer the era does not have is asked again.
init_stops_at_the_end_of_input() {
  local input words out
  while IFS='|' read -r input words; do
    rm -rf "$CASE_DIR/home"
    fresh_home
    out="$(printf "$input" | script -qec "'$RAV' init" /dev/null | tr -d '\r')"
    [[ "$out" == *"$words"* ]] || e2e_fail "rav init on [$input]: expected [$words], got [$out]"
    [[ ! -e "$HOME/.config/rav/rav.conf" && ! -e "$HOME/.local/share/rav" ]] ||
      e2e_fail "rav init on [$input] left $(find "$HOME" -mindepth 1 | tr '\n' ' ')"
  done <<'CASES'
\004|the input ended before an answer to "Fiscal era (年号)"; nothing was made
\n\004|the input ended before an answer to "Fiscal year of the era (年度)"; nothing was made
Foo\n\004|the era "Foo" is not one of the eras
CASES
}

# A second init into the same directory is refused and leaves the first
# installation as it was, byte for byte; a failed init takes away only what
# it made.
init_claims_before_it_fills() {
  fresh_home
  local out before
  "$RAV" init "$CASE_DIR/books" --config "$CASE_DIR/first.conf" </dev/null >/dev/null 2>&1 ||
    e2e_fail "first rav init"
  before="$(cd "$CASE_DIR/books" && find . -printf '%p %s %m\n' | sort)"
  cp "$CASE_DIR/books/C/RAV/DATA/TOU.DAT" "$CASE_DIR/first.dat"
  out="$("$RAV" init "$CASE_DIR/books" --config "$CASE_DIR/second.conf" </dev/null 2>&1)"
  e2e_expect_eq "second rav init into the same directory: status" 1 "$?"
  [[ "$out" == *"holds an installation already"* ]] || e2e_fail "second rav init: $out"
  cmp -s "$CASE_DIR/books/C/RAV/DATA/TOU.DAT" "$CASE_DIR/first.dat" || e2e_fail "the first TOU.DAT changed"
  e2e_expect_eq "the first installation" "$before" "$(cd "$CASE_DIR/books" && find . -printf '%p %s %m\n' | sort)"
  [[ ! -e "$CASE_DIR/second.conf" ]] || e2e_fail "the second init wrote its settings"

  # Failing late (the settings' folder is a file): what it made goes, the
  # folders that were there stay.
  mkdir -p "$CASE_DIR/kept"
  echo keep >"$CASE_DIR/kept/mine.txt"
  : >"$CASE_DIR/blocker"
  out="$("$RAV" init "$CASE_DIR/kept/new/books" --config "$CASE_DIR/blocker/rav.conf" </dev/null 2>&1)"
  e2e_expect_eq "rav init with its settings' folder a file: status" 1 "$?"
  e2e_expect_eq "what stays of the failed init" "mine.txt" "$(ls "$CASE_DIR/kept")"
  [[ -d "$HOME/Downloads" ]] || e2e_fail "the failed init took away the download folder that was there"
}

# What rav init makes is private, whatever the umask; rav doctor says when
# another user can read the books.
init_makes_the_books_private() {
  local mask path want out
  for mask in 0000 0022 0277; do
    rm -rf "$CASE_DIR/home"
    fresh_home
    (umask "$mask" && "$RAV" init </dev/null >/dev/null 2>&1) || e2e_fail "rav init under umask $mask"
    while read -r path want; do
      e2e_expect_eq "mode of $path under umask $mask" "$want" "$(stat -c %a "$HOME/$path")"
    done <<'MODES'
.local/share/rav 700
.local/share/rav/B 700
.local/share/rav/C 700
.local/share/rav/C/RAV 700
.local/share/rav/C/RAV/DATA 700
.local/share/rav/C/RAV/DATA/TOU.DAT 600
.local/share/rav/C/RAV/RAV.DER 600
.local/share/rav/C/RAV/RAVMAIN.INI 600
.config/rav/rav.conf 600
MODES
  done
  out="$("$RAV" doctor 2>&1)" || e2e_fail "rav doctor on a private installation: $out"
  chmod 644 "$HOME/.local/share/rav/C/RAV/DATA/TOU.DAT"
  chmod 755 "$HOME/.local/share/rav/C/RAV/DATA"
  out="$("$RAV" doctor 2>&1)"
  e2e_expect_eq "rav doctor on books others can read: status" 1 "$?"
  [[ "$out" == *"problem: another user can read $HOME/.local/share/rav/C/RAV/DATA (mode 0755)"* &&
    "$out" == *"problem: another user can read $HOME/.local/share/rav/C/RAV/DATA/TOU.DAT (mode 0644)"* &&
    "$out" == *"2 problems found"* ]] || e2e_fail "rav doctor on books others can read: $out"
}

# Statements waiting in the desktop's download folder while A: is another,
# empty folder.
doctor_sees_statements_outside_a() {
  fresh_home
  mkdir -p "$CASE_DIR/bank" "$HOME/Downloads"
  "$RAV" init --downloads "$CASE_DIR/bank" </dev/null >/dev/null 2>&1 || e2e_fail "rav init"
  local out
  "$RAV" doctor >/dev/null 2>&1 || e2e_fail "rav doctor with nothing waiting"
  : >"$HOME/Downloads/JA0601.API"
  out="$("$RAV" doctor 2>&1)"
  e2e_expect_eq "rav doctor with a statement outside A:: status" 1 "$?"
  [[ "$out" == *"problem: drive A: $CASE_DIR/bank holds no download file (.API), but the desktop's download folder $HOME/Downloads holds 1;"* ]] ||
    e2e_fail "rav doctor with a statement outside A:: $out"
  : >"$CASE_DIR/bank/JA0602.API"
  "$RAV" doctor >/dev/null 2>&1 || e2e_fail "rav doctor with a statement in A:"
}

# Hostile settings: a folder name that would smuggle in a drive, or one that
# names another folder, is refused; so is a settings file that is no regular
# file, or one without an end.
hostile_settings() {
  fresh_home
  local name out
  for name in "$(printf 'dir\nB = /')" "$(printf 'dir\rB = /')" "dir " "$(printf 'd\tir')" "a;b"; do
    mkdir -p "$CASE_DIR/$name" 2>/dev/null
    out="$(cd "$CASE_DIR" && timeout 5 "$RAV" init --downloads "$name" </dev/null 2>&1)"
    e2e_expect_eq "rav init --downloads [$name]: status" 1 "$?"
    [[ "$out" == *"cannot be a drive"* ]] || e2e_fail "rav init --downloads [$name]: $out"
    [[ ! -e "$HOME/.config/rav/rav.conf" ]] || { e2e_fail "rav init --downloads [$name] wrote: $(cat "$HOME/.config/rav/rav.conf")"; rm -f "$HOME/.config/rav/rav.conf"; }
  done
  # Blanks inside the path are its own: they read back as they are.
  mkdir -p "$CASE_DIR/ dir/a  b"
  (cd "$CASE_DIR" && "$RAV" init --downloads " dir/a  b" </dev/null >/dev/null 2>&1) || e2e_fail "rav init --downloads [ dir/a  b]"
  e2e_expect_eq "A: of [ dir/a  b]" "$CASE_DIR/ dir/a  b" "$(setting A)"
  "$RAV" doctor >/dev/null 2>&1 || e2e_fail "rav doctor on [ dir/a  b]: $("$RAV" doctor 2>&1)"
  # A planted line that maps the root or the home as a drive: rav doctor
  # names it.
  sed -i "s|^A = .*|A = $HOME|; s|^B = .*|B = /|" "$HOME/.config/rav/rav.conf"
  out="$("$RAV" doctor 2>&1)"
  [[ "$out" == *"problem: drive A: $HOME: the host directory is your home directory or holds it"* &&
    "$out" == *"problem: drive B: /: the host directory is your home directory or holds it"* ]] ||
    e2e_fail "rav doctor on drives over the home: $out"
  mkfifo "$CASE_DIR/fifo"
  while IFS='|' read -r name words; do
    out="$(timeout 5 "$RAV" doctor --config "$name" 2>&1)"
    e2e_expect_eq "rav doctor --config $name: status" 1 "$?"
    [[ "$out" == *"$words"* ]] || e2e_fail "rav doctor --config $name: $out"
    out="$(timeout 5 "$RAV" --config "$name" 2>&1)"
    [[ "$out" == *"$words"* ]] || e2e_fail "rav --config $name: $out"
  done <<CASES
/dev/zero|the settings file /dev/zero is not a regular file
$CASE_DIR/fifo|is not a regular file
$CASE_DIR|is not a regular file
CASES
  head -c 100000 /dev/zero | tr '\0' '#' >"$CASE_DIR/big.conf"
  out="$(timeout 5 "$RAV" doctor --config "$CASE_DIR/big.conf" 2>&1)"
  [[ "$out" == *"is larger than 65536 bytes"* ]] || e2e_fail "a settings file of 100000 bytes: $out"
}

e2e_case init_takes_the_desktops_download_folder init_takes_the_desktops_download_folder
e2e_case chooser_lists_c chooser_lists_c
e2e_case init_takes_real_eras init_takes_real_eras
e2e_case init_stops_at_the_end_of_input init_stops_at_the_end_of_input
e2e_case init_claims_before_it_fills init_claims_before_it_fills
e2e_case init_makes_the_books_private init_makes_the_books_private
e2e_case doctor_sees_statements_outside_a doctor_sees_statements_outside_a
e2e_case hostile_settings hostile_settings
e2e_case doctor_checks_the_terminal_size doctor_checks_the_terminal_size
e2e_finish
