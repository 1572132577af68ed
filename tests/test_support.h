// Helpers shared by the tests: a virtual PC in virtual time, and the palette
// and screen as the program would read them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platforms/virtual/bios_font.h"
#include "platforms/virtual/run.h"
#include "platforms/virtual/virtual_pc.h"
#include "programs/morvik-capture/capture.h"

namespace morvik::test_support {

// A fresh virtual PC in mode 13h with draws scripted (if any), bound as the
// machine of the calling thread for as long as it lives.
class GraphicsMachine {
 public:
  explicit GraphicsMachine(std::vector<uint16_t> draws = {}) {
    VirtualPc::Options options;
    options.start_mode = kGraphicsMode;
    if (!draws.empty()) options.scripted_draws = draws;
    pc = std::make_unique<VirtualPc>(options);
    binding = std::make_unique<MachineBinding>(*pc);
  }

  void FillFrame(uint8_t value) {
    for (uint32_t offset = 0; offset < kFrameBufferSize; ++offset) {
      pc->WriteFrameBuffer(static_cast<uint16_t>(offset), value);
    }
    pc->ResetAccessCounts();
  }
  uint8_t Pixel(int x, int y) const { return pc->video_memory()[y * kScreenWidth + x]; }

  std::unique_ptr<VirtualPc> pc;
  std::unique_ptr<MachineBinding> binding;
};

// One row of the text screen, trailing blanks dropped.
inline std::string TextRow(const VirtualPc& pc, int row) {
  std::string text;
  for (int column = 0; column < pc.text_columns(); ++column) {
    text += static_cast<char>(pc.text()[row * pc.text_columns() + column].character);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The whole advertisement on the virtual PC, scripted as morvik-capture's
// command line would script it.
struct ScriptedRun {
  explicit ScriptedRun(const std::vector<std::string>& arguments) {
    auto parsed = ParseCaptureArguments(arguments);
    options = std::get<CaptureOptions>(parsed);
    if (!options.time) options.time = DosTime{12, 0, 0, 0};
    pc = std::make_unique<VirtualPc>(MachineOptions(options));
    result = RunScripted(options, *pc);
  }

  CaptureOptions options;
  std::unique_ptr<VirtualPc> pc;
  RunResult result;
};

// "^C" as the BIOS draws it in mode 13h: the glyphs in colour 7 on 0, in
// the top-left two character cells.
inline void ExpectCaretCInTopLeftCells(const VirtualPc& pc) {
  for (int cell = 0; cell < 2; ++cell) {
    const uint8_t code = cell == 0 ? '^' : 'C';
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool set = (BiosFont()[code * 8 + y] >> (7 - x)) & 1;
        ASSERT_EQ(pc.video_memory()[y * kScreenWidth + cell * 8 + x], set ? 7 : 0)
            << "cell " << cell << " at " << x << "," << y;
      }
    }
  }
}

// A fresh folder of this test's own (other builds may run the same tests on
// the machine at the same time), removed at the end unless the test failed.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& name)
      : path_((std::filesystem::path(::testing::TempDir()) /
               ("morvik-" + name + "-" + std::to_string(getpid())))
                  .string()) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace morvik::test_support
