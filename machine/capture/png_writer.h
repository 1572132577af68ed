// PNG files, still and animated (APNG), written with zlib.
#pragma once

#include <cstdio>
#include <string>

#include "machine/capture/screen_image.h"

namespace morvik {

// Both throw std::runtime_error naming the file when it cannot be written.
void WritePng(const std::string& path, const RgbImage& image);

class AnimatedPngWriter {
 public:
  // Every frame has the size of the first and is shown for
  // delay_numerator / delay_denominator seconds; the animation loops.
  AnimatedPngWriter(const std::string& path, int frame_count, uint16_t delay_numerator,
                    uint16_t delay_denominator);
  ~AnimatedPngWriter();
  AnimatedPngWriter(const AnimatedPngWriter&) = delete;
  AnimatedPngWriter& operator=(const AnimatedPngWriter&) = delete;

  void AddFrame(const RgbImage& image);
  void Finish();

 private:
  std::string path_;
  std::FILE* file_;
  int frame_count_, frames_written_ = 0;
  uint32_t sequence_ = 0;
  uint16_t delay_numerator_, delay_denominator_;
};

}  // namespace morvik
