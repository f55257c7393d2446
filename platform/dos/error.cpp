/*
 * Builds a DosError's message, such as "error 53: file not found", and throws it through Raise.
 */
#include "platform/dos/error.h"

namespace plat {

DosError::DosError(int number, const std::string& detail)
    : std::runtime_error("error " + std::to_string(number) + (detail.empty() ? "" : ": " + detail)),
      number_(number) {}

void Raise(int number, const std::string& detail) { throw DosError(number, detail); }

}  // namespace plat
