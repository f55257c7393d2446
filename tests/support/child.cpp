/*
 * Runs test bodies in a forked child and brings back its exit status, and its output through a
 * pipe. ErrorAsNobody builds on ErrorInChild, which passes an error number as the exit status
 * through InChild and RunInChild. A status carries eight bits, so 0 to 255 come back unchanged.
 */
#include "tests/support/child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "tests/support/drives.h"

namespace testsupport {

ChildResult RunInChild(const std::function<int(std::string& output)>& body) {
  int fds[2];
  if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    close(fds[0]);
    int status = 250;
    std::string output;
    try {
      status = body(output);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "in the child process: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "in the child process: an unknown exception\n");
    }
    for (std::size_t done = 0; done < output.size();) {
      const ssize_t n = write(fds[1], output.data() + done, output.size() - done);
      if (n <= 0) _exit(251);
      done += static_cast<std::size_t>(n);
    }
    // _exit skips the exit handlers and the stdio buffers that the fork copied from the parent.
    _exit(status);
  }
  // Without this the parent would itself hold a write end, and read would never report the end.
  close(fds[1]);
  ChildResult result;
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // Waiting comes after the reading: a child with more output than the pipe holds would otherwise
  // block in write.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  result.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

int InChild(const std::function<int()>& body) {
  return RunInChild([&](std::string&) { return body(); }).status;
}

int ErrorInChild(const std::function<void()>& op) {
  return InChild([&] { return ErrorOf(op); });
}

void DropRoot() {
  if (!IsRoot()) return;
  const gid_t nobody = 65534;
  // Changing the groups needs root's rights, so the user id goes last.
  if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
      setresuid(nobody, nobody, nobody) != 0)
    throw std::runtime_error("cannot become the unprivileged user 65534");
}

int ErrorAsNobody(const std::function<void()>& op) {
  return ErrorInChild([&] {
    DropRoot();
    op();
  });
}

bool IsRoot() { return geteuid() == 0; }

}  // namespace testsupport
