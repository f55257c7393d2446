#!/usr/bin/env bash
# The rav command as a user meets it, from a `cmake --install` into a
# temporary prefix: what rav doctor says of the terminal it runs in.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

PREFIX="$E2E_TMP/prefix"
if ! cmake --install "$RAV_BUILD_DIR" --prefix "$PREFIX" >"$E2E_TMP/install.log" 2>&1; then
  cat "$E2E_TMP/install.log" >&2
  echo "cmake --install failed"
  exit 1
fi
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

e2e_case doctor_checks_the_terminal_size doctor_checks_the_terminal_size
e2e_finish
