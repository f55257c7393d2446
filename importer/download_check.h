// What the import step knows of the chosen download file beyond its detail
// lines: its size and content hash (which file it is), and what the reading
// lost of the lines that begin with "明細". The reader gathers it from the
// same bytes it reads the lines from (ReadDownloadFile).
#pragma once

#include <nettle/sha2.h>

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
  // The lines (ended by CR, LF or CR LF) that begin with "明細", blanks in
  // front allowed.
  int detailLines = 0;
  bool holdsQuote = false;  // a double quote anywhere in the file
};

// Takes a file piece by piece, in order: its size, its hash, and its lines
// that begin with "明細" after any blanks (the reader's item rule skips blanks
// and line ends).
class DownloadExaminer {
 public:
  explicit DownloadExaminer(std::string_view dosPath);
  void Take(std::string_view bytes);
  // The facts of every byte taken.
  DownloadFacts Done();

 private:
  const std::string& mark_;
  DownloadFacts facts_;
  sha256_ctx ctx_{};
  std::size_t matched_ = 0;  // bytes of "明細" seen at the start of the line
  bool inLine_ = false;      // past the start of the line: the rest does not count
};

// The facts of these bytes, as if they were the file's.
DownloadFacts FactsOf(std::string_view dosPath, std::string_view bytes);

// How the items taken as detail lines stood in the file.
struct ReadTally {
  int fromLineStarts = 0;                // began a line of the file (blanks in front allowed)
  std::vector<std::int16_t> cutByComma;  // lineNo of each one a comma ended
};

struct ReadingLoss {
  int notRead = 0;                       // lines beginning with "明細" that no item taken began
  std::vector<std::int16_t> cutByComma;  // lineNo of each line a comma cut short
};

// Compares what the reader took with the file's lines. `listFull`: the
// reader stopped at the capacity, so the lines behind it are not counted.
ReadingLoss CompareWithFile(const DownloadFacts& facts, const ReadTally& tally, bool listFull);

}  // namespace stmtimp
