// What the import step knows of the chosen download file beyond its detail
// lines: its size and content hash (which file it is), and what the reading
// lost of the lines that begin with "明細".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/import_log.h"

namespace stmtimp {

struct DownloadFacts {
  std::string path;  // DOS path, as the reader opened it
  std::int64_t size = 0;
  rav::Digest hash{};
  // The physical lines (ended by CR, LF or CR LF) that begin with "明細",
  // blanks in front allowed: each line's text from "明細" to its end.
  std::vector<std::string> detailLines;
  bool holdsQuote = false;  // a double quote anywhere in the file
};

// Reads the file's bytes (the reader has opened it just before).
DownloadFacts ExamineDownloadFile(std::string_view dosPath);
// The same from the bytes themselves.
DownloadFacts FactsOf(std::string_view dosPath, std::string_view bytes);

struct ReadingLoss {
  int notRead = 0;                        // lines beginning with "明細" that no item took
  std::vector<std::int16_t> cutByComma;  // lineNo of each line a comma cut short
};

// Compares the items the reader took as detail lines (in order; item k is
// line k) with the file's lines. `listFull`: the reader stopped at the
// capacity, so the lines behind it are not counted as lost.
ReadingLoss CompareWithFile(const DownloadFacts& facts, const std::vector<std::string>& taken,
                            bool listFull);

}  // namespace stmtimp
