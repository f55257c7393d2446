// A drive map of temporary host directories for tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tests/support/child.h"

namespace testsupport {

class TempDrives {
 public:
  // One fresh host directory per letter; sets the platform's drive map; the
  // first letter becomes current, every drive at its root. Clears injected
  // faults and closes every channel.
  explicit TempDrives(std::string_view letters = "C");
  ~TempDrives();  // removes the directories
  TempDrives(const TempDrives&) = delete;
  TempDrives& operator=(const TempDrives&) = delete;

  std::filesystem::path Host(char letter) const;
  // Host path of a DOS path such as "C:\\FARM\\DATA" (components as written,
  // created as directories by MakeDir, parents of the file by WriteFile).
  std::filesystem::path MakeDir(std::string_view dosPath) const;
  std::filesystem::path WriteFile(std::string_view dosPath, std::string_view bytes) const;

 private:
  std::filesystem::path root_;
  std::string letters_;
};

// The error number that `op` raises as plat::DosError; 0 when it raises none.
int ErrorOf(const std::function<void()>& op);

}  // namespace testsupport
