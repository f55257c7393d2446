// Chaining: the running program is replaced by another one (execve of the
// host file, never through a shell), and the chained state travels in the
// environment variable DOSPLAT_STATE (platform/dos/chain_state.cpp).
#include "platform/dos/chain.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"

extern char** environ;

namespace plat {
namespace {

namespace fs = std::filesystem;

struct Slot {
  std::function<std::string()> save;
  std::function<void(std::string_view)> restore;
};

struct ChainHooks {
  std::vector<std::function<void()>> before;
  std::function<void(const std::string&)> intercept;
  std::function<void()> beforeExec;
  std::map<std::string, Slot> slots;
};

ChainHooks& Hooks() {
  static ChainHooks hooks;
  return hooks;
}

bool EndsWithExe(const std::string& upper) {
  return upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".EXE") == 0;
}

// The host file of the program: named like the DOS name, or the same
// without ".EXE", in the directory the name gives (the current one when it
// names none).
fs::path FindProgram(std::string_view program) {
  const std::size_t drive = program.size() >= 2 && program[1] == ':' ? 2 : 0;
  const std::string name = detail::SplitDosPath(program.substr(drive)).back();
  const std::string_view dir = program.substr(0, program.size() - name.size());
  const detail::Resolved where = detail::Resolve(dir, false);
  if (!where.isDir) Raise(err::kPathNotFound, "path not found: " + std::string(program));
  const std::string wanted = detail::UpperSjis(name);
  std::vector<std::string> candidates{wanted};
  if (EndsWithExe(wanted)) candidates.push_back(wanted.substr(0, wanted.size() - 4));
  const auto entries = detail::ListDirectory(where.host, false);
  bool notExecutable = false;
  for (const std::string& candidate : candidates) {
    for (const auto& e : *entries) {
      if (e.isDir || e.dos != candidate) continue;
      fs::path file = where.host / e.host;
      if (access(file.c_str(), X_OK) == 0) return file;
      notExecutable = true;
    }
  }
  if (notExecutable) Raise(err::kPermissionDenied, "not executable: " + std::string(program));
  Raise(err::kFileNotFound, "program not found: " + std::string(program));
}

void RunBeforeHooks() {
  for (const auto& hook : Hooks().before) hook();
}

// The host environment as it is, with DOSPLAT_STATE (and DOSPLAT_DRIVES, for
// a drive map set in the program) made anew.
std::vector<std::string> ChildEnvironment(const std::string& state) {
  std::string drives;
  bool drivesFit = true;
  for (const auto& [letter, host] : DriveMap()) {
    const std::string h = host.string();
    if (h.find(';') != std::string::npos) drivesFit = false;
    drives += (drives.empty() ? "" : ";") + std::string(1, letter) + "=" + h;
  }
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (entry.rfind("DOSPLAT_STATE=", 0) == 0) continue;
    if (drivesFit && entry.rfind("DOSPLAT_DRIVES=", 0) == 0) continue;
    env.emplace_back(entry);
  }
  if (drivesFit) env.push_back("DOSPLAT_DRIVES=" + drives);
  env.push_back("DOSPLAT_STATE=" + state);
  return env;
}

}  // namespace

std::string& CommonBlock() {
  detail::DosState& s = detail::State();
  if (s.badState) throw *s.badState;
  return s.common;
}

void OnBeforeChain(std::function<void()> hook) { Hooks().before.push_back(std::move(hook)); }

void OnChainState(std::string name, std::function<std::string()> save,
                  std::function<void(std::string_view)> restore) {
  const detail::DosState& s = detail::State();
  auto incoming = s.incomingSlots.find(name);
  if (incoming != s.incomingSlots.end() && restore) restore(incoming->second);
  Hooks().slots[std::move(name)] = Slot{std::move(save), std::move(restore)};
}

void OnExec(std::function<void()> hook) { Hooks().beforeExec = std::move(hook); }

void InterceptChain(std::function<void(const std::string& program)> hook) {
  Hooks().intercept = std::move(hook);
}

void ChainTo(std::string_view program) {
  if (Hooks().intercept) {
    RunBeforeHooks();
    const auto hook = Hooks().intercept;
    hook(std::string(program));
    throw ChainIntercepted{std::string(program)};
  }
  const fs::path file = FindProgram(program);
  RunBeforeHooks();
  // Slots that came in and that no module of this program took up go on as
  // they came, so that a program in the middle of a chain loses none.
  std::map<std::string, std::string> slots = detail::State().incomingSlots;
  for (const auto& [name, slot] : Hooks().slots) {
    if (slot.save) slots[name] = slot.save();
  }
  const std::string state = detail::EncodeChainState(detail::State(), slots);
  std::vector<std::string> env = ChildEnvironment(state);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = file.string();
  char* argv[] = {path.data(), nullptr};

  if (Hooks().beforeExec) Hooks().beforeExec();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  execve(path.c_str(), argv, envp.data());
  const int e = errno;
  Raise(e == ENOENT   ? err::kFileNotFound
        : e == EACCES ? err::kPermissionDenied
                      : err::kFileAccess,
        "cannot start " + std::string(program) + ": " + std::strerror(e));
}

}  // namespace plat
