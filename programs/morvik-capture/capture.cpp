#include "programs/morvik-capture/capture.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "driver/advertisement.h"
#include "platforms/virtual/bios_font.h"
#include "platforms/virtual/run.h"
#include "programs/common/command_line.h"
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

// The options that take a value; --help, -h and --version take none.
constexpr std::string_view kValueOptions[] = {
    "--draws",       "--time",      "--key",        "--snapshot",
    "--out",         "--animation", "--start-mode", "--start-attribute",
    "--max-retraces"};

}  // namespace

// Files

// Written under a name of this process's own in the same folder, then renamed
// into place: a reader, or another run writing the same file at once, only
// ever sees a whole file.
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path temporary =
      path.parent_path() /
      ("." + path.filename().string() + "." + std::to_string(getpid()) + ".tmp");
  const auto failure = [&](const char* what) {
    return std::runtime_error(std::string(what) + " " + EscapeForMessage(path.string()) + ": " +
                              std::strerror(errno));
  };
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) throw failure("cannot create");
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    const std::runtime_error error = failure("cannot write");
    std::remove(temporary.c_str());
    throw error;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::runtime_error error = failure("cannot create");
    std::remove(temporary.c_str());
    throw error;
  }
}

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

namespace {

std::filesystem::path MakeDirectory(const std::string& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    throw std::runtime_error("cannot create " + EscapeForMessage(directory) + ": " +
                             error.message());
  }
  return directory;
}

void WriteDac(const std::filesystem::path& path, const DacTable& dac) {
  std::vector<uint8_t> bytes;
  for (const Rgb6& entry : dac) bytes.insert(bytes.end(), {entry.red, entry.green, entry.blue});
  WriteFile(path, bytes);
}

void WriteSnapshot(const VirtualPc& pc, const std::string& directory) {
  const std::filesystem::path folder = MakeDirectory(directory);
  const ScreenState screen = pc.Screen();
  WriteFile(folder / "frame.bin", {screen.frame.begin(), screen.frame.end()});
  WriteDac(folder / "dac.bin", screen.dac);
  WriteFile(folder / "screen.png", PngFile(RenderPicture(screen.frame, screen.dac)));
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
  WriteFile(folder / "state.json", StateJson(pc, result));
  const ScreenState screen = pc.Screen();
  WriteFile(folder / "frame.bin", {screen.frame.begin(), screen.frame.end()});
  WriteDac(folder / "dac.bin", screen.dac);
  std::vector<uint8_t> text;
  for (const TextCell& cell : screen.text)
    text.insert(text.end(), {cell.character, cell.attribute});
  WriteFile(folder / "text.bin", text);
  WriteFile(folder / "font.bin", {BiosFont().begin(), BiosFont().end()});
  WriteFile(folder / "screen.png", PngFile(RenderScreen(screen)));
}

}  // namespace

std::string_view CaptureUsage() {
  return "usage: morvik-capture [OPTION]...\n"
         "\n"
         "Runs the advertisement on the virtual PC in virtual time and writes what a\n"
         "screen would show.\n"
         "\n"
         "  --draws A,B,C,D,E,F     the six draws of the random source (below 2,2,4,2,2,4)\n"
         "  --time HH:MM:SS.CC      the DOS time of day at the start (default: the host's)\n"
         "  --key N:KEY             type KEY: N = 0 once the console has started, N >= 1\n"
         "                          before the Nth retrace, N = read after the program's\n"
         "                          read; KEY a character or Enter, Esc, Space, Tab,\n"
         "                          Backspace, F1-F12, Up, Down, Left, Right, Home, End,\n"
         "                          PgUp, PgDn, Ins, Del, Ctrl-C, Ctrl-Break (repeatable)\n"
         "  --snapshot N:DIR        at the Nth retrace write DIR/frame.bin, dac.bin and\n"
         "                          screen.png (repeatable)\n"
         "  --out DIR               at the end write DIR/state.json, frame.bin, dac.bin,\n"
         "                          text.bin, font.bin and screen.png\n"
         "  --animation FILE        write one palette cycle as an animated PNG\n"
         "  --start-mode HH         the video mode before the start (default 03)\n"
         "  --start-attribute HH    the attribute under the cursor (default 07)\n"
         "  --max-retraces N        stop a run still waiting after N retraces\n"
         "                          (default 100000)\n"
         "  -h, --help              show this help and exit\n"
         "  --version               show the version and exit\n"
         "\n"
         "Exit status: the program's (0, or 255 after Ctrl-Break); 124 when stopped;\n"
         "1 when a file cannot be written or a snapshot was not taken; 2 for bad\n"
         "arguments.\n";
}

std::variant<CaptureOptions, InformationRequest, std::string> ParseCaptureArguments(
    const std::vector<std::string>& arguments) {
  CaptureOptions options;
  std::optional<InformationRequest> request;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string_view name = arguments[i];
    if (!name.starts_with("-")) return "unexpected argument \"" + EscapeForMessage(name) + "\"";
    std::optional<std::string_view> inline_value;
    if (const size_t equals = name.find('='); equals != std::string_view::npos) {
      inline_value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const bool help = name == "--help" || name == "-h";
    if (help || name == "--version") {
      if (inline_value) return std::string(name) + " takes no value";
      if (help || !request)
        request = help ? InformationRequest::kUsage : InformationRequest::kVersion;
      continue;
    }
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
        std::end(kValueOptions)) {
      return "unknown option \"" + EscapeForMessage(name) + "\" (see --help)";
    }
    if (!inline_value && i + 1 == arguments.size()) return std::string(name) + " needs a value";
    const std::string_view value = inline_value ? *inline_value : arguments[++i];
    const std::string shown = "\"" + EscapeForMessage(value) + "\"";
    std::string error;
    if (name == "--draws") {
      options.draws = ParseDraws(value, name, error);
      if (!options.draws) return error;
    } else if (name == "--time") {
      options.time = ParseTime(value, name, error);
      if (!options.time) return error;
    } else if (name == "--key") {
      const std::optional<ScriptedKey> key = ParseKey(value);
      if (!key)
        return "--key takes N:KEY (N a number up to 4294967295 or read; KEY a character or a "
               "key name), not " +
               shown;
      options.keys.push_back(*key);
    } else if (name == "--snapshot") {
      const std::optional<Snapshot> snapshot = ParseSnapshot(value);
      if (!snapshot) return "--snapshot takes N:DIR with N from 1 to 4294967295, not " + shown;
      options.snapshots.push_back(*snapshot);
    } else if (name == "--out") {
      options.out_directory = value;
    } else if (name == "--animation") {
      options.animation_path = value;
    } else if (name == "--start-mode") {
      const auto mode = value.size() <= 2 ? ParseNumber<uint8_t>(value, 16) : std::nullopt;
      if (!mode || !VirtualPc::IsSupportedMode(*mode)) {
        return "--start-mode takes a video mode in hexadecimal: 00 to 03, 07 or 13, not " + shown;
      }
      options.start_mode = *mode;
    } else if (name == "--start-attribute") {
      const auto attribute = value.size() <= 2 ? ParseNumber<uint8_t>(value, 16) : std::nullopt;
      if (!attribute)
        return "--start-attribute takes an attribute in hexadecimal, 00 to FF, not " + shown;
      options.start_attribute = *attribute;
    } else if (name == "--max-retraces") {
      const auto count = ParseNumber<uint32_t>(value);
      if (!count) {
        return IsWholeNumber(value) ? "--max-retraces is at most 4294967295, not " + shown
                                    : "--max-retraces takes a whole number, not " + shown;
      }
      options.max_retraces = *count;
    }
  }
  for (const Snapshot& snapshot : options.snapshots) {
    if (snapshot.retrace > options.max_retraces) {
      return "--snapshot " + std::to_string(snapshot.retrace) + ":" +
             EscapeForMessage(snapshot.directory) + " comes after --max-retraces " +
             std::to_string(options.max_retraces) + ", where the run is stopped";
    }
  }
  if (request) return *request;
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
  // The keys and snapshots in retrace order (keys for one retrace in the order
  // given), each list walked once through the run.
  std::vector<ScriptedKey> at_start, at_retrace, after_read;
  for (const ScriptedKey& key : options.keys) {
    switch (key.when) {
      case ScriptedKey::When::kConsoleStarted:
        at_start.push_back(key);
        break;
      case ScriptedKey::When::kBeforeRetrace:
        at_retrace.push_back(key);
        break;
      case ScriptedKey::When::kAfterRead:
        after_read.push_back(key);
        break;
    }
  }
  std::stable_sort(
      at_retrace.begin(), at_retrace.end(),
      [](const ScriptedKey& a, const ScriptedKey& b) { return a.retrace < b.retrace; });
  std::vector<Snapshot> snapshots = options.snapshots;
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [](const Snapshot& a, const Snapshot& b) { return a.retrace < b.retrace; });
  size_t next_key = 0, next_snapshot = 0;

  VirtualPc::Hooks hooks;
  hooks.console_started = [&] {
    for (const ScriptedKey& key : at_start) pc.TypeNow(key.keystroke);
  };
  hooks.retrace_started = [&](uint32_t retrace) {
    if (retrace > options.max_retraces) {
      throw RunStopped("still waiting after " + std::to_string(options.max_retraces) +
                       " retraces; stopped");
    }
    for (; next_key < at_retrace.size() && at_retrace[next_key].retrace <= retrace; ++next_key) {
      pc.TypeNow(at_retrace[next_key].keystroke);
    }
    for (; next_snapshot < snapshots.size() && snapshots[next_snapshot].retrace <= retrace;
         ++next_snapshot) {
      WriteSnapshot(pc, snapshots[next_snapshot].directory);
    }
    if (animation && retrace >= kAnimationFirstRetrace &&
        retrace < kAnimationFirstRetrace + kAnimationFrames) {
      const ScreenState screen = pc.Screen();
      animation->AddFrame(ExpandColours(RenderPicture(screen.frame, screen.dac)));
      if (animation->frame_count() == kAnimationFrames) {
        WriteFile(*options.animation_path, animation->File());
      }
    }
  };
  hooks.keystroke_read = [&] {
    // They land at the program's next machine access, after its read is done.
    for (const ScriptedKey& key : after_read) pc.PostKeystroke(key.keystroke);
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
  int status = *result.exit_code;
  // A stopped run has taken them all: none lies beyond --max-retraces.
  for (const Snapshot& snapshot : options.snapshots) {
    if (snapshot.retrace <= pc.retraces()) continue;
    std::fprintf(stderr,
                 "morvik-capture: snapshot %u:%s not taken: the run ended after %u retraces\n",
                 snapshot.retrace, EscapeForMessage(snapshot.directory).c_str(), pc.retraces());
    status = 1;
  }
  if (options.animation_path && pc.retraces() < kAnimationFirstRetrace + kAnimationFrames - 1) {
    std::fprintf(stderr,
                 "morvik-capture: the run ended after %u retraces, before a whole palette cycle "
                 "(%u); type its key later, such as --key 256:Space\n",
                 pc.retraces(), kAnimationFirstRetrace + kAnimationFrames - 1);
    status = 1;
  }
  return status;
}

}  // namespace morvik
