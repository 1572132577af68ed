// Checks a screenshot of morvik-ad's window, taken without the window
// manager's frame (xwd -id WINDOW), or the window's part of a screenshot of
// the screen (xwd -root) at X,Y:
//   window_shot_check SHOT.xwd [X Y WIDTH HEIGHT]
// The picture must stand centred at 4:3 among black bars, in the colours of
// the advertisement's gradient (red and blue, never green), scaled sharply:
// the target pixels that repeat one source pixel all alike, those on a
// boundary the blend of their neighbours.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "programs/morvik-ad/window_scaler.h"

namespace {

using morvik::ScaleTap;

struct Colour {
  int channel[3];
};

// What sharp scaling makes of the picture in rect: every source pixel in one
// colour, and the blended pixels between them. Throws where it is not so.
// tolerance: how far a blend may stand from the exact one, in 8-bit steps.
template <typename Pixel>
void CheckSharpScaling(const Pixel& rgb, const morvik::PictureRect& rect, double tolerance) {
  const std::vector<ScaleTap> columns = morvik::SharpScaleTaps(320, rect.width);
  const std::vector<ScaleTap> rows = morvik::SharpScaleTaps(200, rect.height);
  auto at = [&](int x, int y) {
    Colour colour;
    for (int c = 0; c < 3; ++c) colour.channel[c] = rgb(rect.x + x, rect.y + y, c);
    return colour;
  };
  auto where = [&](int x, int y) {
    return std::to_string(rect.x + x) + "," + std::to_string(rect.y + y);
  };
  std::vector<Colour> source(320 * 200);
  std::vector<bool> known(320 * 200, false);
  for (int y = 0; y < rect.height; ++y) {
    for (int x = 0; x < rect.width; ++x) {
      if (rows[y].weight != 0 || columns[x].weight != 0) continue;
      const int index = rows[y].first * 320 + columns[x].first;
      const Colour colour = at(x, y);
      if (!known[index]) {
        source[index] = colour, known[index] = true;
      } else if (std::memcmp(&source[index], &colour, sizeof colour) != 0) {
        throw std::runtime_error("not one colour for one source pixel at " + where(x, y));
      }
    }
  }
  for (int y = 0; y < rect.height; ++y) {
    for (int x = 0; x < rect.width; ++x) {
      const ScaleTap& row = rows[y];
      const ScaleTap& column = columns[x];
      if (row.weight == 0 && column.weight == 0) continue;
      // Shrunk below a whole multiple, a source pixel may never show whole.
      if (!known[row.first * 320 + column.first] || !known[row.first * 320 + column.second] ||
          !known[row.second * 320 + column.first] || !known[row.second * 320 + column.second])
        continue;
      auto source_at = [&](int sx, int sy, int c) { return source[sy * 320 + sx].channel[c]; };
      for (int c = 0; c < 3; ++c) {
        auto across = [&](int sy) {
          return source_at(column.first, sy, c) * (256.0 - column.weight) / 256 +
                 source_at(column.second, sy, c) * column.weight / 256.0;
        };
        const double blend = across(row.first) * (256.0 - row.weight) / 256 +
                             across(row.second) * row.weight / 256.0;
        if (std::abs(at(x, y).channel[c] - blend) > tolerance)
          throw std::runtime_error("not the blend of its neighbours at " + where(x, y));
      }
    }
  }
}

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

struct Part {
  int x = 0, y = 0, width = -1, height = -1;  // -1: the whole shot
};

int Check(const std::string& path, Part part) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  const uint32_t header_size = Field(bytes, 0), bits_per_pixel = Field(bytes, 11);
  const int shot_width = static_cast<int>(Field(bytes, 4));
  const int shot_height = static_cast<int>(Field(bytes, 5));
  if (part.width < 0) part.width = shot_width, part.height = shot_height;
  if (part.x < 0 || part.y < 0 || part.width <= 0 || part.height <= 0 ||
      part.x + part.width > shot_width || part.y + part.height > shot_height)
    throw std::runtime_error("the part is not inside the screenshot");
  const int width = part.width, height = part.height;
  const uint32_t byte_order = Field(bytes, 7), bytes_per_line = Field(bytes, 12);
  const uint32_t masks[3] = {Field(bytes, 14), Field(bytes, 15), Field(bytes, 16)};
  const uint32_t colours = Field(bytes, 19);
  // 16, 24 or 32 bits a pixel (a 30-bit screen's too), rows of
  // bytes_per_line; the colour map of Xvfb's DirectColor visual is the
  // identity.
  const uint32_t stride = bits_per_pixel / 8;
  if (stride < 2 || stride > 4) throw std::runtime_error("expected a truecolour screenshot");
  const size_t pixels_at = header_size + colours * 12;
  if (pixels_at + static_cast<size_t>(bytes_per_line) * shot_height > bytes.size()) {
    throw std::runtime_error("the XWD pixels are cut short");
  }
  auto rgb = [&](int x, int y, int channel) {
    const uint8_t* p = &bytes[pixels_at + static_cast<size_t>(part.y + y) * bytes_per_line +
                              static_cast<size_t>(part.x + x) * stride];
    uint32_t value = 0;
    for (uint32_t i = 0; i < stride; ++i) {
      value |= uint32_t{p[byte_order == 0 ? i : stride - 1 - i]} << (8 * i);
    }
    // As 8 bits, whatever the channel has.
    const uint32_t largest = masks[channel] >> Shift(masks[channel]);
    const uint32_t level = (value & masks[channel]) >> Shift(masks[channel]);
    return static_cast<int>(largest == 0 ? 0 : level * 255 / largest);
  };
  // A blend is rounded to the channel's own steps, one of which may be
  // several 8-bit ones.
  uint32_t coarsest = 255;
  for (uint32_t mask : masks) coarsest = std::min(coarsest, mask >> Shift(mask));
  const double tolerance = 2.5 + (coarsest < 255 ? 255.0 / coarsest : 0);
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
  CheckSharpScaling(rgb, morvik::WindowPictureRect(width, height), tolerance);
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
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "usage: window_shot_check SHOT.xwd [X Y WIDTH HEIGHT]\n");
    return 2;
  }
  Part part;
  if (argc == 6) {
    part = {std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])};
  }
  try {
    return Check(argv[1], part);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "window_shot_check: %s\n", error.what());
    return 1;
  }
}
