/*
 * Cuts a long Shift-JIS download into numbered parts in memory and then writes them beside the
 * original. SplitDownload touches no files: it marks the detail lines, shares them out and puts
 * the same head and tail around each share. SplitDownloadFile does the work on the disk around it,
 * in a fixed order: read, split, look for taken names, write. An empty list of parts means that
 * the download needs no split, and then nothing is written.
 */
#include "tools/rav/split.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "platform/text/sjis.h"
#include "platform/text/utf8.h"
#include "platform/text/words.h"
#include "tools/rav/rav.h"

namespace ravcmd {
namespace {

// A download of a bank is some hundred kilobytes; more is not a download.
constexpr off_t kMostBytes = 64L * 1024 * 1024;

// The view points into the buffer given to Lines and is valid only as long as that buffer.
struct Line {
  std::string_view bytes;  // with its line end
  bool detail = false;
};

// Cuts without losing a byte: the lines joined again are the input. The mark is turned into
// Shift-JIS because the download is compared byte by byte in that encoding.
std::vector<Line> Lines(std::string_view bytes) {
  static const std::string mark = sjis::FromUtf8("明細");
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Searching single bytes is enough: the second byte of a Shift-JIS character is 0x40 or above,
    // so it is never a CR or LF.
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      end = bytes.size();
    } else if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') {
      end += 2;
    } else {
      end += 1;
    }
    const std::string_view line = bytes.substr(at, end - at);
    const std::size_t text = line.find_first_not_of(" \t");
    // The test for npos must come first, as substr would raise on a line that holds nothing but
    // blanks.
    lines.push_back({line, text != std::string_view::npos && line.substr(text).starts_with(mark)});
    at = end;
  }
  return lines;
}

// A character that may stand in the name as it is: ASCII letters and digits,
// '-', '_', half-width katakana and double-byte characters.
bool Kept(std::string_view sjisChar) {
  // Double-byte characters pass whole; only single bytes are looked at one by one.
  if (sjisChar.size() == 2) return true;
  const auto c = static_cast<unsigned char>(sjisChar[0]);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '_' || (c >= 0xA1 && c <= 0xDF);
}

// The first characters of a Shift-JIS text that may stand in a DOS name,
// ASCII upper-cased, at most `most` bytes, no character cut.
std::string NamePart(std::string_view sjisText, std::size_t most) {
  // Unfit characters are skipped, but the first fit one that has no room ends the name, so that no
  // shorter one from further on slips in. With `most` 6, "abc-明細" gives "ABC-明": four bytes and
  // two, and 細 would make eight.
  std::string out;
  for (std::size_t i = 0; i < sjisText.size();) {
    const std::size_t n = sjis::CharLength(sjisText, i);
    const std::string_view c = sjisText.substr(i, n);
    i += n;
    if (!Kept(c)) continue;
    if (out.size() + n > most) break;
    // Only single bytes are upper-cased. The second byte of a double-byte character may equal an
    // ASCII small letter, and changing it would make another character.
    out += n == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c[0]))) : c[0];
    if (n == 2) out += c[1];
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string ReadDownload(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    throw UserError(words::Say("cannot open %s: %s", {file.string(), std::strerror(errno)}));
  }
  struct stat st {};
  std::string bytes;
  try {
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      throw UserError(words::Say("%s is not a file", {file.string()}));
    }
    if (st.st_size > kMostBytes) {
      throw UserError(words::Say("%s is too large for a download", {file.string()}));
    }
    // The size found at the start bounds the reading. A file that grows meanwhile is read up to
    // that size, and one that shrinks is cut below to what was really there.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        throw UserError(words::Say("cannot read %s: %s", {file.string(), std::strerror(errno)}));
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return bytes;
}

void WriteNew(const fs::path& file, std::string_view bytes) {
  // O_EXCL makes an existing name an error, so a file that appears after the check for taken names
  // is not overwritten either.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw UserError(words::Say("cannot make %s: %s", {file.string(), std::strerror(errno)}));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure too; going on would loop for ever. errno is saved
    // because close() may change it.
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      throw UserError(words::Say("cannot write %s: %s", {file.string(), std::strerror(e)}));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    throw UserError(words::Say("cannot write %s: %s", {file.string(), std::strerror(errno)}));
  }
}

}  // namespace

std::vector<DownloadPart> SplitDownload(std::string_view bytes, std::string_view hostName,
                                        std::size_t perPart) {
  const std::vector<Line> lines = Lines(bytes);
  const auto isDetail = [](const Line& l) { return l.detail; };
  const auto first = std::find_if(lines.begin(), lines.end(), isDetail);
  if (first == lines.end()) return {};
  // base() of the reverse search is the place just after the last detail line, so the range from
  // `first` to `last` includes that line.
  const auto last = std::find_if(lines.rbegin(), lines.rend(), isDetail).base();
  std::string head;
  for (auto it = lines.begin(); it != first; ++it) head += it->bytes;
  std::string tail;
  for (auto it = last; it != lines.end(); ++it) tail += it->bytes;

  std::vector<std::string> bodies;
  std::size_t details = 0;
  for (auto it = first; it != last; ++it) {
    if (it->detail && details++ % perPart == 0) bodies.emplace_back();
    bodies.back() += it->bytes;
  }
  if (bodies.size() < 2) return {};

  const std::size_t dot = hostName.rfind('.');
  const std::string stem = sjis::FromUtf8(hostName.substr(0, dot));
  const std::string ext =
      dot == std::string_view::npos ? "" : NamePart(sjis::FromUtf8(hostName.substr(dot + 1)), 3);
  std::vector<DownloadPart> parts;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::string suffix = "_" + std::to_string(i + 1);
    // The suffix comes out of the eight bytes of the name: "_1" leaves six for the stem and "_10"
    // five. "statement.api" becomes STATEM_1.API, STATEM_2.API. A stem with nothing usable becomes
    // PART.
    std::string base = NamePart(stem, 8 - suffix.size());
    if (base.empty()) base = "PART";
    const std::string sjisName = base + suffix + (ext.empty() ? "" : "." + ext);
    parts.push_back({sjis::ToUtf8(sjisName), head + bodies[i] + tail});
  }
  return parts;
}

void SplitDownloadFile(const fs::path& file, std::ostream& out) {
  const std::string bytes = ReadDownload(file);
  const std::string name = file.filename().string();
  if (!utf8::IsValid(name)) {
    throw UserError(words::Say("%s: the name is not UTF-8", {file.string()}));
  }
  const std::vector<DownloadPart> parts = SplitDownload(bytes, name);
  if (parts.empty()) {
    out << words::Say("%s: at most %s detail lines; the importer reads it whole, nothing written",
                      {file.string(), std::to_string(kDetailLinesPerPart)})
        << '\n';
    return;
  }
  const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  // The chooser shows names in upper case: a name taken in any case is taken.
  std::error_code ec;
  // If the folder cannot be opened the loop does not run at all; ec, tested after it, tells that
  // from an empty folder.
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string taken = Upper(e.path().filename().string());
    for (const DownloadPart& p : parts) {
      if (taken == Upper(p.name)) {
        throw UserError(
            words::Say("%s is there already; nothing written (move it away and try again)",
                       {(dir / e.path().filename()).string()}));
      }
    }
  }
  if (ec) throw UserError(words::Say("cannot list %s: %s", {dir.string(), ec.message()}));
  std::vector<fs::path> made;
  try {
    for (const DownloadPart& p : parts) {
      WriteNew(dir / p.name, p.bytes);
      made.push_back(dir / p.name);
    }
  } catch (...) {
    // Removal reports into ec instead of raising, so the error that stopped the writing is the one
    // the user sees.
    for (const fs::path& m : made) fs::remove(m, ec);
    throw;
  }
  // Syncing the folder makes the new names last through a crash as well as the contents. It is an
  // extra: a failure here is not reported.
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    out << made[i].string() << '\n';
  }
  out << words::Say("%s parts of at most %s detail lines; import them one after the other",
                    {std::to_string(parts.size()), std::to_string(kDetailLinesPerPart)})
      << '\n';
}

}  // namespace ravcmd
