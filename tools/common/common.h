// What the tools rav, ravmain and toudat share: small text helpers and the
// names and first reading of the files an installation's C:\RAV holds.
#pragma once

#include <string>
#include <string_view>

namespace ravtools {

// A line of a settings file without the blanks and tabs at either end and
// the carriage return of a DOS line end.
std::string_view Trim(std::string_view s);

// The stand-in main program's settings file, beside RAV.DER.
inline constexpr std::string_view kMainProgramSettings = "RAVMAIN.INI";

// Item 1 of RAV.DER in the current DOS directory, the data directory
// (Shift-JIS), read on the text channel given; empty when the file is absent.
// Raises the platform's errors.
std::string ReadDataDirectory(int channel);

}  // namespace ravtools
