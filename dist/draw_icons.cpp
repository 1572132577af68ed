// draw_icons SNAPSHOT_DIR OUT_DIR SIZE...: the desktop icons, drawn at build
// time from a snapshot of the picture (morvik-capture --snapshot): the cell of
// the board name's first letter, with the background behind it, scaled to
// each SIZE by whole source pixels so the letter stays sharp. Writes
// OUT_DIR/SIZE.png.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/advertisement.h"
#include "programs/morvik-capture/capture.h"
#include "programs/morvik-capture/png_writer.h"
#include "programs/morvik-capture/screen_image.h"

namespace {

constexpr int kBoardNameText = 1;
constexpr int kGlyphSize = 8;

std::vector<uint8_t> ReadFile(const std::string& path, size_t size) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes(size + 1);  // one more, to see there is none
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<size_t>(file.gcount()) != size) {
    throw std::runtime_error(path + " is not " + std::to_string(size) + " bytes");
  }
  bytes.resize(size);
  return bytes;
}

morvik::IndexedImage ReadSnapshot(const std::string& directory) {
  const std::vector<uint8_t> frame_bytes = ReadFile(directory + "/frame.bin", kFrameBufferSize);
  const std::vector<uint8_t> dac_bytes = ReadFile(directory + "/dac.bin", 3 * 256);
  std::array<uint8_t, kFrameBufferSize> frame;
  std::copy(frame_bytes.begin(), frame_bytes.end(), frame.begin());
  morvik::DacTable dac;
  for (size_t i = 0; i < dac.size(); ++i) {
    dac[i] = {dac_bytes[3 * i], dac_bytes[3 * i + 1], dac_bytes[3 * i + 2]};
  }
  return morvik::RenderPicture(frame, dac);
}

morvik::IndexedImage Icon(const morvik::IndexedImage& picture, int size) {
  const TextPlacement& name = AdvertisementTexts[kBoardNameText];
  const int cell_width = kGlyphSize * name.horizontal_scale;
  const int cell_height = kGlyphSize * name.vertical_scale;
  morvik::IndexedImage icon;
  icon.width = icon.height = size;
  icon.palette = picture.palette;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int source_x = name.x + x * cell_width / size;
      const int source_y = name.y + y * cell_height / size;
      icon.indices.push_back(picture.indices[source_y * picture.width + source_x]);
    }
  }
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: draw_icons SNAPSHOT_DIR OUT_DIR SIZE...\n");
    return 2;
  }
  try {
    const morvik::IndexedImage picture = ReadSnapshot(argv[1]);
    for (int i = 3; i < argc; ++i) {
      const int size = std::stoi(argv[i]);
      morvik::WriteFile(std::filesystem::path(argv[2]) / (std::to_string(size) + ".png"),
                        morvik::PngFile(Icon(picture, size)));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "draw_icons: %s\n", error.what());
    return 1;
  }
  return 0;
}
