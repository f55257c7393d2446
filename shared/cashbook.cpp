#include "shared/cashbook.h"

#include <cstring>

#include "platform/text/bytes.h"

namespace rav {
namespace {

using plat::LoadInt16;
using plat::LoadInt64;
using plat::StoreInt16;
using plat::StoreInt64;

template <std::size_t N>
void PutText(CashBookRecord& r, int offset, const std::array<char, N>& text) {
  std::memcpy(r.data() + offset, text.data(), N);
}

template <std::size_t N>
void GetText(const CashBookRecord& r, int offset, std::array<char, N>& text) {
  std::memcpy(text.data(), r.data() + offset, N);
}

}  // namespace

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
