#include "importer/download_check.h"

#include <nettle/sha2.h>

#include <fstream>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"

namespace stmtimp {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;

// Takes the file piece by piece: its hash, and its lines that begin with
// "明細" after any blanks (the reader's item rule skips blanks and line ends).
class Examiner {
 public:
  explicit Examiner(std::string_view dosPath) {
    facts_.path = dosPath;
    sha256_init(&ctx_);
  }
  void Take(std::string_view bytes) {
    sha256_update(&ctx_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    facts_.size += static_cast<std::int64_t>(bytes.size());
    for (const char c : bytes) {
      if (c == '"') facts_.holdsQuote = true;
      if (c == '\r' || c == '\n') {
        matched_ = 0;
        inLine_ = false;
      } else if (inLine_ || (c == ' ' && matched_ == 0)) {
        continue;  // the rest of a line looked at, or a blank before its first item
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
  DownloadFacts Done() {
    sha256_digest(&ctx_, facts_.hash.size(), facts_.hash.data());
    return facts_;
  }

 private:
  const std::string& mark_ = DetailMark();
  DownloadFacts facts_;
  sha256_ctx ctx_{};
  std::size_t matched_ = 0;  // bytes of "明細" seen at the start of the line
  bool inLine_ = false;      // past the start of the line: the rest does not count
};

}  // namespace

DownloadFacts FactsOf(std::string_view dosPath, std::string_view bytes) {
  Examiner examiner(dosPath);
  examiner.Take(bytes);
  return examiner.Done();
}

DownloadFacts ExamineDownloadFile(std::string_view dosPath) {
  std::ifstream in(plat::HostPath(dosPath), std::ios::binary);
  if (!in) plat::Raise(plat::err::kFileNotFound, "cannot read " + std::string(dosPath));
  Examiner examiner(dosPath);
  std::string chunk(kChunkBytes, '\0');
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    examiner.Take(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) plat::Raise(plat::err::kDiskMedia, "reading " + std::string(dosPath));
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
