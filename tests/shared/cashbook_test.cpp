/*
 * Checks that a cash-book row turns into a fixed byte record and back without loss, and that the
 * field layout describes the same bytes. A sample row goes through ToRecord and is compared at
 * fixed offsets, raw bytes make the trip in the other direction, and the layout's widths are added
 * up to reach the same offsets. The offsets stand in two tables here, so a change to a field's
 * width has to be made in both.
 */
#include "shared/cashbook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

// The numbers have unequal bytes so that the byte order shows: 0x0102 must be stored as 02 01, and
// -10000, which ends in D8F0, as F0 D8 followed by six FF.
rav::CashBookRow SampleRow() {
  rav::CashBookRow row;
  row.NO = 0x0102;
  row.TUK = -2;
  row.HIN = 31;
  std::memcpy(row.TEK.data(), "ABCDEFGHIJKLMNOPQR", 18);
  row.BUM = 0x7FFF;
  std::memcpy(row.KAM.data(), "K\0M", 3);
  std::memcpy(row.KAN.data(), "\x8C\x6F\x8D\xCF      \0\0", 12);
  row.NYU = plat::Currency{0x0102030405060708};
  row.SYU = plat::Currency{-10000};
  std::memcpy(row.BIK.data(), "remarks           ", 18);
  std::memcpy(row.GAM.data(), "\x8C\x6F\x8D\xCF\x8F\x6F\x94\x5B\x95\xEB", 10);
  return row;
}

TEST(CashBookRecord, FieldsLieAtTheirOffsetsLittleEndian) {
  const rav::CashBookRecord r = rav::ToRecord(SampleRow());
  struct Case {
    int offset;
    std::string bytes;
  };
  const Case cases[] = {
      {0, std::string("\x02\x01", 2)},
      {2, std::string("\xFE\xFF", 2)},
      {4, std::string("\x1F\x00", 2)},
      {6, "ABCDEFGHIJKLMNOPQR"},
      {24, std::string("\xFF\x7F", 2)},
      {26, std::string("K\0M", 3)},
      {29, std::string("\x8C\x6F\x8D\xCF      \0\0", 12)},
      {41, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)},
      {49, std::string("\xF0\xD8\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
      {57, "remarks           "},
      {75, "\x8C\x6F\x8D\xCF\x8F\x6F\x94\x5B\x95\xEB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + c.offset, c.bytes.size()),
              c.bytes)
        << "at offset " << c.offset;
  }
}

TEST(CashBookRecord, AnyRecordSurvivesFromRecordAndBack) {
  rav::CashBookRecord r;
  // Neighbouring bytes all differ, so a field that is shifted, swapped or dropped changes the
  // result.
  std::iota(r.begin(), r.end(), std::uint8_t{0x80});
  EXPECT_EQ(rav::ToRecord(rav::FromRecord(r)), r);
}

TEST(CashBookLayout, DescribesTheRecordFieldByField) {
  const auto& layout = rav::CashBookLayout();
  // Must stop the test on failure, because the loop below indexes the two tables of 11 entries by
  // the layout's size.
  ASSERT_EQ(layout.size(), 11u);
  EXPECT_EQ(plat::isam::RecordSize(layout), rav::kCashBookRecordSize);
  // Each field of the layout starts at the offset where ToRecord puts it (the
  // offsets of FieldsLieAtTheirOffsetsLittleEndian).
  const char* names[] = {"NO",  "TUK", "HIN", "TEK", "BUM", "KAM",
                         "KAN", "NYU", "SYU", "BIK", "GAM"};
  const int offsets[] = {0, 2, 4, 6, 24, 26, 29, 41, 49, 57, 75};
  int offset = 0;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    EXPECT_EQ(layout[i].name, names[i]);
    EXPECT_EQ(offset, offsets[i]) << layout[i].name;
    // The running sum of the widths is the next field's offset: TEK starts at 6 and is 18 wide, so
    // BUM starts at 24.
    offset += layout[i].width;
  }
  EXPECT_EQ(layout[3].type, plat::isam::FieldType::Text);
  EXPECT_EQ(layout[7].type, plat::isam::FieldType::Currency);
  EXPECT_EQ(layout[4].type, plat::isam::FieldType::Int16);
}

}  // namespace
