// The record of the importer's imports and the undo of an import. The record
// is a file of its own beside TOU.DAT in the data directory (TORIKOMI.DAT, an
// SQLite database with the table TORIKOMI), so that TOU.DAT holds only what
// the main program made and the rows the importer appends. The record file
// is attached to the connection of TOU.DAT: an import's rows and its record
// commit together, in one commit across both files. platform/STORE.md gives
// the table's columns.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/cashbook.h"

namespace rav {

// The record file's name, beside TOU.DAT.
inline constexpr std::string_view kImportRecordFileName = "TORIKOMI.DAT";
// Its table; also the name of the table of imports that the previous version
// kept inside TOU.DAT.
inline constexpr std::string_view kImportTable = "TORIKOMI";
// The schema name the record file is attached under.
inline constexpr std::string_view kRecordSchema = "kiroku";

// What a record may hold: an import writes at most the 800 lines of one list;
// a record beyond these bounds is refused without its digests being loaded.
inline constexpr std::int64_t kMostRowsPerImport = 800;
inline constexpr std::int64_t kMostPathBytes = 512;
inline constexpr std::int64_t kMostTimeBytes = 32;
// No row of the record file is larger (an 800-row import takes some 26 000
// bytes): a larger one makes the reading of the record fail at once.
inline constexpr int kMostRecordBytes = 1 << 20;

using Digest = std::array<std::uint8_t, 32>;  // SHA-256

Digest Sha256(std::span<const std::uint8_t> bytes);
Digest Sha256(std::string_view bytes);
// The digest of a row as it stands in GENKIN: of its 85-byte record.
Digest RowDigest(const CashBookRecord& record);

// The bytes of a row's record that the writer takes over from the last row.
inline constexpr std::size_t kInheritedFirst = 24;  // BUM, KAM, KAN: 24 to 40
inline constexpr std::size_t kInheritedFirstLength = 17;
inline constexpr std::size_t kInheritedSecond = 57;  // BIK: 57 to 74
inline constexpr std::size_t kInheritedSecondLength = 18;
using InheritedFields = std::array<std::uint8_t, kInheritedFirstLength + kInheritedSecondLength>;
InheritedFields InheritedOf(const CashBookRecord& record);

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
  // What the writer took over from the book's last row into every row it
  // wrote: BUM, KAM and KAN (bytes 24 to 40 of the record) and BIK (57 to
  // 74). The bookkeeper completes these; a row with only these changed is
  // still the import's. None in records made before it was kept.
  std::optional<InheritedFields> inherited;
  // Empty for a sound record; else what is wrong with it (its range and its
  // count disagree, a value out of bounds), in the user's language: such a
  // record is never undone, and its digests are not loaded.
  std::string fault;
};

// The local time now in the form of ImportEntry::when.
std::string LocalTimeNow();
// "YYYY/MM/DD HH:MM" of a time in the form of ImportEntry::when.
std::string MinutesOf(std::string_view when);

// The record file of the data file at `dataFile` (host paths): beside it.
std::filesystem::path RecordFileBeside(const std::filesystem::path& dataFile);
// The same for the data directory's DOS path (ending in a backslash, as
// DataDirectory does): the host directory of its TOU.DAT, and in it the
// record file's own name (the system makes it under that name only).
std::filesystem::path RecordFileOf(std::string_view dataDirectory);

// Attaches the record file (a host path) to `db`, a connection of TOU.DAT
// with no transaction open, under kRecordSchema, with the rollback journal
// and the syncs of every commit. A missing file is made (empty, readable by
// its owner only) when `create`; else 53. A file that is not a regular file,
// or not a database: 88; one that cannot be written: 70. Raises its error
// number on any failure, the connection left without it.
void AttachRecord(sqlite3* db, const std::filesystem::path& recordFile, bool create);

// Adds `entry` (its id is set here) to the attached record, creating the
// table when it is missing. Runs in whatever transaction is open there, so
// that an import and its record land together.
void RecordImport(sqlite3* db, ImportEntry& entry);
// Every recorded import, oldest first; none when the table is missing.
std::vector<ImportEntry> Imports(sqlite3* db);
// Whether `record`, a row of GENKIN with the NO of the import's row `i`, is
// that row as the import wrote it, byte for byte.
bool UnchangedSinceImport(const ImportEntry& entry, std::size_t i, const CashBookRecord& record);
// Whether it is still the import's row: unchanged, or changed only in the
// fields the bookkeeper completes (department, accounts, remarks); a changed
// date, description, amount or book makes it another row.
bool WrittenByImport(const ImportEntry& entry, std::size_t i, const CashBookRecord& record);

// The latest sound import, not undone, of a file with this size and content.
std::optional<ImportEntry> LatestImportOf(sqlite3* db, std::int64_t size, const Digest& hash);

enum class UndoStatus {
  Undone,          // the rows are deleted, the import is marked undone
  NoImports,       // nothing is recorded
  NoSuchImport,    // no import of that id
  AlreadyUndone,   // undone before (entry.undone says when)
  RowsGone,        // none of its rows is in the book any more
  RowsChanged,     // some rows differ from what was written, or are gone
  ClaimedByLater,  // a later import still in the book holds rows of its range
  RecordUnsound,   // the record itself is out of its bounds (entry.fault says how)
};

struct UndoOutcome {
  UndoStatus status = UndoStatus::NoImports;
  ImportEntry entry;                  // the import concerned (not for NoImports, NoSuchImport)
  std::vector<std::int16_t> changed;  // RowsChanged: NO of each row that differs or is gone
  std::optional<ImportEntry> later;   // ClaimedByLater: the later import
};

// Deletes the rows of the import `id` (the latest import when none is given)
// in one transaction of its own across TOU.DAT and the attached record. An
// import's rows are the rows of its range that no later import still in the
// book claims: the undo goes ahead only when no later import (not undone,
// with a row of its own in the book) holds a NO of its range, and every row
// of the range is in GENKIN as it was written; otherwise it changes nothing.
// Needs no transaction open.
UndoOutcome UndoImport(sqlite3* db, std::optional<std::int64_t> id = std::nullopt);

// The previous version's table of imports inside TOU.DAT (the connection's
// main database): whether it is there, and its move into the attached record
// in one commit across both files. The moved imports come first, under their
// own IDs; imports the record file held already follow them, numbered on.
// Returns how many were moved.
bool HoldsOldImportTable(sqlite3* db);
int MoveOldImportTable(sqlite3* db);

}  // namespace rav
