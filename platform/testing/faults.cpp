/*
 * Makes chosen host calls and DOS operations fail on demand by putting a rule-keeping Env in front
 * of the POSIX one. Adding a rule also installs that Env; from then on each call first asks the
 * rules whether it is due to fail and otherwise goes on to host::Posix(). Directories and files
 * opened through it come back wrapped, so later reads on them consult the same rules. All of it
 * shares one static FaultEnv, which stays in place until ClearFaults.
 */
#include "platform/testing/faults.h"

#include <map>
#include <string>

#include "platform/dos/error.h"
#include "platform/dos/host.h"

namespace plat::testing {
namespace {

namespace fs = std::filesystem;

struct Failure {
  int value = 0;  // the errno of a host call, the DOS number of an operation
  // Matching calls still let through before the first failure.
  int after = 0;
  // Failures left to deliver; the rule is erased when this runs out.
  int times = 0;
};

// Takes one call of a rule: true when this call is to fail.
bool Take(std::map<int, Failure>& rules, int key, int& value) {
  // With after 1 and times 2, the first call passes, the second and third fail, and the fourth
  // finds no rule. `value` is written only on a failure, so a caller's own error variable is
  // otherwise untouched.
  auto it = rules.find(key);
  if (it == rules.end()) return false;
  Failure& f = it->second;
  if (f.after > 0) {
    --f.after;
    return false;
  }
  value = f.value;
  if (--f.times <= 0) rules.erase(it);
  return true;
}

class FaultEnv : public host::Env {
 public:
  // A failing call, when one is due.
  bool Fails(HostCall call, int& hostErrno) {
    return Take(calls_, static_cast<int>(call), hostErrno);
  }
  void Add(HostCall call, int hostErrno, int after, int times) {
    // A new rule replaces the old one for the same call, including whatever was left of its
    // counts.
    calls_[static_cast<int>(call)] = Failure{hostErrno, after, times};
  }
  void Add(FaultPoint point, int number, int times) {
    // Zero or fewer times withdraws the rule for this point.
    if (times <= 0) {
      points_.erase(static_cast<int>(point));
    } else {
      points_[static_cast<int>(point)] = Failure{number, 0, times};
    }
  }
  void Clear() {
    calls_.clear();
    points_.clear();
  }

  int OpenDirectory(const fs::path& dir, std::unique_ptr<host::Directory>& out) override;
  int Stat(const fs::path& path, bool followLinks, host::FileInfo& out) override {
    int e = 0;
    return Fails(HostCall::Stat, e) ? e : host::Posix().Stat(path, followLinks, out);
  }
  int OpenForReading(const fs::path& file, std::unique_ptr<host::ReadableFile>& out) override;
  int WriteWholeFile(const fs::path& file, const std::string& bytes) override {
    int e = 0;
    return Fails(HostCall::WriteWholeFile, e) ? e : host::Posix().WriteWholeFile(file, bytes);
  }
  int AppendToFile(const fs::path& file, const std::string& bytes) override {
    int e = 0;
    // Appending shares the rule and the countdown of WriteWholeFile, so both kinds of write use up
    // the same counts.
    return Fails(HostCall::WriteWholeFile, e) ? e : host::Posix().AppendToFile(file, bytes);
  }
  int MakeDirectories(const fs::path& dir) override {
    int e = 0;
    return Fails(HostCall::MakeDirectories, e) ? e : host::Posix().MakeDirectories(dir);
  }
  int Remove(const fs::path& file) override {
    int e = 0;
    return Fails(HostCall::Remove, e) ? e : host::Posix().Remove(file);
  }
  int Access(const fs::path& path, int mode) override {
    int e = 0;
    return Fails(HostCall::Access, e) ? e : host::Posix().Access(path, mode);
  }
  int Canonical(const fs::path& path, fs::path& out) override {
    int e = 0;
    return Fails(HostCall::Canonical, e) ? e : host::Posix().Canonical(path, out);
  }
  void BeginOperation(FaultPoint point) override {
    int number = 0;
    // The count is taken before Raise, so the rule is used up even if control does not come back
    // here.
    if (Take(points_, static_cast<int>(point), number)) Raise(number, "injected fault");
  }

 private:
  std::map<int, Failure> calls_;
  std::map<int, Failure> points_;
};

FaultEnv& Faults() {
  static FaultEnv env;
  return env;
}

FaultEnv& Installed() {
  FaultEnv& env = Faults();
  if (&host::Current() != &env) host::Use(&env);
  return env;
}

class FaultDirectory : public host::Directory {
 public:
  explicit FaultDirectory(std::unique_ptr<host::Directory> inner) : inner_(std::move(inner)) {}
  std::optional<host::Entry> Next(int& error) override {
    // The real entry is read first, so the end of the directory and the "." and ".." entries use
    // up no count: after 2 means two named entries are delivered. The entry read when the failure
    // falls due is dropped.
    std::optional<host::Entry> e = inner_->Next(error);
    if (e && e->name != "." && e->name != ".." && Faults().Fails(HostCall::ReadDirectory, error)) {
      return std::nullopt;
    }
    return e;
  }
  int StatEntry(const std::string& name, bool followLinks, host::FileInfo& out) override {
    int e = 0;
    // Counts against the same rule as FaultEnv::Stat.
    return Faults().Fails(HostCall::Stat, e) ? e : inner_->StatEntry(name, followLinks, out);
  }

 private:
  std::unique_ptr<host::Directory> inner_;
};

class FaultFile : public host::ReadableFile {
 public:
  explicit FaultFile(std::unique_ptr<host::ReadableFile> inner) : inner_(std::move(inner)) {}
  long Read(char* buffer, std::size_t n, int& error) override {
    if (Faults().Fails(HostCall::Read, error)) return -1;
    return inner_->Read(buffer, n, error);
  }

 private:
  std::unique_ptr<host::ReadableFile> inner_;
};

// Opens through the host's own Env and wraps what it opened, unless `call` is to fail.
template <typename Wrapper, typename Inner, typename Open>
int OpenWrapped(HostCall call, std::unique_ptr<Inner>& out, Open open) {
  int e = 0;
  // A due failure returns before the host is touched; `out` is set only on success.
  if (Faults().Fails(call, e)) return e;
  std::unique_ptr<Inner> inner;
  if ((e = open(inner)) != 0) return e;
  out = std::make_unique<Wrapper>(std::move(inner));
  return 0;
}

int FaultEnv::OpenDirectory(const fs::path& dir, std::unique_ptr<host::Directory>& out) {
  return OpenWrapped<FaultDirectory>(HostCall::OpenDirectory, out, [&](auto& inner) {
    return host::Posix().OpenDirectory(dir, inner);
  });
}

int FaultEnv::OpenForReading(const fs::path& file, std::unique_ptr<host::ReadableFile>& out) {
  return OpenWrapped<FaultFile>(HostCall::OpenForReading, out, [&](auto& inner) {
    return host::Posix().OpenForReading(file, inner);
  });
}

}  // namespace

void FailHostCall(HostCall call, int hostErrno, int after, int times) {
  Installed().Add(call, hostErrno, after, times);
}

}  // namespace plat::testing

namespace plat {

void InjectFault(FaultPoint point, int number, int times) {
  testing::Installed().Add(point, number, times);
}

void ClearFaults() {
  testing::Faults().Clear();
  // Another Env that has since been put in use is left alone.
  if (&host::Current() == &testing::Faults()) host::Use(nullptr);
}

}  // namespace plat
