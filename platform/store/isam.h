// The ISAM table store: tables of a data file on numbered channels, named
// indexes, a cursor along the current index. Backed by SQLite: the data file
// is an SQLite database (platform/STORE.md gives its schema).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/bytes.h"

namespace plat::isam {

enum class FieldType { Int16, Currency, Text };

struct FieldSpec {
  std::string name;
  FieldType type;
  int width;  // bytes: 2 for Int16, 8 for Currency, the text's width for Text
};
using Layout = std::vector<FieldSpec>;

// Record width of a layout (sum of widths).
int RecordSize(const Layout& layout);

// Opens `table` of the data file at the DOS path on `channel`. Checks the
// layout against the table (84 when they differ, 82 table missing); never
// creates the file (53 when absent). 73 when the engine is not resident, 88 when
// the file is not a database or damaged, 70 read-only, 75 locked.
// `alsoCheck`, when given, runs on the open channel inside the same read of
// the file as the open's own checks (one lock, one look for a hot journal);
// when it throws, the table is closed and the error passes on.
void OpenTable(std::string_view dosPath, std::string_view table, int channel, const Layout& layout,
               const std::function<void(int channel)>& alsoCheck = {});
// The same for a data file named by its host path, for host tools that check a
// file as the programs will open it (the data-file tool); no drive is used.
void OpenTableAtHostPath(const std::filesystem::path& hostFile, std::string_view table, int channel,
                         const Layout& layout);
void SelectIndex(int channel,
                 std::string_view indexName);  // 83 when missing; names match in any case
// The key of an index of the open table, without making it current: the
// layout's names of its key fields in key order, and whether the index is
// partial (holds only some rows). 83 when missing; 84 when a part of the key
// is not a field of the layout (an expression).
struct IndexKey {
  std::vector<std::string> fields;
  bool partial = false;
};
IndexKey KeyOfIndex(int channel, std::string_view indexName);
void MoveToLast(int channel);
void MoveToPrevious(int channel);
// MoveToLast, then MoveToPrevious until the current row's field holds `value`
// (the field's bytes as the record holds them), done inside the engine: the
// last such row in the current order becomes current. No row holds it:
// IsBeforeFirst (IsAtEnd when the table is empty). MoveToPrevious goes on
// from that row along every row. 84 for a field the layout does not have or a
// value of another width.
void MoveToLastHolding(int channel, std::string_view field, std::span<const std::uint8_t> value);
bool IsAtEnd(int channel);        // no current row because the table is empty
bool IsBeforeFirst(int channel);  // a move back has passed the first row
void RetrieveRow(int channel,
                 std::span<std::uint8_t> record);  // the current row, as the layout's record
void InsertRow(int channel, std::span<const std::uint8_t> record);
void DropIndex(int channel, std::string_view indexName);  // 83 when missing, table left as it was
void CloseTable(int channel);
void CloseAllTables();

// Several inserts that land together or not at all.
void BeginTransaction(int channel);
void CommitTransaction(int channel);
void RollbackTransaction(int channel);

// Test seam: whether the engine counts as resident (also the setting
// DOSPLAT_ISAM_ABSENT=1).
void SetEngineResident(bool resident);

}  // namespace plat::isam
