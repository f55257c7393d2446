/*
 * Converts cash-book rows to and from their fixed record form, and opens the table with a check of
 * its indexes. ToRecord, FromRecord and CashBookLayout each spell out the same fields in the same
 * order, so a change to one must be made in all three. OpenCashBook hands CheckCashBookIndexes to
 * OpenTable; that check raises the first entry CashBookIndexFaults finds.
 */
#include "shared/cashbook.h"

#include <cstring>

#include "platform/dos/error.h"
#include "platform/store/isam_sql.h"
#include "platform/text/bytes.h"
#include "platform/text/words.h"
#include "shared/genkin.h"

namespace rav {
namespace {

using plat::LoadInt16;
using plat::LoadInt64;
using plat::StoreInt16;
using plat::StoreInt64;

// Copies exactly N bytes, the width of the row's array, with no terminating zero; `offset` + N
// must stay within the record.
template <std::size_t N>
void PutText(CashBookRecord& r, int offset, const std::array<char, N>& text) {
  std::memcpy(r.data() + offset, text.data(), N);
}

template <std::size_t N>
void GetText(const CashBookRecord& r, int offset, std::array<char, N>& text) {
  std::memcpy(text.data(), r.data() + offset, N);
}

}  // namespace

// Each offset is the one before plus that field's width: TEK at 6 takes 18, so BUM is at 24, and
// GAM at 75 takes 10, which ends the record at 85. The amounts start at odd offsets (41, 49),
// which is why they are stored byte by byte.
CashBookRecord ToRecord(const CashBookRow& row) {
  CashBookRecord r{};
  StoreInt16(r.data() + 0, row.NO);
  StoreInt16(r.data() + 2, row.TUK);
  StoreInt16(r.data() + 4, row.HIN);
  PutText(r, 6, row.TEK);
  StoreInt16(r.data() + 24, row.BUM);
  PutText(r, 26, row.KAM);
  PutText(r, 29, row.KAN);
  StoreInt64(r.data() + 41, row.NYU.scaled);
  StoreInt64(r.data() + 49, row.SYU.scaled);
  PutText(r, 57, row.BIK);
  PutText(r, 75, row.GAM);
  return r;
}

CashBookRow FromRecord(const CashBookRecord& r) {
  CashBookRow row;
  row.NO = LoadInt16(r.data() + 0);
  row.TUK = LoadInt16(r.data() + 2);
  row.HIN = LoadInt16(r.data() + 4);
  GetText(r, 6, row.TEK);
  row.BUM = LoadInt16(r.data() + 24);
  GetText(r, 26, row.KAM);
  GetText(r, 29, row.KAN);
  row.NYU.scaled = LoadInt64(r.data() + 41);
  row.SYU.scaled = LoadInt64(r.data() + 49);
  GetText(r, 57, row.BIK);
  GetText(r, 75, row.GAM);
  return row;
}

// The widths must add up to kCashBookRecordSize. The layout is built at the first call and the
// reference stays good afterwards.
const plat::isam::Layout& CashBookLayout() {
  using plat::isam::FieldType;
  static const plat::isam::Layout layout = {
      {"NO", FieldType::Int16, 2},     {"TUK", FieldType::Int16, 2},
      {"HIN", FieldType::Int16, 2},    {"TEK", FieldType::Text, 18},
      {"BUM", FieldType::Int16, 2},    {"KAM", FieldType::Text, 3},
      {"KAN", FieldType::Text, 12},    {"NYU", FieldType::Currency, 8},
      {"SYU", FieldType::Currency, 8}, {"BIK", FieldType::Text, 18},
      {"GAM", FieldType::Text, 10},
  };
  return layout;
}

}  // namespace rav

namespace rav {
namespace {

std::string Joined(const std::vector<std::string>& fields) {
  std::string s;
  for (const std::string& f : fields) s += (s.empty() ? "" : ", ") + f;
  return s.empty() ? std::string(words::Tr("nothing")) : s;
}

}  // namespace

std::vector<IndexFault> CashBookIndexFaults(int channel) {
  struct Rule {
    std::string_view index;
    std::vector<std::vector<std::string>> keys;  // any of these
    std::string_view why;
  };
  // The order here is the order of the faults, and so decides which one CheckCashBookIndexes
  // reports.
  static const Rule kRules[] = {
      {kNoIndex, {{"NO"}}, "NO"},
      {kGenIndex, {{"TUK", "HIN", "NO", "GAM"}, {"TUK", "HIN", "NO"}}, "TUK, HIN, NO, GAM"},
  };
  std::vector<IndexFault> faults;
  for (const Rule& rule : kRules) {
    const std::string index(rule.index);
    plat::isam::IndexKey key;
    try {
      key = plat::isam::KeyOfIndex(channel, rule.index);
    } catch (const plat::DosError& e) {
      // A missing index is no fault here; the next rule is still checked.
      if (e.number() == plat::err::kIndexNotFound) continue;
      // A layout mismatch becomes an entry in the list, while other errors go on to the caller.
      if (e.number() != plat::err::kLayoutMismatch) throw;
      faults.push_back({index, words::Say("the index %s of GENKIN is not on fields of the cash "
                                          "book (an expression); it must be on %s",
                                          {index, rule.why})});
      continue;
    }
    bool known = false;
    for (const auto& wanted : rule.keys) {
      // Equal lengths keep the loop below inside both lists and rule out a key with extra fields.
      // Position counts too: HIN, TUK, NO does not match TUK, HIN, NO.
      if (wanted.size() != key.fields.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        same = same && plat::isam::sql::SameName(wanted[i], key.fields[i]);
      }
      known = known || same;
    }
    // The key is judged before partial, so an index with both faults gets one entry, for its key.
    if (!known) {
      faults.push_back({index, words::Say("the index %s of GENKIN is on %s; it must be on %s",
                                          {index, Joined(key.fields), rule.why})});
    } else if (key.partial) {
      faults.push_back({index, words::Say("the index %s of GENKIN holds only some of the rows (a "
                                          "partial index); it must hold every row",
                                          {index})});
    }
  }
  return faults;
}

void CheckCashBookIndexes(int channel) {
  const std::vector<IndexFault> faults = CashBookIndexFaults(channel);
  if (!faults.empty()) plat::Raise(plat::err::kNeedsRepair, faults.front().words);
}

void OpenCashBook(std::string_view dosPath, int channel) {
  // The index look-ups in the open's own read of the file.
  plat::isam::OpenTable(dosPath, kCashBookTable, channel, CashBookLayout(), CheckCashBookIndexes);
}

}  // namespace rav
