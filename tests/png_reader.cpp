// Decoded with libpng, so that a fault in morvik-capture's own writer (its
// filters, chunks or palette) cannot hide behind the same fault here.
#include "png_reader.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace morvik::test_support {
namespace {

struct Input {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
};

void ReadInput(png_structp png, png_bytep out, size_t count) {
  auto& input = *static_cast<Input*>(png_get_io_ptr(png));
  if (count > input.bytes.size() - input.at) png_error(png, "the file is cut short");
  std::memcpy(out, input.bytes.data() + input.at, count);
  input.at += count;
}

// libpng reports through these and then leaves by longjmp; the message is
// kept in the buffer given as the error pointer.
using Failure = std::array<char, 256>;

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  std::snprintf(static_cast<Failure*>(png_get_error_ptr(png))->data(), sizeof(Failure), "%s",
                message);
  png_longjmp(png, 1);
}

// A test file should not need excusing: a warning fails it too.
void OnWarning(png_structp png, png_const_charp message) {
  OnError(png, message);
}

uint32_t BigEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

PngImage ReadPng(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  // Everything with a destructor exists before setjmp, so that libpng's
  // longjmp passes over none.
  PngImage image;
  std::vector<png_bytep> rows;
  Input input{bytes};
  Failure failure{};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
  if (png == nullptr) throw std::runtime_error("libpng cannot start");
  png_infop info = png_create_info_struct(png);
  png_infop end_info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, &end_info);
    throw std::runtime_error(path + ": " + failure.data());
  }
  if (info == nullptr || end_info == nullptr) png_error(png, "out of memory");
  png_set_read_fn(png, &input, ReadInput);
  png_set_benign_errors(png, 0);
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  static constexpr png_byte kAnimationChunks[] = "acTL\0fcTL";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kAnimationChunks, 2);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
  if (bit_depth != 8 || interlace != PNG_INTERLACE_NONE ||
      (colour_type != PNG_COLOR_TYPE_RGB && colour_type != PNG_COLOR_TYPE_PALETTE)) {
    png_error(png, "only 8-bit RGB or palette images, not interlaced, are read");
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.palettised = colour_type == PNG_COLOR_TYPE_PALETTE;
  if (image.palettised) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i)
      image.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  }
  const size_t stride = png_get_rowbytes(png, info);
  image.pixels.resize(stride * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = &image.pixels[y * stride];
  png_read_image(png, rows.data());  // an animation's first frame: what IDAT holds
  png_read_end(png, end_info);
  // The first frame's control comes before the image data, the others after.
  for (png_infop chunk_info : {info, end_info}) {
    png_unknown_chunkp chunks = nullptr;
    const int chunk_count = png_get_unknown_chunks(png, chunk_info, &chunks);
    for (int i = 0; i < chunk_count; ++i) {
      const png_unknown_chunk& chunk = chunks[i];
      if (std::memcmp(chunk.name, "acTL", 4) == 0 && chunk.size >= 4) {
        image.frames = static_cast<int>(BigEndian(chunk.data));
      } else if (std::memcmp(chunk.name, "fcTL", 4) == 0 && chunk.size >= 26) {
        image.frame_delays.push_back({static_cast<uint16_t>(chunk.data[20] << 8 | chunk.data[21]),
                                      static_cast<uint16_t>(chunk.data[22] << 8 | chunk.data[23])});
      }
    }
  }
  png_destroy_read_struct(&png, &info, &end_info);
  return image;
}

}  // namespace morvik::test_support
