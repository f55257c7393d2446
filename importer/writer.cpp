#include "importer/writer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "importer/globals.h"
#include "platform/dos/dos.h"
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

// Inserts the marked lines and gives their number; with `rows`, the digest
// of each row as inserted goes there (only a recorded import needs them).
int InsertMarkedRows(const StatementList& list, rav::CashBookRow& buffer,
                     std::vector<rav::Digest>* rows) {
  constexpr int ch = rav::kCashBookChannel;
  int count = 0;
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
    ++count;
    if (rows != nullptr) rows->push_back(rav::RowDigest(record));
  });
  return count;
}

}  // namespace

std::int64_t LatestImportNow(const DownloadFacts& facts) {
  namespace isam = plat::isam;
  constexpr int ch = rav::kCashBookChannel;
  std::int64_t id = 0;
  try {
    isam::OpenTable(rav::HandOver().DataDirectory + std::string(rav::kDataFileName),
                    rav::kCashBookTable, ch, rav::CashBookLayout());
    try {
      sqlite3* db = isam::sql::Connection(ch);
      rav::AttachRecord(db, rav::RecordFileOf(rav::HandOver().DataDirectory), false);
      const std::optional<rav::ImportEntry> latest =
          rav::LatestImportOf(db, facts.size, facts.hash);
      if (latest) id = latest->id;
    } catch (const plat::DosError&) {
      // No record, or none that can be read: nothing seen.
    }
    isam::CloseTable(ch);
  } catch (const plat::DosError&) {
    // The writer meets the data file's error itself.
  }
  return id;
}

int MarkedLineCount(const StatementList& list) {
  int n = 0;
  ForEachMarkedLine(list, [&](const StatementLine&) { ++n; });
  return n;
}

WrittenRows WriteCashBookRows(const StatementList& list, const DownloadFacts* source,
                              std::int64_t seenImport) {
  namespace isam = plat::isam;
  constexpr int ch = rav::kCashBookChannel;
  const std::string path = rav::HandOver().DataDirectory + std::string(rav::kDataFileName);
  rav::OpenCashBook(path, ch);
  bool inTransaction = false;
  WrittenRows written;
  try {
    sqlite3* db = isam::sql::Connection(ch);
    bool recorded = false;
    if (source != nullptr) {
      // The record file beside TOU.DAT, attached before the transaction so
      // that the commit spans both files.
      try {
        rav::AttachRecord(db, rav::RecordFileOf(rav::HandOver().DataDirectory), true);
        recorded = true;
      } catch (const plat::DosError& e) {
        // Locked past the busy wait: as a locked data file (see writer.h).
        if (e.number() == plat::err::kFileAccess) throw;
        written.recordError = e.number();
      }
    }
    isam::BeginTransaction(ch);
    inTransaction = true;
    if (recorded) {
      // Asked again under the write lock: two sessions on the same file can
      // both have passed the review.
      try {
        std::optional<rav::ImportEntry> latest =
            rav::LatestImportOf(db, source->size, source->hash);
        if (latest && latest->id > seenImport) {
          written.importedMeanwhile = std::move(latest);
          isam::RollbackTransaction(ch);
          inTransaction = false;
          isam::CloseTable(ch);
          return written;
        }
      } catch (const plat::DosError& e) {
        // A record that cannot be read is left out of this import.
        if (e.number() == plat::err::kFileAccess) throw;
        written.recordError = e.number();
        recorded = false;
      }
    }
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
    if (recorded) rows.reserve(kStatementCapacity);
    written.count = InsertMarkedRows(list, buffer, recorded ? &rows : nullptr);
    written.lastNo = buffer.NO;
    written.firstNo = static_cast<std::int16_t>(buffer.NO - written.count + 1);
    if (written.count > 0 && recorded) {
      rav::ImportEntry entry;
      entry.when = rav::LocalTimeNow();
      entry.path = source->path;
      entry.size = source->size;
      entry.hash = source->hash;
      entry.firstNo = written.firstNo;
      entry.lastNo = written.lastNo;
      entry.rows = std::move(rows);
      entry.inherited = rav::InheritedOf(rav::ToRecord(buffer));
      // A record table that takes no record leaves the import unrecorded.
      isam::sql::Exec(db, "SAVEPOINT record");
      try {
        rav::RecordImport(db, entry);
        isam::sql::Exec(db, "RELEASE record");
      } catch (const plat::DosError& e) {
        if (e.number() == plat::err::kDiskFull || e.number() == plat::err::kFileAccess ||
            e.number() == plat::err::kOutOfMemory) {
          throw;
        }
        isam::sql::Exec(db, "ROLLBACK TO record");
        isam::sql::Exec(db, "RELEASE record");
        written.recordError = e.number();
      }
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
