#include "tests/support/toudat_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <system_error>

#include "platform/store/isam.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The data files a test program has made, each once: the same rows and
// indexes asked for again are a copy of the first file's bytes, instead of
// a creation by the tool with its syncs every time. They go when the
// program that made them ends (not when a child forked from it does).
struct Made {
  fs::path dir;
  pid_t owner = 0;
  std::map<std::string, fs::path> byKey;
  ~Made() {
    std::error_code ec;
    if (owner == getpid()) fs::remove_all(dir, ec);
  }
};

Made& MadeFiles() {
  static Made made;
  return made;
}

std::string KeyOf(const std::vector<rav::CashBookRow>& rows, const toudat::CreateOptions& options) {
  std::string key{options.noidx ? '1' : '0', options.genidx ? '1' : '0'};
  for (const std::string& name : options.leftoverIndexes) key += name + '\n';
  key += '\n';
  for (const rav::CashBookRow& row : rows) {
    const rav::CashBookRecord record = rav::ToRecord(row);
    key.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return key;
}

// `from`'s bytes into the new file `to`, readable by its owner only, as the
// tool makes a data file; fails when `to` exists.
void CopyNew(const fs::path& from, const fs::path& to) {
  const auto fail = [&](int e) {
    throw std::system_error(e, std::generic_category(), "making " + to.string());
  };
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(errno);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0 || ::fchmod(out, 0600) != 0) {
    const int e = errno;
    ::close(in);
    if (out >= 0) ::close(out);
    fail(e);
  }
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    if (n < 0 || ::write(out, buffer, static_cast<std::size_t>(n)) != n) {
      const int e = n < 0 ? errno : EIO;
      ::close(in);
      ::close(out);
      fail(e);
    }
  }
  ::close(in);
  if (::close(out) != 0) fail(errno);
}

}  // namespace

std::filesystem::path MakeDataFile(const std::filesystem::path& dir,
                                   const std::vector<rav::CashBookRow>& rows,
                                   const toudat::CreateOptions& options) {
  Made& made = MadeFiles();
  const std::string key = KeyOf(rows, options);
  auto it = made.byKey.find(key);
  if (it == made.byKey.end()) {
    if (made.owner != getpid()) {
      made.dir = fs::temp_directory_path() / ("rav-made-" + std::to_string(getpid()));
      fs::remove_all(made.dir);
      fs::create_directories(made.dir);
      made.owner = getpid();
      made.byKey.clear();
    }
    const fs::path first = made.dir / std::to_string(made.byKey.size());
    fs::create_directory(first);
    toudat::CreateDataFile(first / "TOU.DAT", options);
    if (!rows.empty()) toudat::AppendRows(first / "TOU.DAT", rows);
    it = made.byKey.emplace(key, first / "TOU.DAT").first;
  }
  std::filesystem::path file = dir / "TOU.DAT";
  CopyNew(it->second, file);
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
