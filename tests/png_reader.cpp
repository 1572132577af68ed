#include "png_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace morvik::test_support {
namespace {

uint32_t BigEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

int Paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left), to_up = std::abs(estimate - up),
            to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return left;
  return to_up <= to_up_left ? up : up_left;
}

}  // namespace

PngImage ReadPng(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  if (bytes.size() < 8 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') {
    throw std::runtime_error(path + " is not a PNG file");
  }
  PngImage image;
  std::vector<uint8_t> compressed;
  bool seen_frame_data = false;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = BigEndian(&bytes[at]);
    const std::string type(bytes.begin() + at + 4, bytes.begin() + at + 8);
    const uint8_t* data = &bytes[at + 8];
    if (at + 12 + length > bytes.size()) throw std::runtime_error(path + " is cut short");
    if (type == "IHDR") {
      image.width = static_cast<int>(BigEndian(data));
      image.height = static_cast<int>(BigEndian(data + 4));
      if (data[8] != 8 || (data[9] != 2 && data[9] != 3) || data[12] != 0) {
        throw std::runtime_error(path + ": only 8-bit RGB or palette images are read");
      }
      image.palettised = data[9] == 3;
    } else if (type == "PLTE") {
      for (uint32_t i = 0; i + 2 < length; i += 3)
        image.palette.push_back({data[i], data[i + 1], data[i + 2]});
    } else if (type == "acTL") {
      image.frames = static_cast<int>(BigEndian(data));
    } else if (type == "IDAT" && !seen_frame_data) {
      compressed.insert(compressed.end(), data, data + length);
    } else if (type == "fdAT") {
      seen_frame_data = true;  // the first frame is all that is decoded
    }
    at += 12 + length;
  }
  const size_t channels = image.palettised ? 1 : 3;
  const size_t stride = image.width * channels;
  std::vector<uint8_t> filtered((stride + 1) * image.height);
  uLongf size = filtered.size();
  if (uncompress(filtered.data(), &size, compressed.data(), compressed.size()) != Z_OK ||
      size != filtered.size()) {
    throw std::runtime_error(path + ": image data does not inflate to its size");
  }
  image.pixels.resize(stride * image.height);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t filter = filtered[y * (stride + 1)];
    const uint8_t* in = &filtered[y * (stride + 1) + 1];
    uint8_t* out = &image.pixels[y * stride];
    const uint8_t* above = y > 0 ? out - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      const int left = i >= channels ? out[i - channels] : 0;
      const int up = above ? above[i] : 0;
      const int up_left = above && i >= channels ? above[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          predicted = 0;
          break;
        case 1:
          predicted = left;
          break;
        case 2:
          predicted = up;
          break;
        case 3:
          predicted = (left + up) / 2;
          break;
        case 4:
          predicted = Paeth(left, up, up_left);
          break;
        default:
          throw std::runtime_error(path + ": unknown row filter");
      }
      out[i] = static_cast<uint8_t>(in[i] + predicted);
    }
  }
  return image;
}

}  // namespace morvik::test_support
