// Chaining: the running program is replaced by another one (execve of the
// host file, never through a shell), and the chained state travels in the
// environment variable DOSPLAT_STATE (platform/dos/chain_state.cpp).
#include "platform/dos/chain.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "platform/dos/error.h"
#include "platform/dos/host.h"

extern char** environ;

namespace plat {
namespace {

namespace fs = std::filesystem;

struct Slot {
  std::function<std::string()> save;
  std::function<void(std::string_view)> restore;
  std::uint64_t id = 0;
};

// Every hook is kept with the number of its registration, which its handle
// names to remove it.
struct ChainHooks {
  std::uint64_t lastId = 0;
  std::map<std::uint64_t, std::function<void()>> before;
  std::pair<std::uint64_t, std::function<void(const std::string&)>> intercept;
  std::pair<std::uint64_t, std::function<void()>> beforeExec;
  std::map<std::string, Slot> slots;
};

// Never destroyed: handles held in statics of other files remove their hooks
// at exit, in whatever order those statics go.
ChainHooks& Hooks() {
  static ChainHooks* const hooks = new ChainHooks;
  return *hooks;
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
      if (e.isDir || !(entries->Dos(e) == candidate)) continue;
      fs::path file = where.host / entries->Host(e);
      if (host::Current().Access(file, X_OK) == 0) return file;
      notExecutable = true;
    }
  }
  if (notExecutable) Raise(err::kPermissionDenied, "not executable: " + std::string(program));
  Raise(err::kFileNotFound, "program not found: " + std::string(program));
}

void RunBeforeHooks() {
  // A copy: a hook may register or remove hooks.
  const auto before = Hooks().before;
  for (const auto& [id, hook] : before) hook();
}

// Puts a hook into a place that holds one (an empty hook empties it); the
// handle empties the place when it still holds that hook.
template <typename Hook>
HookHandle SingleHook(std::pair<std::uint64_t, Hook> ChainHooks::*place, Hook hook) {
  const std::uint64_t id = ++Hooks().lastId;
  Hooks().*place = {id, std::move(hook)};
  if (!(Hooks().*place).second) return HookHandle();
  return HookHandle([place, id] {
    if ((Hooks().*place).first == id) Hooks().*place = {};
  });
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

HookHandle OnBeforeChain(std::function<void()> hook) {
  const std::uint64_t id = ++Hooks().lastId;
  Hooks().before[id] = std::move(hook);
  return HookHandle([id] { Hooks().before.erase(id); });
}

HookHandle OnChainState(std::string name, std::function<std::string()> save,
                        std::function<void(std::string_view)> restore) {
  const detail::DosState& s = detail::State();
  auto incoming = s.incomingSlots.find(name);
  if (incoming != s.incomingSlots.end() && restore) restore(incoming->second);
  const std::uint64_t id = ++Hooks().lastId;
  Hooks().slots[name] = Slot{std::move(save), std::move(restore), id};
  return HookHandle([name = std::move(name), id] {
    auto it = Hooks().slots.find(name);
    if (it != Hooks().slots.end() && it->second.id == id) Hooks().slots.erase(it);
  });
}

HookHandle OnExec(std::function<void()> hook) {
  return SingleHook(&ChainHooks::beforeExec, std::move(hook));
}

HookHandle InterceptChain(std::function<void(const std::string& program)> hook) {
  return SingleHook(&ChainHooks::intercept, std::move(hook));
}

void ChainTo(std::string_view program) {
  if (Hooks().intercept.second) {
    RunBeforeHooks();
    const auto hook = Hooks().intercept.second;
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

  if (Hooks().beforeExec.second) Hooks().beforeExec.second();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  execve(path.c_str(), argv, envp.data());
  host::RaiseHostError(errno, host::Names::kFile, "cannot start " + std::string(program),
                       err::kFileAccess);
}

}  // namespace plat
