// What the parts of rav (settings, init, doctor, demo and start) share: the
// installed package's programs and the directories and files an
// installation is laid out with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/rav/rav.h"

namespace ravcmd {

// The environment variable's value; empty when it is not set.
std::string Env(const char* name);
// An XDG base directory: the setting when it is an absolute path, else the
// default below the home directory.
fs::path BaseDirectory(const char* setting, const fs::path& belowHome);

// A host path in single quotes, for a command the user may copy.
std::string Quote(const fs::path& p);
std::string ErrnoText(int number);
// A path or text for a message: control characters shown as \xNN, so that
// none reaches the terminal.
std::string Visible(std::string_view text);

// A file that must not exist yet, with the text given.
void WriteNewFile(const fs::path& file, std::string_view text);
void MakeDirectories(const fs::path& dir);
// Refuses a host directory the drive map cannot carry.
void CheckHostDirectory(const fs::path& dir, std::string_view what);

// The home directory, or a directory that holds it: mapped as a drive, it
// would hand the importer every file of the user.
bool HoldsTheHome(const fs::path& dir);

// The host directory a DOS directory of the settings stands for (no name
// lookup: for directories the package itself lays out, in upper case).
fs::path HostOfLaidOut(const Settings& settings, std::string_view dosDir);

// RAV.EXE, STMTIMP.EXE and STARTCHK.EXE in programDir as links to the
// installed programs.
void LinkPrograms(const Package& package, const fs::path& programDir);
// What to say of each of the package's programs that is missing.
std::vector<std::string> MissingPrograms(const Package& package);
void RequirePrograms(const Package& package);

// The platform's drive map and start directory for this process and the
// programs it starts.
void UsePlatformSettings(const Settings& settings);

}  // namespace ravcmd
