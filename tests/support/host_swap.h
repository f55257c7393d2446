// The host's own calls with something done in between, as another program
// could do it at that moment: a file replaced just before it is opened, or
// just after its first read.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/dos/host.h"
#include "tests/support/host_calls.h"

namespace testsupport {

// Put in place of the host's Env for its lifetime. Each hook runs once, with
// the host path of the file opened for reading.
class SwapsOnReading : public HostCalls {
 public:
  using Hook = std::function<void(const std::filesystem::path& file)>;
  SwapsOnReading(Hook beforeOpen, Hook afterFirstRead);
  ~SwapsOnReading() override;
  SwapsOnReading(const SwapsOnReading&) = delete;
  SwapsOnReading& operator=(const SwapsOnReading&) = delete;

  int OpenForReading(const std::filesystem::path& file,
                     std::unique_ptr<plat::host::ReadableFile>& out) override;

 private:
  Hook beforeOpen_;
  Hook afterFirstRead_;
  plat::host::Env* before_;
};

}  // namespace testsupport
