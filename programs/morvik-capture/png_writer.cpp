/*
 * Builds complete PNG files in memory, still or animated. Header starts the byte vector, and
 * AppendChunk then adds the chunks in file order, each with its length and checksum. Pixels pass
 * through one of two row encoders, unfiltered palette indices or filtered RGB, and both end in
 * Deflate. The animated path scans its frames for a shared palette before writing anything,
 * because the colour type in the header and the encoder used for the frames depend on the result.
 */
#include "programs/morvik-capture/png_writer.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace morvik {
namespace {

void AppendBigEndian(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// Predicts a byte as whichever neighbour lies closest to left + up - up_left. With left 10, up 20
// and up_left 12 the estimate is 18, the distances are 8, 2 and 6, and up wins. Ties go to left,
// then up; decoders repeat this choice, so another order would corrupt the picture.
int Paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left), to_up = std::abs(estimate - up),
            to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return left;
  return to_up <= to_up_left ? up : up_left;
}

// zlib's default: above it, these pictures shrink by a few percent for much more time.
constexpr int kCompressionLevel = 6;

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
  // The bound covers the worst case, so the output buffer cannot be too small. compress2 then
  // overwrites size with the length really used, to which the vector is cut.
  uLongf size = compressBound(bytes.size());
  std::vector<uint8_t> compressed(size);
  if (compress2(compressed.data(), &size, bytes.data(), bytes.size(), kCompressionLevel) != Z_OK) {
    throw std::runtime_error("cannot compress the image");
  }
  compressed.resize(size);
  return compressed;
}

// Each row filtered with whichever of the five PNG filters leaves the smallest
// sum of magnitudes, then deflated.
std::vector<uint8_t> CompressedImageData(const RgbImage& image) {
  const size_t stride = static_cast<size_t>(image.width) * 3;
  std::vector<uint8_t> filtered;
  filtered.reserve((stride + 1) * image.height);
  // PNG treats the row above the first as zeros, so row 0 needs no special case in the filters.
  const std::vector<uint8_t> zero_row(stride, 0);
  std::array<std::vector<uint8_t>, 5> candidates;
  for (auto& candidate : candidates) candidate.resize(stride);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = &image.pixels[y * stride];
    const uint8_t* above = y > 0 ? &image.pixels[(y - 1) * stride] : zero_row.data();
    for (size_t i = 0; i < stride; ++i) {
      // The left neighbour is the same channel of the previous pixel, three bytes back; the first
      // pixel has none and uses 0.
      const int left = i >= 3 ? row[i - 3] : 0;
      const int up_left = i >= 3 ? above[i - 3] : 0;
      candidates[0][i] = row[i];
      // Differences wrap modulo 256 and the decoder adds them back the same way: 5 after 10 is
      // stored as 251.
      candidates[1][i] = static_cast<uint8_t>(row[i] - left);
      candidates[2][i] = static_cast<uint8_t>(row[i] - above[i]);
      // The sum is taken as int, so it can pass 255 before it is halved.
      candidates[3][i] = static_cast<uint8_t>(row[i] - (left + above[i]) / 2);
      candidates[4][i] = static_cast<uint8_t>(row[i] - Paeth(left, above[i], up_left));
    }
    size_t best = 0;
    long best_cost = -1;
    for (size_t filter = 0; filter < candidates.size(); ++filter) {
      long cost = 0;
      // Bytes count as signed distances from zero: 251 stands for -5 and costs 5.
      for (uint8_t value : candidates[filter]) cost += value < 128 ? value : 256 - value;
      if (best_cost < 0 || cost < best_cost) best = filter, best_cost = cost;
    }
    // The row starts with its filter's number, so the order of candidates must stay that of PNG's
    // filter types 0 to 4.
    filtered.push_back(static_cast<uint8_t>(best));
    filtered.insert(filtered.end(), candidates[best].begin(), candidates[best].end());
  }
  return Deflate(filtered);
}

// Palette indices go unfiltered, as PNG advises for them.
std::vector<uint8_t> CompressedIndices(const std::vector<uint8_t>& indices, int width, int height) {
  std::vector<uint8_t> rows;
  rows.reserve((static_cast<size_t>(width) + 1) * height);
  for (int y = 0; y < height; ++y) {
    // Filter type 0, none, still has to precede each row.
    rows.push_back(0);
    rows.insert(rows.end(), indices.begin() + static_cast<size_t>(y) * width,
                indices.begin() + static_cast<size_t>(y + 1) * width);
  }
  return Deflate(rows);
}

void AppendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  const size_t start = png.size();
  AppendBigEndian(png, static_cast<uint32_t>(data.size()));
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the four length bytes, hence the offset from
  // this chunk's start.
  AppendBigEndian(png,
                  static_cast<uint32_t>(crc32(0, png.data() + start + 4, png.size() - start - 4)));
}

uint32_t PackedColour(const uint8_t* rgb) {
  return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
}

// The values are PNG's own colour type codes and go into IHDR as they are.
enum ColourType : uint8_t { kRgbColour = 2, kPaletteColour = 3 };

std::vector<uint8_t> Header(int width, int height, ColourType colour_type) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  AppendBigEndian(header, static_cast<uint32_t>(width));
  AppendBigEndian(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, colour_type, 0, 0, 0});  // 8 bits, no interlace
  AppendChunk(png, "IHDR", header);
  return png;
}

}  // namespace

std::vector<uint8_t> PngFile(const IndexedImage& image) {
  std::vector<uint8_t> png = Header(image.width, image.height, kPaletteColour);
  std::vector<uint8_t> palette;
  palette.reserve(image.palette.size() * 3);
  for (const Rgb8& colour : image.palette)
    palette.insert(palette.end(), {colour.red, colour.green, colour.blue});
  AppendChunk(png, "PLTE", palette);
  AppendChunk(png, "IDAT", CompressedIndices(image.indices, image.width, image.height));
  AppendChunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> AnimatedPngWriter::File() const {
  if (frames_.empty()) throw std::logic_error("an animation needs frames");
  // One palette for all frames, if the colours fit.
  std::unordered_map<uint32_t, uint8_t> palette_index;
  std::vector<uint8_t> palette;
  bool palettised = true;
  for (const RgbImage& frame : frames_) {
    // Testing palettised here also skips the remaining frames once the colours have overflowed.
    for (size_t i = 0; palettised && i < frame.pixels.size(); i += 3) {
      const uint32_t colour = PackedColour(&frame.pixels[i]);
      if (palette_index.contains(colour)) continue;
      // Tested before inserting, so exactly 256 colours still fit, as indices 0 to 255; the 257th
      // switches the file to RGB.
      if (palette_index.size() == 256) {
        palettised = false;
        break;
      }
      // The new index is the number of colours so far, which matches the position of the three
      // bytes appended to palette next.
      palette_index.emplace(colour, static_cast<uint8_t>(palette_index.size()));
      palette.insert(palette.end(), {frame.pixels[i], frame.pixels[i + 1], frame.pixels[i + 2]});
    }
  }
  const RgbImage& first = frames_.front();
  std::vector<uint8_t> png =
      Header(first.width, first.height, palettised ? kPaletteColour : kRgbColour);
  if (palettised) AppendChunk(png, "PLTE", palette);
  std::vector<uint8_t> control;
  AppendBigEndian(control, static_cast<uint32_t>(frames_.size()));
  AppendBigEndian(control, 0);  // loop for ever
  AppendChunk(png, "acTL", control);
  // fcTL and fdAT chunks share one counter without gaps. Frame 0 takes only 0, since IDAT carries
  // no number; frame 1 takes 1 and 2, frame 2 takes 3 and 4.
  uint32_t sequence = 0;
  for (size_t n = 0; n < frames_.size(); ++n) {
    const RgbImage& frame = frames_[n];
    std::vector<uint8_t> frame_control;
    AppendBigEndian(frame_control, sequence++);
    AppendBigEndian(frame_control, frame.width);
    AppendBigEndian(frame_control, frame.height);
    // Both offsets are zero, as every frame covers the whole canvas.
    AppendBigEndian(frame_control, 0);
    AppendBigEndian(frame_control, 0);
    // The delay as two big-endian 16-bit halves, then dispose and blend operations 0: the canvas
    // is left alone and the next frame overwrites it.
    frame_control.insert(frame_control.end(), {static_cast<uint8_t>(delay_numerator_ >> 8),
                                               static_cast<uint8_t>(delay_numerator_),
                                               static_cast<uint8_t>(delay_denominator_ >> 8),
                                               static_cast<uint8_t>(delay_denominator_), 0, 0});
    AppendChunk(png, "fcTL", frame_control);
    std::vector<uint8_t> data;
    if (palettised) {
      std::vector<uint8_t> indices;
      indices.reserve(frame.pixels.size() / 3);
      for (size_t i = 0; i < frame.pixels.size(); i += 3) {
        // The lookup cannot fail: palettised is still true only if the scan entered every pixel's
        // colour.
        indices.push_back(palette_index.at(PackedColour(&frame.pixels[i])));
      }
      data = CompressedIndices(indices, frame.width, frame.height);
    } else {
      data = CompressedImageData(frame);
    }
    // The first frame is an ordinary IDAT, so viewers without APNG support show it as a still
    // picture.
    if (n == 0) {
      AppendChunk(png, "IDAT", data);
    } else {
      std::vector<uint8_t> frame_data;
      AppendBigEndian(frame_data, sequence++);
      frame_data.insert(frame_data.end(), data.begin(), data.end());
      AppendChunk(png, "fdAT", frame_data);
    }
  }
  AppendChunk(png, "IEND", {});
  return png;
}

}  // namespace morvik
