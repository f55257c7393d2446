// The download-file reader with the platform's item reader: whatever the
// file holds, the lines read fill slots 1 to n of the list without a gap,
// every slot behind them stays zero, and nothing is written outside the list
// (AddressSanitizer watches the list's one block); the facts of the reading
// are those of the whole file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "importer/globals.h"
#include "importer/reader.h"
#include "platform/dos/error.h"
#include "platform/dos/textfile.h"
#include "tests/support/drives.h"
#include "tests/support/e2e_chosen.h"

namespace {

struct World {
  testsupport::TempDrives drives{"C"};
  World() { testsupport::ChooseDownloadFile("C:\\", "FUZZ.API"); }
};

bool IsZero(const stmtimp::StatementLine& line) {
  for (char c : line.description) {
    if (c != 0) return false;
  }
  return line.lineNo == 0 && line.month == 0 && line.day == 0 && line.receipt.scaled == 0 &&
         line.payment.scaled == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  {
    std::ofstream out(world.drives.Host('C') / "FUZZ.API", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  stmtimp::StatementList list(stmtimp::kStatementSlots);
  stmtimp::DownloadReading reading;
  try {
    reading = stmtimp::ReadDownloadFile(list, "C:\\FUZZ.API");
    plat::CloseFile(stmtimp::kDownloadChannel);
  } catch (const plat::DosError&) {
    std::abort();  // a file that is there and readable always reads
  }
  // The facts of the one reading are those of every byte of the file.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const stmtimp::DownloadFacts whole = stmtimp::FactsOf("C:\\FUZZ.API", bytes);
  if (reading.facts.size != static_cast<std::int64_t>(size) || reading.facts.hash != whole.hash ||
      reading.facts.detailLines != whole.detailLines ||
      reading.facts.holdsQuote != whole.holdsQuote) {
    std::abort();
  }
  if (list.size() != static_cast<std::size_t>(stmtimp::kStatementSlots)) std::abort();
  if (!IsZero(list[0])) std::abort();
  std::size_t n = 1;
  for (; n < list.size() && list[n].lineNo != 0; ++n) {
    if (list[n].lineNo != static_cast<std::int16_t>(n)) std::abort();
    // The amount goes to one of the two fields only.
    if (list[n].receipt.scaled != 0 && list[n].payment.scaled != 0) std::abort();
    for (char c : list[n].description) {
      if (c == '\t') std::abort();  // the description ends at its tab
    }
  }
  for (; n < list.size(); ++n) {
    if (!IsZero(list[n])) std::abort();
  }
  return 0;
}
