#include "importer/writer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "importer/globals.h"
#include "platform/dos/error.h"
#include "platform/store/isam.h"
#include "shared/cashbook.h"
#include "shared/genkin.h"
#include "shared/handover.h"

namespace stmtimp {

namespace {

constexpr std::int16_t kNumberBeforeFirst = 9;  // an empty table starts at 10

void InsertMarkedRows(const StatementList& list, rav::CashBookRow& buffer) {
  constexpr int ch = rav::kCashBookChannel;
  for (std::size_t k = 1; k < list.size() && k <= kStatementCapacity; ++k) {
    const StatementLine& line = list[k];
    if (line.lineNo <= 0) break;
    if (SelectionMarks.at(k) != kMarked) continue;
    if (buffer.NO == std::numeric_limits<std::int16_t>::max()) {
      plat::Raise(plat::err::kOverflow, "row number beyond 32767");
    }
    ++buffer.NO;
    buffer.TUK = line.month;
    buffer.HIN = line.day;
    buffer.TEK = line.description;
    buffer.SYU = line.payment;
    buffer.NYU = line.receipt;
    rav::kEconomicBook.copy(buffer.GAM.data(), buffer.GAM.size());
    plat::isam::InsertRow(ch, rav::ToRecord(buffer));
  }
}

}  // namespace

void WriteCashBookRows(const StatementList& list) {
  namespace isam = plat::isam;
  constexpr int ch = rav::kCashBookChannel;
  const std::string path = rav::HandOver().DataDirectory + std::string(rav::kDataFileName);
  isam::OpenTable(path, rav::kCashBookTable, ch, rav::CashBookLayout());
  bool inTransaction = false;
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
    }
    InsertMarkedRows(list, buffer);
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
}

}  // namespace stmtimp
