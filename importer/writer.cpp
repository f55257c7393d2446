#include "importer/writer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "importer/globals.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "platform/store/isam_sql.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "shared/handover.h"
#include "shared/import_log.h"

namespace stmtimp {

namespace {

constexpr std::int16_t kNumberBeforeFirst = 9;  // an empty table starts at 10

// The slots the writer takes: marked, holding a line, up to the first empty
// slot or slot 800.
template <class Visit>
void ForEachMarkedLine(const StatementList& list, Visit visit) {
  for (std::size_t k = 1; k < list.size() && k <= kStatementCapacity; ++k) {
    const StatementLine& line = list[k];
    if (line.lineNo <= 0) break;
    if (SelectionMarks.at(k) == kMarked) visit(line);
  }
}

// Inserts the marked lines; the digest of each row as inserted goes to `rows`.
void InsertMarkedRows(const StatementList& list, rav::CashBookRow& buffer,
                      std::vector<rav::Digest>& rows) {
  constexpr int ch = rav::kCashBookChannel;
  ForEachMarkedLine(list, [&](const StatementLine& line) {
    if (buffer.NO == std::numeric_limits<std::int16_t>::max()) {
      plat::Raise(plat::err::kOverflow, "row number beyond 32767");
    }
    ++buffer.NO;
    buffer.TUK = line.month;
    buffer.HIN = line.day;
    buffer.TEK = line.description;
    buffer.SYU = line.payment;
    buffer.NYU = line.receipt;
    rav::EconomicBook().copy(buffer.GAM.data(), buffer.GAM.size());
    const rav::CashBookRecord record = rav::ToRecord(buffer);
    plat::isam::InsertRow(ch, record);
    rows.push_back(rav::RowDigest(record));
  });
}

}  // namespace

int MarkedLineCount(const StatementList& list) {
  int n = 0;
  ForEachMarkedLine(list, [&](const StatementLine&) { ++n; });
  return n;
}

WrittenRows WriteCashBookRows(const StatementList& list, const DownloadFacts* source) {
  namespace isam = plat::isam;
  constexpr int ch = rav::kCashBookChannel;
  const std::string path = rav::HandOver().DataDirectory + std::string(rav::kDataFileName);
  isam::OpenTable(path, rav::kCashBookTable, ch, rav::CashBookLayout());
  bool inTransaction = false;
  WrittenRows written;
  try {
    isam::BeginTransaction(ch);
    inTransaction = true;
    isam::SelectIndex(ch, rav::kNoIndex);
    isam::MoveToLast(ch);
    // Fields the writer does not set keep the values of the table's last row.
    rav::CashBookRow buffer{};
    if (isam::IsAtEnd(ch)) {
      buffer.NO = kNumberBeforeFirst;
    } else {
      rav::CashBookRecord record{};
      isam::RetrieveRow(ch, record);
      buffer = rav::FromRecord(record);
      written.inheritedFrom = buffer.NO;
    }
    std::vector<rav::Digest> rows;
    InsertMarkedRows(list, buffer, rows);
    written.count = static_cast<int>(rows.size());
    written.lastNo = buffer.NO;
    written.firstNo = static_cast<std::int16_t>(buffer.NO - written.count + 1);
    if (written.count > 0 && source != nullptr) {
      rav::ImportEntry entry;
      entry.when = rav::LocalTimeNow();
      entry.path = source->path;
      entry.size = source->size;
      entry.hash = source->hash;
      entry.firstNo = written.firstNo;
      entry.lastNo = written.lastNo;
      entry.rows = std::move(rows);
      rav::RecordImport(plat::isam::sql::Connection(ch), entry);
    }
    isam::CommitTransaction(ch);
    inTransaction = false;
  } catch (...) {
    // None of the rows stays, so that running the import step again cannot
    // enter the same entries twice. The first error is the one reported.
    try {
      if (inTransaction) isam::RollbackTransaction(ch);
    } catch (const plat::DosError&) {
    }
    try {
      isam::CloseTable(ch);
    } catch (const plat::DosError&) {
    }
    throw;
  }
  isam::CloseTable(ch);
  return written;
}

}  // namespace stmtimp
