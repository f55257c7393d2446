#include "importer/download_check.h"

#include <fstream>
#include <iterator>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"

namespace stmtimp {
namespace {

constexpr std::string_view kDetailMark = "\x96\xBE\x8D\xD7";  // 明細

}  // namespace

DownloadFacts FactsOf(std::string_view dosPath, std::string_view bytes) {
  DownloadFacts facts;
  facts.path = dosPath;
  facts.size = static_cast<std::int64_t>(bytes.size());
  facts.hash = rav::Sha256(bytes);
  facts.holdsQuote = bytes.find('"') != std::string_view::npos;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.starts_with(kDetailMark)) facts.detailLines.emplace_back(line);
    at = end;
    if (at < bytes.size() && bytes[at] == '\r') ++at;
    if (at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return facts;
}

DownloadFacts ExamineDownloadFile(std::string_view dosPath) {
  std::ifstream in(plat::HostPath(dosPath), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) plat::Raise(plat::err::kDiskMedia, "reading " + std::string(dosPath));
  return FactsOf(dosPath, bytes);
}

ReadingLoss CompareWithFile(const DownloadFacts& facts, const std::vector<std::string>& taken,
                            bool listFull) {
  ReadingLoss loss;
  // Each item taken is the start of the next file line that begins with it:
  // all of it, or the part in front of a comma. An item that began with a
  // quote matches no line.
  std::size_t next = 0;
  for (std::size_t k = 0; k < taken.size(); ++k) {
    const std::string& item = taken[k];
    for (std::size_t j = next; j < facts.detailLines.size(); ++j) {
      const std::string& line = facts.detailLines[j];
      if (!line.starts_with(item)) continue;
      if (line.size() > item.size() && line[item.size()] == ',') {
        loss.cutByComma.push_back(static_cast<std::int16_t>(k + 1));
      }
      next = j + 1;
      break;
    }
  }
  const auto lines = static_cast<int>(facts.detailLines.size());
  const auto read = static_cast<int>(taken.size());
  if (!listFull && read < lines) loss.notRead = lines - read;
  return loss;
}

}  // namespace stmtimp
