#include "shared/cashbook.h"

#include <cstring>

namespace rav {
namespace {

void PutInt16(CashBookRecord& r, int offset, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  r[offset] = static_cast<std::uint8_t>(u & 0xFF);
  r[offset + 1] = static_cast<std::uint8_t>(u >> 8);
}

std::int16_t GetInt16(const CashBookRecord& r, int offset) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(r[offset] | (r[offset + 1] << 8)));
}

void PutInt64(CashBookRecord& r, int offset, std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) {
    r[offset + i] = static_cast<std::uint8_t>(u & 0xFF);
    u >>= 8;
  }
}

std::int64_t GetInt64(const CashBookRecord& r, int offset) {
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | r[offset + i];
  return static_cast<std::int64_t>(u);
}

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
  PutInt16(r, 0, row.NO);
  PutInt16(r, 2, row.TUK);
  PutInt16(r, 4, row.HIN);
  PutText(r, 6, row.TEK);
  PutInt16(r, 24, row.BUM);
  PutText(r, 26, row.KAM);
  PutText(r, 29, row.KAN);
  PutInt64(r, 41, row.NYU.scaled);
  PutInt64(r, 49, row.SYU.scaled);
  PutText(r, 57, row.BIK);
  PutText(r, 75, row.GAM);
  return r;
}

CashBookRow FromRecord(const CashBookRecord& r) {
  CashBookRow row;
  row.NO = GetInt16(r, 0);
  row.TUK = GetInt16(r, 2);
  row.HIN = GetInt16(r, 4);
  GetText(r, 6, row.TEK);
  row.BUM = GetInt16(r, 24);
  GetText(r, 26, row.KAM);
  GetText(r, 29, row.KAN);
  row.NYU.scaled = GetInt64(r, 41);
  row.SYU.scaled = GetInt64(r, 49);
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
