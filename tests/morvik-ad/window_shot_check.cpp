// Checks a screenshot of morvik-ad's window, taken without the window
// manager's frame (xwd -id WINDOW):
//   window_shot_check SHOT.xwd
// The picture must stand centred at 4:3 among black bars, in the colours of
// the advertisement's gradient (red and blue, never green).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

uint32_t Field(const std::vector<uint8_t>& bytes, int index) {
  const size_t at = static_cast<size_t>(index) * 4;
  if (at + 4 > bytes.size()) throw std::runtime_error("the XWD header is cut short");
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

int Shift(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && !(mask & 1)) mask >>= 1, ++shift;
  return shift;
}

int Check(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  const uint32_t header_size = Field(bytes, 0), bits_per_pixel = Field(bytes, 11);
  const int width = static_cast<int>(Field(bytes, 4)), height = static_cast<int>(Field(bytes, 5));
  const uint32_t byte_order = Field(bytes, 7), bytes_per_line = Field(bytes, 12);
  const uint32_t masks[3] = {Field(bytes, 14), Field(bytes, 15), Field(bytes, 16)};
  const uint32_t colours = Field(bytes, 19);
  // 24 or 32 bits a pixel, rows of bytes_per_line; the colour map of Xvfb's
  // DirectColor visual is the identity.
  const uint32_t stride = bits_per_pixel / 8;
  if (stride < 3 || stride > 4) throw std::runtime_error("expected a truecolour screenshot");
  const size_t pixels_at = header_size + colours * 12;
  if (pixels_at + static_cast<size_t>(bytes_per_line) * height > bytes.size()) {
    throw std::runtime_error("the XWD pixels are cut short");
  }
  auto rgb = [&](int x, int y, int channel) {
    const uint8_t* p = &bytes[pixels_at + static_cast<size_t>(y) * bytes_per_line + x * stride];
    uint32_t value = 0;
    for (uint32_t i = 0; i < stride; ++i) {
      value |= uint32_t{p[byte_order == 0 ? i : stride - 1 - i]} << (8 * i);
    }
    return static_cast<int>((value & masks[channel]) >> Shift(masks[channel]));
  };
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (rgb(x, y, 0) || rgb(x, y, 1) || rgb(x, y, 2)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) throw std::runtime_error("the screen is black");
  const int picture_width = right - left + 1, picture_height = bottom - top + 1;
  std::printf("picture %dx%d at %d,%d on a %dx%d screen\n", picture_width, picture_height, left,
              top, width, height);
  if (std::abs(picture_width * 3 - picture_height * 4) > 4)
    throw std::runtime_error("the picture is not 4:3");
  if (std::abs(left - (width - 1 - right)) > 1 || std::abs(top - (height - 1 - bottom)) > 1) {
    throw std::runtime_error("the picture is not centred");
  }
  std::set<int> seen;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      if (rgb(x, y, 1) != 0)
        throw std::runtime_error("green at " + std::to_string(x) + "," + std::to_string(y));
      if (rgb(x, y, 0) > 125)
        throw std::runtime_error("red above 125 at " + std::to_string(x) + "," + std::to_string(y));
      seen.insert(rgb(x, y, 0) << 8 | rgb(x, y, 2));
    }
  }
  if (seen.size() < 50) throw std::runtime_error("too few colours for the advertisement");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_shot_check SHOT.xwd\n");
    return 2;
  }
  try {
    return Check(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "window_shot_check: %s\n", error.what());
    return 1;
  }
}
