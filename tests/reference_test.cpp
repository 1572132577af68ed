// The advertisement's picture, compared byte for byte with a reference
// checked in beside the tests: frame and DAC at the first retrace, for the
// draws 0,0,3,0,0,2. It was reviewed once by eye and against the picture's
// figures; a change to any text, position or colour shows here.
//
// On a mismatch the test writes an image of the difference (the reference
// dimmed, the differing pixels in yellow, a colour the gradient never has).
// MORVIK_UPDATE_REFERENCE=1 records the present output as the new reference,
// after a change meant to show.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platforms/virtual/vga_palettes.h"
#include "png_reader.h"
#include "test_support.h"

namespace morvik {
namespace {

using test_support::ReadFile;

// A frame is 320 * 200 = 64000 bytes, row after row: the pixel at (x, y) is byte y * kWidth + x.
constexpr int kWidth = 320, kHeight = 200;
const std::string kReference = MORVIK_REFERENCE_DIR;

// The snapshot path is relative, so the cd decides where the files land. Standard input is
// /dev/null so that the capture can't wait for or take input from the test's terminal.
std::string TakeShot(const std::string& directory) {
  const std::string command = "cd '" + directory +
                              "' && '" MORVIK_CAPTURE
                              "' --draws 0,0,3,0,0,2 --key 1:Space --snapshot 1:shot < /dev/null";
  const int status = std::system(command.c_str());
  // std::system gives a wait status, not an exit code: WEXITSTATUS means something only when
  // WIFEXITED holds, and a death by signal fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return directory + "/shot";
}

// The DAC file holds three bytes an entry, so entry 6 is bytes 18 to 20.
Rgb8 ReferenceColour(const std::string& dac, uint8_t index) {
  const auto component = [&](int i) { return static_cast<uint8_t>(dac[index * 3 + i]); };
  return MonitorColour({component(0), component(1), component(2)});
}

// Writes the image of where differs(x, y) holds over the reference picture
// and says how many pixels differ, where, and where the image is.
std::string DescribeDifference(const std::string& directory, const std::string& name,
                               const std::string& frame, const std::string& dac,
                               const std::function<bool(int, int)>& differs,
                               const std::function<std::string(int, int)>& describe_pixel) {
  std::vector<uint8_t> pixels;
  // Starting beyond the opposite edges lets the first differing pixel set all four bounds: one
  // pixel at (12, 5) alone gives columns 12 to 12 and rows 5 to 5.
  int count = 0, left = kWidth, right = -1, top = kHeight, bottom = -1;
  std::string first;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb8 colour = ReferenceColour(dac, static_cast<uint8_t>(frame[y * kWidth + x]));
      if (differs(x, y)) {
        pixels.insert(pixels.end(), {255, 255, 0});
        if (count++ == 0) first = describe_pixel(x, y);
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      } else {
        // A third of full brightness is 85 of 255, so the marked pixels stand out from the
        // picture.
        pixels.insert(pixels.end(),
                      {static_cast<uint8_t>(colour.red / 3), static_cast<uint8_t>(colour.green / 3),
                       static_cast<uint8_t>(colour.blue / 3)});
      }
    }
  }
  // The empty string means equal, which is what the callers compare with; no image is written
  // then.
  if (count == 0) return "";
  // The stem keeps the two images of one test apart: frame.bin gives frame-difference.png and
  // screen.png gives screen-difference.png.
  const std::string path = (std::filesystem::path(directory) /
                            (std::filesystem::path(name).stem().string() + "-difference.png"))
                               .string();
  // libpng's simplified interface needs the other fields zero and the version set before the call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  // The stride of 0 tells libpng that the rows are packed, 320 * 3 = 960 bytes each.
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
  std::ostringstream message;
  message << name << ": " << count << " pixels differ from the reference, in columns " << left
          << " to " << right << " and rows " << top << " to " << bottom << "; the first, " << first
          << "; " << (written ? "they are marked in yellow in " + path : "cannot write " + path);
  return message.str();
}

TEST(ReferencePicture, FirstRetraceMatchesTheReferenceByteForByte) {
  const test_support::ScratchDirectory scratch("reference");
  const std::string shot = TakeShot(scratch.path());
  const std::string frame = ReadFile(shot + "/frame.bin"), dac = ReadFile(shot + "/dac.bin");
  if (std::getenv("MORVIK_UPDATE_REFERENCE") != nullptr) {
    std::filesystem::copy_file(shot + "/frame.bin", kReference + "/frame.bin",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(shot + "/dac.bin", kReference + "/dac.bin",
                               std::filesystem::copy_options::overwrite_existing);
    // GTEST_SKIP returns from the test, so the new reference isn't compared with the output it was
    // just copied from.
    GTEST_SKIP() << "recorded a new reference in " << kReference
                 << "; look at it before you commit";
  }
  const std::string reference_frame = ReadFile(kReference + "/frame.bin");
  const std::string reference_dac = ReadFile(kReference + "/dac.bin");
  // The lambdas below index these strings without a check, so a short file must stop the test
  // here: 64000 is 320 * 200, and 768 is 256 entries of 3 bytes.
  ASSERT_EQ(reference_frame.size(), 64000u);
  ASSERT_EQ(reference_dac.size(), 768u);
  ASSERT_EQ(frame.size(), 64000u);
  ASSERT_EQ(dac.size(), 768u);

  EXPECT_EQ(
      DescribeDifference(
          scratch.path(), "frame.bin", reference_frame, reference_dac,
          [&](int x, int y) { return frame[y * kWidth + x] != reference_frame[y * kWidth + x]; },
          [&](int x, int y) {
            // Without the cast, a signed char would show index 200 as -56.
            return "(" + std::to_string(x) + ", " + std::to_string(y) + "), is " +
                   std::to_string(static_cast<uint8_t>(frame[y * kWidth + x])) + " and should be " +
                   std::to_string(static_cast<uint8_t>(reference_frame[y * kWidth + x]));
          }),
      "");
  // Entries that no pixel uses are compared as well, which the picture comparisons can't do.
  for (int entry = 0; entry < 256; ++entry) {
    EXPECT_EQ(dac.substr(entry * 3, 3), reference_dac.substr(entry * 3, 3))
        << "DAC entry " << entry << " differs from the reference";
  }

  // The picture file shows the same, as an independent decoder reads it.
  const test_support::PngImage png = test_support::ReadPng(shot + "/screen.png");
  ASSERT_EQ(png.width, kWidth);
  ASSERT_EQ(png.height, kHeight);
  // A palettised image has one byte a pixel, and with 256 palette entries no byte can index past
  // the end; shown() relies on both.
  ASSERT_TRUE(png.palettised);
  ASSERT_EQ(png.palette.size(), 256u);
  const auto shown = [&](int x, int y) {
    const auto& colour = png.palette[png.pixels[y * kWidth + x]];
    return Rgb8{colour[0], colour[1], colour[2]};
  };
  const auto expected = [&](int x, int y) {
    // The expected colours come from the reference, not from this run's own DAC, so an error
    // common to the run's files can't cancel out.
    return ReferenceColour(reference_dac, static_cast<uint8_t>(reference_frame[y * kWidth + x]));
  };
  const auto describe_colour = [](const Rgb8& colour) {
    return std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
           std::to_string(colour.blue);
  };
  EXPECT_EQ(DescribeDifference(
                scratch.path(), "screen.png", reference_frame, reference_dac,
                [&](int x, int y) {
                  // Index and colour are both compared: two entries can share a colour, and a
                  // right index can go with a wrong palette entry.
                  return png.pixels[y * kWidth + x] !=
                             static_cast<uint8_t>(reference_frame[y * kWidth + x]) ||
                         shown(x, y) != expected(x, y);
                },
                [&](int x, int y) {
                  return "(" + std::to_string(x) + ", " + std::to_string(y) + "), shows index " +
                         std::to_string(png.pixels[y * kWidth + x]) + " in " +
                         describe_colour(shown(x, y)) + " and should show " +
                         std::to_string(static_cast<uint8_t>(reference_frame[y * kWidth + x])) +
                         " in " + describe_colour(expected(x, y));
                }),
            "");
}

}  // namespace
}  // namespace morvik
