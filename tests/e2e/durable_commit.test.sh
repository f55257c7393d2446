#!/usr/bin/env bash
# Every write of the programs and of toudat is durable before it is reported
# done, seen in the system calls (strace): after the commit's unlink of
# TOU.DAT-journal the data directory is opened and synced, and only then does
# the program say it is done. (The power-loss trials assume what the unix VFS
# does; this looks at what it really does.)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# STRACE: strace -f of what follows it into $CASE_DIR/trace. Skips the case
# where strace cannot trace.
set_strace() {
  strace -f -qq -o /dev/null true 2>/dev/null ||
    e2e_skip "strace cannot trace here (not installed, or ptrace not allowed)"
  STRACE=(strace -f -qq -s 80 -e trace=openat,openat2,unlink,unlinkat,fdatasync,fsync,write,writev
          -o "$CASE_DIR/trace")
}

# In the trace of a commit: the journal is created; the data directory is
# synced (the new entry) before the journal is unlinked; after the last
# unlink before the first line holding DONE (a text: the start of what the
# program writes when it is done) the directory is synced again, before DONE.
expect_synced_before() {  # DONE
  local verdict
  verdict="$(awk -v dir="$(dirname "$E2E_DATA")" -v done="$1" '
    BEGIN { state = "no journal" }
    index($0, done) { print state; found = 1; exit }
    # A name below a drive is opened from a descriptor of the drive directory
    # (openat2, or openat name by name), so a name is matched by its end.
    /openat2?\(/ && index($0, "TOU.DAT-journal\"") && /O_RDWR/ && /O_CREAT/ {
      state = "journal created, directory not synced"; next
    }
    /unlink(at)?\(/ && index($0, "TOU.DAT-journal\"") && $NF == "0" {
      if (state == "journal created, directory synced") state = "unlinked, directory not synced"
      next
    }
    /openat2?\(/ && /O_RDONLY/ && match($0, /"[^"]*"/) {
      name = substr($0, RSTART + 1, RLENGTH - 2)
      if (name == dir || (length(name) < length(dir) &&
                          substr(dir, length(dir) - length(name)) == "/" name)) fd = $NF
      next
    }
    fd != "" && $2 ~ ("^f(data)?sync\\(" fd "\\)") && $NF == "0" {
      if (state == "journal created, directory not synced") state = "journal created, directory synced"
      if (state == "unlinked, directory not synced") state = "synced"
      fd = ""
    }
    END { if (!found) print "never done" }' "$CASE_DIR/trace")"
  e2e_expect_eq "the directory synced after the journal's creation and its unlink, before [$1]" \
    synced "$verdict"
}

# In the trace of a commit across TOU.DAT and the record file beside it:
# SQLite writes a super-journal beside TOU.DAT and syncs it and the
# directory; deleting it commits both files, and the directory is synced
# after that unlink and after the last unlink of a journal (TOU.DAT's and
# TORIKOMI.DAT's), all before DONE.
expect_two_file_commit() {  # DONE
  local verdict
  verdict="$(awk -v dir="$(dirname "$E2E_DATA")" -v done="$1" '
    BEGIN { super = "no super-journal"; record = "record journal never unlinked"; pending = 0 }
    index($0, done) { found = 1; exit }
    # Names below a drive are opened and unlinked from a descriptor of a
    # directory of the drive (openat2, unlinkat): matched by their ends.
    /openat2?\(/ && index($0, "TOU.DAT-mj") && /O_CREAT/ {
      super = "super-journal created, never unlinked"; next
    }
    /unlink(at)?\(/ && index($0, "TOU.DAT-mj") && $NF == "0" {
      if (super == "super-journal created, never unlinked") super = "unlinked"
      pending = 1; next
    }
    /unlink(at)?\(/ && index($0, "TORIKOMI.DAT-journal\"") && $NF == "0" {
      record = "unlinked"; pending = 1; next
    }
    /unlink(at)?\(/ && index($0, "TOU.DAT-journal\"") && $NF == "0" { pending = 1; next }
    /openat2?\(/ && /O_RDONLY/ && match($0, /"[^"]*"/) {
      name = substr($0, RSTART + 1, RLENGTH - 2)
      if (name == dir || (length(name) < length(dir) &&
                          substr(dir, length(dir) - length(name)) == "/" name)) fd = $NF
      next
    }
    fd != "" && $2 ~ ("^f(data)?sync\\(" fd "\\)") && $NF == "0" { pending = 0; fd = "" }
    END {
      if (!found) print "never done"
      else if (super != "unlinked") print super
      else if (record != "unlinked") print record
      else if (pending) print "an unlink not synced before done"
      else print "synced"
    }' "$CASE_DIR/trace")"
  e2e_expect_eq "the two-file commit through its super-journal, synced before [$1]" \
    synced "$verdict"
}

toudat_load() {
  e2e_install "$CASE_DIR"
  set_strace
  "${STRACE[@]}" "$E2E_TOUDAT" load "$E2E_DATA" "$CASE_DIR/rows.tsv" >/dev/null
  expect_synced_before 'write(1, "3 rows loaded'
}

import() {
  e2e_install "$CASE_DIR"
  set_strace
  e2e_api "$CASE_DIR/A/FIVE.API" 5
  local dump="$CASE_DIR/dump"
  e2e_headless "$dump" 'F10 DOWN ENTER ENTER "     " F10 y ENTER' STMTIMP.EXE "${STRACE[@]}"
  e2e_expect_eq "rows after the import" 8 "$(e2e_row_count "$E2E_DATA")"
  # The first screen dump that shows the completion message.
  local header
  header="$(awk '/^=== /{h = $0} /インポートされました/ {print h; exit}' "$dump")"
  [[ -n "$header" ]] || { e2e_fail "the completion message was never shown"; return; }
  expect_synced_before "\"$header"
  expect_two_file_commit "\"$header"
  e2e_expect_eq "the import recorded beside TOU.DAT" 2 \
    "$("$E2E_TOUDAT" imports "$E2E_DATA" | wc -l)"
}

startchk_drop() {
  e2e_install "$CASE_DIR" --leftover BUMIDX
  set_strace
  local dump="$CASE_DIR/dump"
  e2e_headless "$dump" 'ENTER q' RAV.EXE "${STRACE[@]}"
  e2e_expect_eq "indexes left" "noidx genidx" "$("$E2E_TOUDAT" indexes "$E2E_DATA" | cut -f1 | xargs)"
  local header
  header="$(awk '/^=== /{h = $0} /BUMIDX　を削除しました/ {print h; exit}' "$dump")"
  [[ -n "$header" ]] || { e2e_fail "the drop was never reported"; return; }
  expect_synced_before "\"$header"
}

e2e_case toudat_load toudat_load
e2e_case import import
e2e_case startchk_drop startchk_drop
e2e_finish
