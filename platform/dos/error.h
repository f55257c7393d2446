// Error numbers and the one error type that every failing platform or store
// operation raises. Callers never see return codes: a handler catches
// plat::DosError and branches on number().
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace plat {

// The numbers a program may see. The list in platform/README.md explains when
// each one is raised.
namespace err {
inline constexpr int kIllegalFunctionCall =
    5;                               // bad argument, e.g. an environment entry without "="
inline constexpr int kOverflow = 6;  // a number beyond what its field holds
inline constexpr int kOutOfMemory = 7;
inline constexpr int kBadFileNumber = 52;  // channel not open / bad channel
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;  // read-only file, directory or disk
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMedia = 72;           // host read error
inline constexpr int kFeatureUnavailable = 73;  // ISAM engine not resident
inline constexpr int kFileAccess = 75;          // file locked by another program
inline constexpr int kPathNotFound = 76;
inline constexpr int kTableNotFound = 82;
inline constexpr int kIndexNotFound = 83;
inline constexpr int kLayoutMismatch = 84;  // layout given to OpenTable differs from the table
inline constexpr int kNoCurrentRow = 85;
inline constexpr int kNeedsRepair = 88;  // not a database, or damaged
inline constexpr int kBadHandOver = 90;  // the chained hand-over block does not decode
}  // namespace err

class DosError : public std::runtime_error {
 public:
  DosError(int number, const std::string& detail);
  int number() const noexcept { return number_; }

 private:
  int number_;
};

// Throws DosError(number, detail).
[[noreturn]] void Raise(int number, const std::string& detail = {});

// Not an error number: the scripted keyboard has no key left. It passes every
// DosError handler and ends the program with kScriptExhaustedExit.
class ScriptExhausted : public std::exception {
 public:
  const char* what() const noexcept override { return "scripted keys used up"; }
};
inline constexpr int kScriptExhaustedExit = 3;

}  // namespace plat
