// The record of the importer's imports, kept in TOU.DAT in a table of its own
// (TORIKOMI) beside the cash book GENKIN, and the undo of an import.
// platform/STORE.md gives the table's columns.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/cashbook.h"

namespace rav {

inline constexpr std::string_view kImportTable = "TORIKOMI";

using Digest = std::array<std::uint8_t, 32>;  // SHA-256

Digest Sha256(std::span<const std::uint8_t> bytes);
Digest Sha256(std::string_view bytes);
// The digest of a row as it stands in GENKIN: of its 85-byte record.
Digest RowDigest(const CashBookRecord& record);

// One confirmed import.
struct ImportEntry {
  std::int64_t id = 0;       // given by RecordImport, counting up
  std::string when;          // local time, "YYYY-MM-DD HH:MM:SS"
  std::string path;          // the download file's DOS path, Shift-JIS
  std::int64_t size = 0;     // the file's size in bytes
  Digest hash{};             // SHA-256 of the file's content
  std::int16_t firstNo = 0;  // NO of the first row written
  std::int16_t lastNo = 0;   // NO of the last row written
  std::vector<Digest> rows;  // RowDigest of each row written, in NO order
  std::string undone;        // when it was undone ("" while its rows are in the book)
};

// The local time now in the form of ImportEntry::when.
std::string LocalTimeNow();
// "YYYY/MM/DD HH:MM" of a time in the form of ImportEntry::when.
std::string MinutesOf(std::string_view when);

// Adds `entry` (its id is set here) on the connection of an open GENKIN,
// creating the table when it is missing. Runs in whatever transaction is open
// there, so that an import and its record land together.
void RecordImport(sqlite3* db, ImportEntry& entry);
// Every recorded import, oldest first; none when the table is missing.
std::vector<ImportEntry> Imports(sqlite3* db);
// The latest import, not undone, of a file with this size and content.
std::optional<ImportEntry> LatestImportOf(sqlite3* db, std::int64_t size, const Digest& hash);

enum class UndoStatus {
  Undone,         // the rows are deleted, the import is marked undone
  NoImports,      // nothing is recorded
  NoSuchImport,   // no import of that id
  AlreadyUndone,  // undone before (entry.undone says when)
  RowsGone,       // none of its rows is in the book any more
  RowsChanged,    // some rows differ from what was written, or are gone
};

struct UndoOutcome {
  UndoStatus status = UndoStatus::NoImports;
  ImportEntry entry;                  // the import concerned (not for NoImports, NoSuchImport)
  std::vector<std::int16_t> changed;  // RowsChanged: NO of each row that differs or is gone
};

// Deletes the rows of the import `id` (the latest import when none is given)
// in one transaction of its own, only when every one of them is in GENKIN as
// it was written; otherwise changes nothing. Needs no transaction open.
UndoOutcome UndoImport(sqlite3* db, std::optional<std::int64_t> id = std::nullopt);

}  // namespace rav
