// The importer's own texts beyond its specified screens (reports, notes and
// the progress line), in one table.
#pragma once

#include <string>

namespace stmtimp {

enum class Text {
  kEscQuits,      // a report that repeats: ESC leaves it
  kF1Back,        // a report of the import step: F1 goes back to the chooser
  kFileChanged,   // the name chosen now stands for another file, or none
  kMovedUp,       // the directory last left is gone: the chooser shows the one above it
  kNotListed,     // the directory cannot be listed; its way out is still shown
  kReadingFile,   // progress: reading the download file
  kWalkingBook,   // progress: looking for the last row of the economic cash book
  kBytes,         // unit of the progress of reading
  kRows,          // unit of the progress of the walk
  kCount
};

// The text in Shift-JIS.
const std::string& TextOf(Text id);

}  // namespace stmtimp
