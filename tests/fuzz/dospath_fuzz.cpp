// DOS path resolution with short-name aliasing: whatever the path, it either
// raises a DosError or names a host file inside the mapped directories.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"
#include "tests/support/drives.h"

namespace fs = std::filesystem;

namespace {

struct World {
  testsupport::TempDrives drives{"ABC"};
  fs::path roots[3];
  World() {
    drives.MakeDir("C:\\FARM\\DATA");
    drives.MakeDir("C:\\FARM\\Long directory name");
    drives.WriteFile("C:\\FARM\\DATA\\JA0401.API", "x");
    drives.WriteFile("C:\\FARM\\a very long file name.api", "x");
    drives.WriteFile("C:\\FARM\\データ.API", "x");
    drives.WriteFile("A:\\.hidden", "x");
    for (int i = 0; i < 3; ++i) roots[i] = fs::weakly_canonical(drives.Host("ABC"[i]));
    // A link that leads out of the drive must not be followed out.
    fs::create_directory_symlink(fs::temp_directory_path(), drives.Host('C') / "OUT");
  }
};

bool Inside(const fs::path& p, const fs::path& root) {
  const fs::path c = fs::weakly_canonical(p);
  auto r = root.begin();
  auto q = c.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == c.end() || *q != *r) return false;
  }
  return true;
}

// Aborts unless the host path lies inside one of the mapped drives.
void ExpectInsideDrives(const World& world, const fs::path& host) {
  for (const auto& root : world.roots) {
    if (Inside(host, root)) return;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const std::string in(reinterpret_cast<const char*>(data), size);
  try {
    ExpectInsideDrives(world, plat::HostPath(in));
  } catch (const plat::DosError&) {
  }
  try {
    plat::ChangeDirectory(in);
    ExpectInsideDrives(world, plat::HostPath(plat::CurrentDirectory()));
  } catch (const plat::DosError&) {
  }
  try {
    plat::ChangeDirectory("C:\\");
    plat::ChangeDrive("C");
  } catch (const plat::DosError&) {
    std::abort();
  }
  return 0;
}
