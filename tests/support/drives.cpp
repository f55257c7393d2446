/*
 * Gives a test its own drives: a temporary root with one subdirectory per letter, which the
 * constructor makes known to the platform and the destructor deletes. MakeDir and WriteFile turn
 * DOS paths into host paths below that root, WriteFile leaving the directory part to MakeDir.
 * Faults, channels and the drive map belong to the platform, not to the object, so instances alive
 * together interfere.
 */
#include "tests/support/drives.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/channels/channels.h"
#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "platform/testing/faults.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

fs::path MakeTempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/drives-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return fs::path(buf.data());
}

}  // namespace

TempDrives::TempDrives(std::string_view letters) : root_(MakeTempRoot()), letters_(letters) {
  std::map<char, fs::path> map;
  for (char letter : letters_) {
    const fs::path dir = root_ / std::string(1, letter);
    fs::create_directories(dir);
    map[letter] = dir;
  }
  plat::ClearFaults();
  plat::CloseAll();
  plat::SetDriveMap(map);
  if (!letters_.empty()) plat::ChangeDrive(std::string(1, letters_[0]));
}

TempDrives::~TempDrives() {
  plat::CloseAll();
  plat::ClearFaults();
  std::error_code ec;
  // Tests may leave directories without permissions behind.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // The rights are added before the iterator steps into the directory, which it could not read
    // otherwise. Links are skipped because the change would reach their target, perhaps outside
    // the root.
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

fs::path TempDrives::Host(char letter) const { return root_ / std::string(1, letter); }

fs::path TempDrives::MakeDir(std::string_view dosPath) const {
  char letter = letters_.empty() ? 'C' : letters_[0];
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    letter = dosPath[0];
    dosPath.remove_prefix(2);
  }
  fs::path host = Host(letter);
  // For C:\FARM\DATA the rest is \FARM\DATA: the leading separator adds nothing, then FARM and
  // DATA are appended.
  while (!dosPath.empty()) {
    const std::size_t sep = std::min(dosPath.find('\\'), dosPath.size());
    if (sep > 0) host /= std::string(dosPath.substr(0, sep));
    dosPath.remove_prefix(std::min(sep + 1, dosPath.size()));
  }
  fs::create_directories(host);
  return host;
}

fs::path TempDrives::WriteFile(std::string_view dosPath, std::string_view bytes) const {
  // C:\FARM\A.TXT splits into C:\FARM and A.TXT, C:A.TXT into C: and A.TXT; a bare A.TXT has no
  // directory and lands in the first drive's root.
  const std::size_t sep = dosPath.rfind('\\');
  const std::string_view dir =
      sep == std::string_view::npos
          ? (dosPath.size() >= 2 && dosPath[1] == ':' ? dosPath.substr(0, 2) : std::string_view())
          : dosPath.substr(0, sep);
  const std::string_view name =
      sep == std::string_view::npos
          ? (dosPath.size() >= 2 && dosPath[1] == ':' ? dosPath.substr(2) : dosPath)
          : dosPath.substr(sep + 1);
  fs::path file = MakeDir(dir) / std::string(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

// Exceptions of other types pass through to the caller.
int ErrorOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const plat::DosError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace testsupport
