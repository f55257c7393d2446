/*
 * Starts programs with posix_spawn, waits for them and collects their output. RunProcess joins the
 * two halves: StartProcess sends the output to a temporary file, WaitProcess returns the status,
 * and then the file is read and removed. A caller of StartProcess alone must pass the pid to
 * WaitProcess once, or the ended child stays a zombie.
 */
#include "tests/support/e2e_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

pid_t StartProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, const fs::path& output,
                   Environment from) {
  std::map<std::string, std::string> merged;
  // With kOnlyGiven the condition fails at once and nothing of the host's environment is taken.
  for (char** e = environ; from == Environment::kHostChanged && *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> envText;
  for (const auto& [name, value] : merged) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers refer into envText, so they are taken after its last push_back, which could move
  // the strings, and it must outlive the spawn.
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = output.empty() ? std::string("/dev/null") : output.string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in order: 1 is open by now, and 2 shares its file offset, so the two streams
  // don't overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself.
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn " + argv[0]);
  return pid;
}

int WaitProcess(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, Environment from) {
  char name[] = "/tmp/rav-e2e-out.XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "mkstemp");
  close(fd);
  ProcessResult result;
  result.status = WaitProcess(StartProcess(argv, env, name, from));
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  result.output = text.str();
  fs::remove(name);
  return result;
}

void InstallProgram(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // create_hard_link fails when the target exists; removing it first also leaves other links to
  // the old file untouched.
  fs::remove(to, ec);
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace testsupport
