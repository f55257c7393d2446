// A picture written by a real run (setting DOSPLAT_PICTURES) shows that run's
// screen: the test program keyecho draws a box around rows 3 to 5, columns 1
// to 40, a title in 0 on 6 and a key bar in 0 on 3.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/picture/picture.h"
#include "tests/support/e2e_process.h"

namespace {

namespace fs = std::filesystem;
using plat::PaletteRgb;
using plat::Rgb;

TEST(PictureRunTest, PictureOfARunShowsItsScreen) {
  std::string pattern = (fs::temp_directory_path() / "picture_run.XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const testsupport::ProcessResult run = testsupport::RunProcess(
      {testsupport::BuiltProgram("tests/programs/keyecho").string()},
      {{"DOSPLAT_DUMP", ""}, {"DOSPLAT_KEYS", "q"}, {"DOSPLAT_PICTURES", dir.string()}});
  ASSERT_EQ(run.status, 0) << run.output;
  // Before the key and at the end: the second is the last screen.
  const fs::path file = dir / "0002-keyecho.png";
  ASSERT_TRUE(fs::exists(file));

  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&info, file.c_str()));
  info.format = PNG_FORMAT_RGB;
  ASSERT_EQ(info.width, 640u);
  ASSERT_EQ(info.height, 400u);
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(info));
  ASSERT_TRUE(png_image_finish_read(&info, nullptr, rgb.data(), 0, nullptr));
  fs::remove_all(dir);
  auto at = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 640 + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  };

  const struct {
    int x, y, colour;
  } pixels[] = {
      {0, 32, 6},    {319, 32, 6},  {0, 79, 6},   {319, 79, 6}, {160, 32, 6},  // box outline
      {1, 33, 0},    {320, 32, 0},  {160, 31, 0},                              // beside it
      {0, 0, 6},                                                               // title background
      {639, 399, 0}, {600, 390, 3},  // key bar: 77 columns
  };
  for (const auto& p : pixels) {
    EXPECT_EQ(at(p.x, p.y), PaletteRgb(p.colour)) << p.x << "," << p.y;
  }
}

}  // namespace
