// PNG files, still and animated (APNG), written with zlib.
#pragma once

#include <string>
#include <vector>

#include "programs/morvik-capture/screen_image.h"

namespace morvik {

// Both throw std::runtime_error naming the file when it cannot be written.
// A still image is written as palette indices with its palette.
void WritePng(const std::string& path, const IndexedImage& image);

// An animation that loops for ever, each frame shown for delay_numerator /
// delay_denominator seconds. The frames are kept until the file is written;
// when all of them together use at most 256 colours (a cycling palette does)
// the file stores palette indices, else RGB.
class AnimatedPngWriter {
 public:
  AnimatedPngWriter(uint16_t delay_numerator, uint16_t delay_denominator)
      : delay_numerator_(delay_numerator), delay_denominator_(delay_denominator) {}

  // Every frame has the size of the first.
  void AddFrame(RgbImage image) { frames_.push_back(std::move(image)); }
  size_t frame_count() const { return frames_.size(); }
  void Write(const std::string& path) const;

 private:
  std::vector<RgbImage> frames_;
  uint16_t delay_numerator_, delay_denominator_;
};

}  // namespace morvik
