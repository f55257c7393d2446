#include "tests/support/toudat_fixture.h"

#include "platform/store/isam.h"

namespace testsupport {

std::filesystem::path MakeDataFile(const std::filesystem::path& dir,
                                   const std::vector<rav::CashBookRow>& rows,
                                   const toudat::CreateOptions& options) {
  std::filesystem::path file = dir / "TOU.DAT";
  toudat::CreateDataFile(file, options);
  if (!rows.empty()) toudat::AppendRows(file, rows);
  return file;
}

void OpenCashBook(int channel) {
  plat::isam::OpenTable("C:\\DATA\\TOU.DAT", rav::kCashBookTable, channel, rav::CashBookLayout());
}

rav::CashBookRow CurrentRow(int channel) {
  rav::CashBookRecord record{};
  plat::isam::RetrieveRow(channel, record);
  return rav::FromRecord(record);
}

rav::CashBookRow OtherBookRow(int no, int month, int day) {
  return toudat::MakeRow(no, month, day, "other", 1, 0, "農協口座");
}

}  // namespace testsupport
