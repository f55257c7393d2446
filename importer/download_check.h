// What the import step knows of the chosen download file beyond its detail
// lines: its size and content hash (which file it is), and what the reading
// lost of the lines that begin with "明細".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "importer/reader.h"
#include "shared/import_log.h"

namespace stmtimp {

struct DownloadFacts {
  std::string path;  // DOS path, as the reader opened it
  std::int64_t size = 0;
  rav::Digest hash{};
  // The lines (ended by CR, LF or CR LF) that begin with "明細", blanks in
  // front allowed.
  int detailLines = 0;
  bool holdsQuote = false;  // a double quote anywhere in the file
};

// Reads the file's bytes through a fixed buffer (the reader has opened it
// just before).
DownloadFacts ExamineDownloadFile(std::string_view dosPath);
// The same from the bytes themselves.
DownloadFacts FactsOf(std::string_view dosPath, std::string_view bytes);

struct ReadingLoss {
  int notRead = 0;                       // lines beginning with "明細" that no item taken began
  std::vector<std::int16_t> cutByComma;  // lineNo of each line a comma cut short
};

// Compares what the reader took with the file's lines. `listFull`: the
// reader stopped at the capacity, so the lines behind it are not counted.
ReadingLoss CompareWithFile(const DownloadFacts& facts, const ReadTally& tally, bool listFull);

}  // namespace stmtimp
