#include "programs/morvik-capture/capture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver/advertisement.h"
#include "platforms/virtual/bios_font.h"
#include "platforms/virtual/run.h"
#include "programs/morvik-capture/png_writer.h"
#include "programs/morvik-capture/run_arguments.h"
#include "programs/morvik-capture/screen_image.h"

namespace morvik {
namespace {

// One palette cycle: the retraces after the first pass, at 70.086 Hz.
constexpr uint32_t kAnimationFirstRetrace = 2;
constexpr uint32_t kAnimationFrames = 255;
constexpr uint16_t kFrameDelayNumerator = 500, kFrameDelayDenominator = 35043;

std::optional<ScriptedKey> ParseKey(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<Keystroke> keystroke = KeystrokeForName(text.substr(colon + 1));
  if (!keystroke) return std::nullopt;
  const std::string_view when = text.substr(0, colon);
  if (when == "read") return ScriptedKey{ScriptedKey::When::kAfterRead, 0, *keystroke};
  const auto retrace = ParseNumber<uint32_t>(when);
  if (!retrace) return std::nullopt;
  if (*retrace == 0) return ScriptedKey{ScriptedKey::When::kConsoleStarted, 0, *keystroke};
  return ScriptedKey{ScriptedKey::When::kBeforeRetrace, *retrace, *keystroke};
}

std::optional<Snapshot> ParseSnapshot(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return std::nullopt;
  const auto retrace = ParseNumber<uint32_t>(text.substr(0, colon));
  if (!retrace || *retrace == 0) return std::nullopt;
  return Snapshot{*retrace, std::string(text.substr(colon + 1))};
}

// Files

void WriteBytes(const std::filesystem::path& path, const uint8_t* bytes, size_t size) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path MakeDirectory(const std::string& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw std::runtime_error("cannot create " + directory + ": " + error.message());
  return directory;
}

void WriteDac(const std::filesystem::path& path, const DacTable& dac) {
  std::vector<uint8_t> bytes;
  for (const Rgb6& entry : dac) bytes.insert(bytes.end(), {entry.red, entry.green, entry.blue});
  WriteBytes(path, bytes.data(), bytes.size());
}

void WriteSnapshot(const VirtualPc& pc, const std::string& directory) {
  const std::filesystem::path folder = MakeDirectory(directory);
  const ScreenState screen = pc.Screen();
  WriteBytes(folder / "frame.bin", screen.frame.data(), screen.frame.size());
  WriteDac(folder / "dac.bin", screen.dac);
  WritePng((folder / "screen.png").string(), RenderPicture(screen.frame, screen.dac));
}

std::string JsonString(const uint8_t* characters, size_t count) {
  std::string json = "\"";
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = characters[i];
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      json += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    }
  }
  return json + "\"";
}

std::string StateJson(const VirtualPc& pc, const RunResult& result) {
  std::ostringstream json;
  json << "{\n  \"exit_code\": ";
  if (result.exit_code) {
    json << *result.exit_code;
  } else {
    json << "null";
  }
  json << ",\n  \"stop_reason\": ";
  if (result.exit_code) {
    json << "null";
  } else {
    json << JsonString(reinterpret_cast<const uint8_t*>(result.stop_reason.data()),
                       result.stop_reason.size());
  }
  json << ",\n  \"video_mode\": " << int{pc.video_mode()}
       << ",\n  \"cursor_row\": " << pc.cursor_row() << ",\n  \"cursor_col\": " << pc.cursor_col()
       << ",\n  \"retraces\": " << pc.retraces()
       << ",\n  \"virtual_seconds\": " << pc.elapsed_seconds() << ",\n  \"draws\": [";
  for (size_t i = 0; i < pc.draws().size(); ++i) json << (i ? ", " : "") << pc.draws()[i];
  json << "],\n  \"keyboard_buffer\": [";
  const std::vector<Keystroke> keystrokes = pc.KeyboardContents();
  for (size_t i = 0; i < keystrokes.size(); ++i) {
    json << (i ? ", " : "") << '[' << (keystrokes[i] & 0xFF) << ", " << (keystrokes[i] >> 8) << ']';
  }
  json << "],\n  \"text_rows\": ";
  if (pc.video_mode() == kGraphicsMode) {
    json << "null";
  } else {
    json << '[';
    const int columns = pc.text_columns();
    for (int row = 0; row < 25; ++row) {
      uint8_t characters[80];
      for (int column = 0; column < columns; ++column) {
        characters[column] = pc.text()[row * columns + column].character;
      }
      json << (row ? ",\n    " : "\n    ") << JsonString(characters, columns);
    }
    json << "\n  ]";
  }
  json << "\n}\n";
  return json.str();
}

void WriteOutDirectory(const VirtualPc& pc, const RunResult& result, const std::string& directory) {
  const std::filesystem::path folder = MakeDirectory(directory);
  const std::string state = StateJson(pc, result);
  WriteBytes(folder / "state.json", reinterpret_cast<const uint8_t*>(state.data()), state.size());
  const ScreenState screen = pc.Screen();
  WriteBytes(folder / "frame.bin", screen.frame.data(), screen.frame.size());
  WriteDac(folder / "dac.bin", screen.dac);
  std::vector<uint8_t> text;
  for (const TextCell& cell : screen.text)
    text.insert(text.end(), {cell.character, cell.attribute});
  WriteBytes(folder / "text.bin", text.data(), text.size());
  WriteBytes(folder / "font.bin", BiosFont().data(), BiosFont().size());
  WritePng((folder / "screen.png").string(), RenderScreen(screen));
}

}  // namespace

std::variant<CaptureOptions, std::string> ParseCaptureArguments(
    const std::vector<std::string>& arguments) {
  CaptureOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::string value;
    if (const size_t equals = name.find('=');
        name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (name.starts_with("--") && i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      return name.starts_with("--") ? name + " needs a value" : "unexpected argument " + name;
    }
    std::string error;
    if (name == "--draws") {
      options.draws = ParseDraws(value, name, error);
      if (!options.draws) return error;
    } else if (name == "--time") {
      options.time = ParseTime(value);
      if (!options.time) return "--time takes " + std::string(kTimeFormat) + ", not " + value;
    } else if (name == "--key") {
      const std::optional<ScriptedKey> key = ParseKey(value);
      if (!key)
        return "--key takes N:KEY (N a number or read; KEY a character or a key name), not " +
               value;
      options.keys.push_back(*key);
    } else if (name == "--snapshot") {
      const std::optional<Snapshot> snapshot = ParseSnapshot(value);
      if (!snapshot) return "--snapshot takes N:DIR with N from 1 up, not " + value;
      options.snapshots.push_back(*snapshot);
    } else if (name == "--out") {
      options.out_directory = value;
    } else if (name == "--animation") {
      options.animation_path = value;
    } else if (name == "--start-mode") {
      const auto mode = value.size() <= 2 ? ParseNumber<uint8_t>(value, 16) : std::nullopt;
      if (!mode || !VirtualPc::IsSupportedMode(*mode)) {
        return "--start-mode takes a video mode in hexadecimal: 00 to 03, 07 or 13, not " + value;
      }
      options.start_mode = *mode;
    } else if (name == "--start-attribute") {
      const auto attribute = value.size() <= 2 ? ParseNumber<uint8_t>(value, 16) : std::nullopt;
      if (!attribute)
        return "--start-attribute takes an attribute in hexadecimal, 00 to FF, not " + value;
      options.start_attribute = *attribute;
    } else if (name == "--max-retraces") {
      const auto count = ParseNumber<uint32_t>(value);
      if (!count) return "--max-retraces takes a whole number, not " + value;
      options.max_retraces = *count;
    } else {
      return "unknown option " + name;
    }
  }
  return options;
}

VirtualPc::Options MachineOptions(const CaptureOptions& options) {
  VirtualPc::Options machine;
  machine.timing = Timing::kVirtual;
  machine.start_mode = options.start_mode;
  machine.start_attribute = options.start_attribute;
  machine.start_time = options.time ? *options.time : HostTimeOfDay();
  machine.scripted_draws = options.draws;
  return machine;
}

RunResult RunScripted(const CaptureOptions& options, VirtualPc& pc) {
  std::optional<AnimatedPngWriter> animation;
  if (options.animation_path) animation.emplace(kFrameDelayNumerator, kFrameDelayDenominator);
  auto type_keys = [&](ScriptedKey::When when, uint32_t retrace) {
    for (const ScriptedKey& key : options.keys) {
      if (key.when == when && key.retrace == retrace) pc.Type(key.keystroke);
    }
  };
  VirtualPc::Hooks hooks;
  hooks.console_started = [&] { type_keys(ScriptedKey::When::kConsoleStarted, 0); };
  hooks.retrace_started = [&](uint32_t retrace) {
    if (retrace > options.max_retraces) {
      throw RunStopped("still waiting after " + std::to_string(options.max_retraces) +
                       " retraces; stopped");
    }
    type_keys(ScriptedKey::When::kBeforeRetrace, retrace);
    for (const Snapshot& snapshot : options.snapshots) {
      if (snapshot.retrace == retrace) WriteSnapshot(pc, snapshot.directory);
    }
    if (animation && retrace >= kAnimationFirstRetrace &&
        retrace < kAnimationFirstRetrace + kAnimationFrames) {
      const ScreenState screen = pc.Screen();
      animation->AddFrame(RenderPicture(screen.frame, screen.dac));
      if (animation->frame_count() == kAnimationFrames) animation->Write(*options.animation_path);
    }
  };
  hooks.keystroke_read = [&] {
    // They land at the program's next machine access, after its read is done.
    for (const ScriptedKey& key : options.keys) {
      if (key.when == ScriptedKey::When::kAfterRead) pc.PostKeystroke(key.keystroke);
    }
  };
  pc.SetHooks(hooks);
  RunResult result = RunOnVirtualPc(pc, RunAdvertisement);
  pc.SetHooks({});
  return result;
}

int RunCapture(const CaptureOptions& options) {
  VirtualPc pc(MachineOptions(options));
  const RunResult result = RunScripted(options, pc);
  if (options.out_directory) WriteOutDirectory(pc, result, *options.out_directory);
  if (!result.exit_code) {
    std::fprintf(stderr, "morvik-capture: %s\n", result.stop_reason.c_str());
    return kStoppedExitStatus;
  }
  if (options.animation_path && pc.retraces() < kAnimationFirstRetrace + kAnimationFrames - 1) {
    std::fprintf(stderr,
                 "morvik-capture: the run ended after %u retraces, before a whole palette cycle "
                 "(%u); type its key later, such as --key 256:Space\n",
                 pc.retraces(), kAnimationFirstRetrace + kAnimationFrames - 1);
    return 1;
  }
  return *result.exit_code;
}

}  // namespace morvik
