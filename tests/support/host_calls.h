// The host's own calls, for test Envs that change one or two of them: every
// call goes to plat::host::Posix() unless a subclass overrides it.
#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos/host.h"

namespace testsupport {

// Each override hands its arguments to the same call of Host() and returns that call's result
// untouched, so an instance keeps no state and adds no error of its own. Host() names the POSIX
// host directly, not whichever Env is installed at the time: a subclass that has put itself in
// place with plat::host::Use therefore reaches the real calls instead of coming back to itself.
class HostCalls : public plat::host::Env {
 public:
  int OpenDirectory(const std::filesystem::path& dir,
                    std::unique_ptr<plat::host::Directory>& out) override {
    return Host().OpenDirectory(dir, out);
  }
  int Stat(const std::filesystem::path& path, bool followLinks,
           plat::host::FileInfo& out) override {
    return Host().Stat(path, followLinks, out);
  }
  int OpenForReading(const std::filesystem::path& file,
                     std::unique_ptr<plat::host::ReadableFile>& out) override {
    return Host().OpenForReading(file, out);
  }
  int WriteWholeFile(const std::filesystem::path& file, const std::string& bytes) override {
    return Host().WriteWholeFile(file, bytes);
  }
  int AppendToFile(const std::filesystem::path& file, const std::string& bytes) override {
    return Host().AppendToFile(file, bytes);
  }
  int MakeDirectories(const std::filesystem::path& dir) override {
    return Host().MakeDirectories(dir);
  }
  int Remove(const std::filesystem::path& file) override { return Host().Remove(file); }
  int Access(const std::filesystem::path& path, int mode) override {
    return Host().Access(path, mode);
  }
  int Canonical(const std::filesystem::path& path, std::filesystem::path& out) override {
    return Host().Canonical(path, out);
  }
  std::time_t Now() override { return Host().Now(); }

 protected:
  // Protected, so that an override can make the host's call as one step of its own work.
  static plat::host::Env& Host() { return plat::host::Posix(); }
};

}  // namespace testsupport
