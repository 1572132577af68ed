// morvik-capture: the advertisement on the virtual PC in virtual time,
// scripted from the command line, recording what a screen would show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platforms/virtual/keyboard.h"
#include "platforms/virtual/run.h"
#include "platforms/virtual/virtual_pc.h"

namespace morvik {

struct ScriptedKey {
  enum class When { kConsoleStarted, kBeforeRetrace, kAfterRead };
  When when;
  uint32_t retrace;  // for kBeforeRetrace
  Keystroke keystroke;
};

struct Snapshot {
  uint32_t retrace;
  std::string directory;
};

struct CaptureOptions {
  std::optional<std::vector<uint16_t>> draws;
  std::optional<DosTime> time;  // none: the host's local time
  std::vector<ScriptedKey> keys;
  std::vector<Snapshot> snapshots;
  std::optional<std::string> out_directory;
  std::optional<std::string> animation_path;
  uint8_t start_mode = kTextMode;
  uint8_t start_attribute = 0x07;
  uint32_t max_retraces = 100000;
};

enum class InformationRequest { kUsage, kVersion };

// The command line: the options of a run, a request for --help or
// --version, or a one-line message saying what is wrong with it.
std::variant<CaptureOptions, InformationRequest, std::string> ParseCaptureArguments(
    const std::vector<std::string>& arguments);
std::string_view CaptureUsage();

// The machine the options describe, and the advertisement run on it with the
// options' keys typed and snapshots taken (files are written as it runs).
VirtualPc::Options MachineOptions(const CaptureOptions& options);
RunResult RunScripted(const CaptureOptions& options, VirtualPc& pc);

// Runs the advertisement as the options say and writes the files; gives the
// exit status (1 also when a snapshot's retrace was never reached).
int RunCapture(const CaptureOptions& options);

// Writes the whole file, which no reader ever sees in part; throws
// std::runtime_error naming the file and the reason when it cannot.
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void WriteFile(const std::filesystem::path& path, std::string_view text);

constexpr int kStoppedExitStatus = 124;
constexpr int kUsageExitStatus = 2;

}  // namespace morvik
