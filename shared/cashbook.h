// One row of the cash book GENKIN, and its 85-byte record form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/isam.h"
#include "platform/text/types.h"

namespace rav {

// Text fields hold Shift-JIS bytes, blank-padded to their width.
struct CashBookRow {
  std::int16_t NO = 0;         // row number; noidx orders by it
  std::int16_t TUK = 0;        // month
  std::int16_t HIN = 0;        // day
  std::array<char, 18> TEK{};  // description
  std::int16_t BUM = 0;        // department
  std::array<char, 3> KAM{};   // account code
  std::array<char, 12> KAN{};  // account name
  plat::Currency NYU{};        // receipt
  plat::Currency SYU{};        // payment
  std::array<char, 18> BIK{};  // remarks
  std::array<char, 10> GAM{};  // book name
};

inline constexpr int kCashBookRecordSize = 85;
using CashBookRecord = std::array<std::uint8_t, kCashBookRecordSize>;

// Offsets: NO 0, TUK 2, HIN 4, TEK 6, BUM 24, KAM 26, KAN 29, NYU 41, SYU 49,
// BIK 57, GAM 75; integers little-endian.
CashBookRecord ToRecord(const CashBookRow& row);
CashBookRow FromRecord(const CashBookRecord& record);

// The eleven fields, names and types in order, as OpenTable is given them.
const plat::isam::Layout& CashBookLayout();

// Opens GENKIN of the data file at the DOS path on `channel`, as every
// program of the system does: OpenTable with the cash-book layout, then
// CheckCashBookIndexes (the channel is closed again when that refuses).
void OpenCashBook(std::string_view dosPath, int channel);

// What is wrong with the keys of noidx and genidx of the table open on
// `channel`, in words in the user's language (words.h), one entry per index:
// noidx must be on NO (the writer numbers new rows on from its last row),
// genidx on TUK, HIN, NO, with or without GAM behind them (the book's date
// order). Neither may be partial. An index that is missing is not named here
// (selecting it raises 83).
struct IndexFault {
  std::string index;  // noidx or genidx
  std::string words;
};
std::vector<IndexFault> CashBookIndexFaults(int channel);
// Raises 88 (the data file needs repair) naming the first fault, if any.
void CheckCashBookIndexes(int channel);

}  // namespace rav
