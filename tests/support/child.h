// Test cases in a child process: a fork sees this process's state as it was at
// the call, and what it changes (limits, rights, the platform's state) stays
// there. Root ignores permission bits, so a case about them runs as an
// unprivileged user.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

struct ChildResult {
  int status = -1;     // what the body returned, 128 + the signal that ended the
                       // child, 250 when the body threw
  std::string output;  // the bytes the body put into its output
};

// Runs `body` in a child process; the body returns the child's exit status
// and may leave bytes in `output` for the parent.
ChildResult RunInChild(const std::function<int(std::string& output)>& body);

// The same without output: the child's exit status.
int InChild(const std::function<int()>& body);

// The error number that `op` raises as plat::DosError in a child process; 0
// when it raises none, 250 when it throws anything else.
int ErrorInChild(const std::function<void()>& op);

// Makes this process the unprivileged user 65534 when it is root (groups,
// group and user id, for good); an ordinary user, whom permission bits bind
// already, stays as it is. Throws std::runtime_error when it cannot.
void DropRoot();

// As ErrorInChild, the child running as DropRoot leaves it.
int ErrorAsNobody(const std::function<void()>& op);

// Whether the tests run as root (a case that needs root skips otherwise).
bool IsRoot();

}  // namespace testsupport
