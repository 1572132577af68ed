// Reads the PNG files the tests look at: 8-bit RGB or 8-bit palette images,
// not interlaced (what DOSBox and morvik-capture write), decoded by libpng.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvik::test_support {

struct PngImage {
  int width = 0, height = 0;
  bool palettised = false;
  std::vector<uint8_t> pixels;                  // one byte (an index) or three a pixel
  std::vector<std::array<uint8_t, 3>> palette;  // for palettised images
  int frames = 1;                               // from acTL, for animations
  // Each frame's delay, numerator and denominator of seconds, from its fcTL.
  std::vector<std::array<uint16_t, 2>> frame_delays;
};

// Throws std::runtime_error on anything else.
PngImage ReadPng(const std::string& path);

}  // namespace morvik::test_support
