// The importer's program-wide data as the file chooser leaves it when it hands
// a download file to the import step.
#pragma once

#include <string_view>

namespace testsupport {

// Allocates the importer's arrays and makes `name` in `browsePath` the chosen
// entry (slot 1 of DirectoryList, SelectedEntry 1, ImporterState 3).
void ChooseDownloadFile(std::string_view browsePath, std::string_view name);

}  // namespace testsupport
