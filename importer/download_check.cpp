#include "importer/download_check.h"

#include "importer/reader.h"

namespace stmtimp {

DownloadExaminer::DownloadExaminer(std::string_view dosPath) : mark_(DetailMark()) {
  facts_.path = dosPath;
  sha256_init(&ctx_);
}

void DownloadExaminer::Take(std::string_view bytes) {
  sha256_update(&ctx_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  facts_.size += static_cast<std::int64_t>(bytes.size());
  if (!facts_.holdsQuote && bytes.find('"') != std::string_view::npos) facts_.holdsQuote = true;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (inLine_) {
      // The rest of a line looked at: on to its end, CR or LF, whichever
      // comes first.
      std::size_t end = bytes.find('\n', pos);
      const std::size_t cr =
          bytes.substr(0, end == std::string_view::npos ? bytes.size() : end).find('\r', pos);
      if (cr != std::string_view::npos) end = cr;
      if (end == std::string_view::npos) return;
      pos = end;
    }
    const char c = bytes[pos++];
    if (c == '\r' || c == '\n') {
      matched_ = 0;
      inLine_ = false;
    } else if (c == ' ' && matched_ == 0) {
      continue;  // a blank before the line's first item
    } else if (c == mark_[matched_]) {
      if (++matched_ == mark_.size()) {
        ++facts_.detailLines;
        inLine_ = true;
      }
    } else {
      inLine_ = true;
    }
  }
}

DownloadFacts DownloadExaminer::Done() {
  sha256_digest(&ctx_, facts_.hash.size(), facts_.hash.data());
  return facts_;
}

DownloadFacts FactsOf(std::string_view dosPath, std::string_view bytes) {
  DownloadExaminer examiner(dosPath);
  examiner.Take(bytes);
  return examiner.Done();
}

ReadingLoss CompareWithFile(const DownloadFacts& facts, const ReadTally& tally, bool listFull) {
  ReadingLoss loss;
  loss.cutByComma = tally.cutByComma;
  // A line no item began was swallowed by a quoted item running on over the
  // line ends.
  if (!listFull && tally.fromLineStarts < facts.detailLines) {
    loss.notRead = facts.detailLines - tally.fromLineStarts;
  }
  return loss;
}

}  // namespace stmtimp
