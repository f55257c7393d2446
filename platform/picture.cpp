#include "platform/picture.h"

#include "platform/error.h"

namespace plat {

// Replaced by the renderer.
void WritePicture(const ScreenModel& /*screen*/, const std::filesystem::path& png, int /*scale*/) {
  Raise(err::kFeatureUnavailable, "pictures are not available: " + png.string());
}

}  // namespace plat
