// The data-file tool's library: makes and inspects TOU.DAT files on the host.
// The command `toudat` and the tests use it.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/cashbook.h"
#include "shared/import_log.h"

namespace toudat {

// A failure of the tool itself (file present, unknown index, bad input line).
// Failures of the data file raise plat::DosError with its number.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CreateOptions {
  bool noidx = true;                         // the main program's index on NO
  bool genidx = true;                        // the main program's index for the book order
  std::vector<std::string> leftoverIndexes;  // any of the nine leftover index names
};

// Creates a new TOU.DAT with the table GENKIN and the chosen indexes.
// Fails when the file exists.
void CreateDataFile(const std::filesystem::path& file, const CreateOptions& options = {});
// Appends rows in the order given, in one transaction.
void AppendRows(const std::filesystem::path& file, const std::vector<rav::CashBookRow>& rows);
// Every row in insertion order.
std::vector<rav::CashBookRow> ReadRows(const std::filesystem::path& file);
// Index names of GENKIN, as stored.
std::vector<std::string> IndexNames(const std::filesystem::path& file);
void AddIndex(const std::filesystem::path& file, std::string_view name);
// SQLite's integrity check passes.
bool IntegrityOk(const std::filesystem::path& file);

// The importer's record of its imports, kept in the record file beside the
// data file (RecordFile), oldest first (none when nothing is recorded).
std::filesystem::path RecordFile(const std::filesystem::path& file);
std::vector<rav::ImportEntry> ListImports(const std::filesystem::path& file);
// The undo of an import (the latest when no id is given), through the record
// file: see rav::UndoImport. No record file: NoImports.
rav::UndoOutcome UndoImport(const std::filesystem::path& file, std::optional<std::int64_t> id);
// The previous version kept the record inside the data file (table
// TORIKOMI): whether this file does, and the move of that table into the
// record file (made when missing) in one commit across both files; how many
// imports were moved (0 when there was no such table).
bool HoldsOldImportTable(const std::filesystem::path& file);
int MoveOldImportTable(const std::filesystem::path& file);
// The record as UTF-8 text with a header line: ID, when, rows, first and last
// NO, when undone, the file's DOS path, size and SHA-256.
std::string FormatImports(const std::vector<rav::ImportEntry>& imports);
// What an undo did, in one line; status 0 when the rows were deleted.
std::pair<int, std::string> DescribeUndo(const rav::UndoOutcome& outcome);
// What a check of a data file finds, in words for the user.
struct CheckResult {
  std::vector<std::string> problems;  // each one makes the programs refuse the file
  std::vector<std::string> notes;     // worth knowing; the programs take the file
  bool Refused() const { return !problems.empty(); }
};
// Opens the file as the programs do (the table GENKIN and its layout, the
// indexes noidx and genidx), reads every row and runs SQLite's integrity
// check. Other tables in the file are left alone. Like the programs' next
// open, rolls back what a killed writer left in a hot journal.
CheckResult CheckDataFile(const std::filesystem::path& file);

// A row from UTF-8 texts (converted to Shift-JIS and blank-padded).
rav::CashBookRow MakeRow(int no, int month, int day, std::string_view descriptionUtf8,
                         std::int64_t receiptUnits, std::int64_t paymentUnits,
                         std::string_view bookUtf8 = "経済出納簿", int department = 0,
                         std::string_view accountCode = "", std::string_view accountNameUtf8 = "",
                         std::string_view remarksUtf8 = "");

// The key columns the tool gives an index of that name (matched in any case);
// empty for a name it does not know.
std::vector<std::string> IndexKey(std::string_view name);

// Rows from UTF-8 text, one per line: NO, TUK, HIN, TEK, BUM, KAM, KAN, NYU,
// SYU, BIK, GAM, separated by tabs, or by commas with CSV quoting. Amounts in
// whole units or with up to four decimals. A first line that starts with "NO"
// is a header. Raises Error naming the line of a bad row.
std::vector<rav::CashBookRow> ParseRows(std::string_view text, bool csv);
// The rows as UTF-8 text in the same columns with a header line: texts decoded
// and without their trailing blanks, amounts in units with decimals only where
// needed.
std::string FormatRows(const std::vector<rav::CashBookRow>& rows, bool csv);

}  // namespace toudat
