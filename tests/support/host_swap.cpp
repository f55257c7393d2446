/*
 * Runs one hook just before a file is opened for reading and another right after the first read
 * that follows. The open wraps the host's file in a HookedFile, which passes reads on and then
 * looks at the hook both classes share.
 */
#include "tests/support/host_swap.h"

#include <utility>

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using plat::host::Posix;

class HookedFile : public plat::host::ReadableFile {
 public:
  HookedFile(std::unique_ptr<plat::host::ReadableFile> inner, SwapsOnReading::Hook& after,
             fs::path file)
      : inner_(std::move(inner)), after_(after), file_(std::move(file)) {}
  long Read(char* buffer, std::size_t n, int& error) override {
    const long got = inner_->Read(buffer, n, error);
    // Emptied before it is called, so a hook that itself reads through here does not start again.
    // It runs even when the read failed.
    if (after_) std::exchange(after_, {})(file_);
    return got;
  }

 private:
  std::unique_ptr<plat::host::ReadableFile> inner_;
  // The owner's hook, not a copy: the first read of whichever file comes first spends it, and the
  // owner must outlive the file.
  SwapsOnReading::Hook& after_;
  fs::path file_;
};

}  // namespace

SwapsOnReading::SwapsOnReading(Hook beforeOpen, Hook afterFirstRead)
    : beforeOpen_(std::move(beforeOpen)),
      afterFirstRead_(std::move(afterFirstRead)),
      before_(plat::host::Use(this)) {}

SwapsOnReading::~SwapsOnReading() { plat::host::Use(before_); }

int SwapsOnReading::OpenForReading(const fs::path& file,
                                   std::unique_ptr<plat::host::ReadableFile>& out) {
  if (beforeOpen_) std::exchange(beforeOpen_, {})(file);
  std::unique_ptr<plat::host::ReadableFile> inner;
  if (const int e = Posix().OpenForReading(file, inner); e != 0) return e;
  out = std::make_unique<HookedFile>(std::move(inner), afterFirstRead_, file);
  return 0;
}

}  // namespace testsupport
