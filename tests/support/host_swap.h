// The host's own calls with something done in between, as another program
// could do it at that moment: a file replaced just before it is opened, or
// just after its first read.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/dos/host.h"

namespace testsupport {

// Put in place of the host's Env for its lifetime. Each hook runs once, with
// the host path of the file opened for reading.
class SwapsOnReading : public plat::host::Env {
 public:
  using Hook = std::function<void(const std::filesystem::path& file)>;
  SwapsOnReading(Hook beforeOpen, Hook afterFirstRead);
  ~SwapsOnReading() override;
  SwapsOnReading(const SwapsOnReading&) = delete;
  SwapsOnReading& operator=(const SwapsOnReading&) = delete;

  int OpenDirectory(const std::filesystem::path& dir,
                    std::unique_ptr<plat::host::Directory>& out) override;
  int Stat(const std::filesystem::path& path, bool followLinks, plat::host::FileInfo& out) override;
  int OpenForReading(const std::filesystem::path& file,
                     std::unique_ptr<plat::host::ReadableFile>& out) override;
  int WriteWholeFile(const std::filesystem::path& file, const std::string& bytes) override;
  int AppendToFile(const std::filesystem::path& file, const std::string& bytes) override;
  int MakeDirectories(const std::filesystem::path& dir) override;
  int Remove(const std::filesystem::path& file) override;
  int Access(const std::filesystem::path& path, int mode) override;
  int Canonical(const std::filesystem::path& path, std::filesystem::path& out) override;

 private:
  Hook beforeOpen_;
  Hook afterFirstRead_;
  plat::host::Env* before_;
};

}  // namespace testsupport
