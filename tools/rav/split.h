// `rav split FILE.API`: a download of more than 800 detail lines, the most the
// importer reads, written as parts of at most 800 detail lines each beside it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ravcmd {

inline constexpr std::size_t kDetailLinesPerPart = 800;

// One part: its host file name and its bytes.
struct DownloadPart {
  std::string name;
  std::string bytes;
};

// The parts of a download's bytes: the lines before the first detail line
// (those beginning with "明細", blanks in front allowed) and after the last
// one go into every part as they are; each part takes up to `perPart` detail
// lines in order, with the other lines that stand between them. Line ends
// (CR LF, LF or CR) stay as they were. Fewer than two parts when the file
// needs no split. `hostName` names the parts: "<stem>_<n>.<ext>", the stem
// cut so that each name stays a DOS 8.3 name, upper case, which the chooser
// shows as it is.
std::vector<DownloadPart> SplitDownload(std::string_view bytes, std::string_view hostName,
                                        std::size_t perPart = kDetailLinesPerPart);

// Writes the parts of `file` beside it. Refuses (UserError), writing nothing,
// when a part's name is taken in the folder (in any case); removes the parts
// it made when writing one fails. Says on `out` what it wrote.
void SplitDownloadFile(const std::filesystem::path& file, std::ostream& out);

}  // namespace ravcmd
