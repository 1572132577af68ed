// PNG files, still and animated (APNG), made in memory with zlib; the
// caller writes them.
#pragma once

#include <cstdint>
#include <vector>

#include "programs/morvik-capture/screen_image.h"

namespace morvik {

// A still image's file: palette indices with its palette.
std::vector<uint8_t> PngFile(const IndexedImage& image);

// An animation's file, looping for ever, each frame shown for delay_numerator /
// delay_denominator seconds. The frames are kept until the file is made;
// when all of them together use at most 256 colours (a cycling palette does)
// the file stores palette indices, else RGB.
class AnimatedPngWriter {
 public:
  AnimatedPngWriter(uint16_t delay_numerator, uint16_t delay_denominator)
      : delay_numerator_(delay_numerator), delay_denominator_(delay_denominator) {}

  // Every frame has the size of the first.
  void AddFrame(RgbImage image) { frames_.push_back(std::move(image)); }
  size_t frame_count() const { return frames_.size(); }
  std::vector<uint8_t> File() const;

 private:
  std::vector<RgbImage> frames_;
  uint16_t delay_numerator_, delay_denominator_;
};

}  // namespace morvik
