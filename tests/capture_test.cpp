// morvik-capture as a user scripts it: the command line, the exit status and
// the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "png_reader.h"
#include "test_support.h"

namespace morvik {
namespace {

using test_support::ReadFile;
using test_support::ScratchDirectory;

// status is the exit status of the shell's command line, or -1 when the shell itself did not exit
// normally.
struct Outcome {
  int status;
  std::string stderr_text;
};

// Runs morvik-capture in DIRECTORY, as the last words of WRAPPER when given.
Outcome RunCaptureCommand(const std::string& directory, const std::string& arguments,
                          const std::string& wrapper = "") {
  // The folder is made first because the command starts with cd into it; relative paths in the
  // arguments, and stderr.txt, then land there. Each run in the same directory overwrites
  // stderr.txt.
  std::filesystem::create_directories(directory);
  // The directory and the program path are quoted, so neither may hold a single quote. The
  // arguments are left bare on purpose: the shell splits them, and some tests rely on it to run a
  // $(...) substitution or a redirection of standard output. Standard input is /dev/null, so a run
  // cannot wait on the terminal.
  const std::string command = "cd '" + directory + "' && " + wrapper + "'" MORVIK_CAPTURE "' " +
                              arguments + " 2> stderr.txt < /dev/null";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(directory + "/stderr.txt")};
}

TEST(Capture, ExampleRunWritesTheCreditAndThePicture) {
  const ScratchDirectory scratch("capture-example");
  const std::string& directory = scratch.path();
  const Outcome outcome =
      RunCaptureCommand(directory, "--draws 0,0,3,0,0,2 --key 3:a --snapshot 1:s1 --out end");
  ASSERT_EQ(outcome.status, 0) << outcome.stderr_text;
  const std::string state = ReadFile(directory + "/end/state.json");
  // The comma after a number is part of the match: "retraces": 3, cannot be found in a state that
  // says 30. The keyboard buffer is empty because the key typed at retrace 3 was taken to end the
  // wait.
  for (const char* field :
       {"\"exit_code\": 0,", "\"video_mode\": 3,", "\"cursor_row\": 1,", "\"cursor_col\": 0,",
        "\"retraces\": 3,", "\"draws\": [0, 0, 3, 0, 0, 2]", "\"keyboard_buffer\": []",
        "\"text_rows\": [\n    \"Made by KVD for Da:ruv      "}) {
    EXPECT_NE(state.find(field), std::string::npos) << field << " in\n" << state;
  }
  const std::string frame = ReadFile(directory + "/s1/frame.bin");
  // One byte a pixel, 320 x 200 = 64000. The three pixels below are those the background test
  // expects of the same draws, at places the texts leave alone.
  ASSERT_EQ(frame.size(), 64000u);
  EXPECT_EQ(static_cast<uint8_t>(frame[0]), 1);
  EXPECT_EQ(static_cast<uint8_t>(frame[1]), 6);
  EXPECT_EQ(static_cast<uint8_t>(frame[60]), 196);
  const std::string dac = ReadFile(directory + "/s1/dac.bin");
  // 256 entries of three bytes, so entry 3 starts at byte 9. The expected string needs its
  // explicit length because its middle byte is zero.
  ASSERT_EQ(dac.size(), 768u);
  EXPECT_EQ(dac.substr(9, 3), std::string("\x07\x00\x02", 3)) << "entry 3 after one pass";

  const std::string text = ReadFile(directory + "/end/text.bin");
  // 80 x 25 cells of two bytes, the character and then its attribute. The literal below is split
  // after \x07 because a hex escape would swallow the following "a" as another digit.
  ASSERT_EQ(text.size(), 4000u);
  EXPECT_EQ(text.substr(0, 4),
            "M\x07"
            "a\x07");
  const std::string font = ReadFile(directory + "/end/font.bin");
  // 128 characters of 8 bytes, one byte a pixel row, so the glyph of character c starts at c * 8.
  // This holds for codes below 128, as in the credit.
  ASSERT_EQ(font.size(), 1024u);

  // The text screen's picture: 80 cells of 8x8 pixels, the credit in light
  // grey on black on the top row and nothing else.
  const test_support::PngImage screen = test_support::ReadPng(directory + "/end/screen.png");
  ASSERT_EQ(screen.width, 640);
  ASSERT_EQ(screen.height, 200);
  ASSERT_TRUE(screen.palettised);
  const std::string credit = "Made by KVD for Da:ruv";
  const std::array<uint8_t, 3> kLightGrey = {0xAA, 0xAA, 0xAA}, kBlack = {0, 0, 0};
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const size_t cell = static_cast<size_t>(x / 8);
      // The highest bit of a font byte is the leftmost pixel: x = 17 falls in cell 2 and tests bit
      // 7 - 1 = 6. The checks on y and cell come first so that neither the credit nor the glyph is
      // indexed past its end.
      const bool lit = y < 8 && cell < credit.size() &&
                       (static_cast<uint8_t>(font[credit[cell] * 8 + y]) >> (7 - x % 8)) & 1;
      ASSERT_EQ(screen.palette.at(screen.pixels[y * screen.width + x]), lit ? kLightGrey : kBlack)
          << "at " << x << "," << y;
    }
  }
}

// Ctrl-Break ends the run as an exit with status 255, unlike the 124 of a run stopped at its
// limit. The text_rows are null here, where a normal end lists the text screen.
TEST(Capture, CtrlBreakGivesExitStatus255) {
  const ScratchDirectory scratch("capture-break");
  const std::string& directory = scratch.path();
  const Outcome outcome =
      RunCaptureCommand(directory, "--time 08:15:00.00 --key 7:Ctrl-Break --out end");
  EXPECT_EQ(outcome.status, 255) << outcome.stderr_text;
  EXPECT_NE(ReadFile(directory + "/end/state.json").find("\"text_rows\": null"), std::string::npos);
}

TEST(Capture, RunWithoutAKeyStopsAtTheRetraceLimit) {
  const ScratchDirectory scratch("capture-limit");
  const std::string& directory = scratch.path();
  const Outcome outcome = RunCaptureCommand(directory, "--max-retraces 40 --out end");
  // The process reports 124 while exit_code in the state is null, because the captured program was
  // stopped before it could exit. video_mode is decimal, so 19 is mode 13h: the picture was still
  // up.
  EXPECT_EQ(outcome.status, 124);
  EXPECT_NE(outcome.stderr_text.find("still waiting after 40 retraces"), std::string::npos)
      << outcome.stderr_text;
  const std::string state = ReadFile(directory + "/end/state.json");
  EXPECT_NE(state.find("\"exit_code\": null"), std::string::npos) << state;
  EXPECT_NE(state.find("\"retraces\": 40,"), std::string::npos) << state;
  EXPECT_NE(state.find("\"video_mode\": 19,"), std::string::npos) << state;
}

TEST(Capture, TheTimeOfDayChoosesTheDraws) {
  const ScratchDirectory scratch("capture-time");
  const std::string& directory = scratch.path();
  // No --draws is given, so the time has to settle the picture. The runs differ only in the
  // snapshot folder, and both must succeed before their frames are compared.
  for (const char* name : {"a", "b"}) {
    ASSERT_EQ(RunCaptureCommand(directory,
                                std::string("--time 21:30:00.00 --key 1:a --snapshot 1:") + name)
                  .status,
              0);
  }
  EXPECT_EQ(ReadFile(directory + "/a/frame.bin"), ReadFile(directory + "/b/frame.bin"));
}

TEST(Capture, AnimationHoldsOnePaletteCycle) {
  const ScratchDirectory scratch("capture-animation");
  const std::string& directory = scratch.path();
  // The key before retrace 256 leaves the 255 retraces from 2 to 256 in.
  const Outcome outcome = RunCaptureCommand(
      directory, "--draws 0,0,3,0,0,2 --animation cycle.png --snapshot 2:s2 --key 256:a");
  ASSERT_EQ(outcome.status, 0) << outcome.stderr_text;
  const test_support::PngImage animation = test_support::ReadPng(directory + "/cycle.png");
  // Retraces 2 to 256 inclusive are 256 - 2 + 1 = 255 frames.
  EXPECT_EQ(animation.frames, 255);
  EXPECT_EQ(animation.width, 320);
  EXPECT_EQ(animation.height, 200);
  // Every frame for one retrace at 70.086 Hz, as the file says it.
  const std::vector<std::array<uint16_t, 2>> kRetracePeriods(255, {500, 35043});
  EXPECT_EQ(animation.frame_delays, kRetracePeriods);
  ASSERT_TRUE(animation.palettised) << "a cycling palette fits one palette";
  const test_support::PngImage second = test_support::ReadPng(directory + "/s2/screen.png");
  ASSERT_EQ(animation.pixels.size(), second.pixels.size());
  for (size_t i = 0; i < animation.pixels.size(); ++i) {
    // Colours are compared through each file's own palette rather than by index, so the two files
    // may number the same colours differently.
    ASSERT_EQ(animation.palette[animation.pixels[i]], second.palette[second.pixels[i]])
        << "the first frame is the picture at retrace 2, but not at pixel " << i;
  }

  // A retrace short of the whole cycle.
  const Outcome early = RunCaptureCommand(directory, "--animation short.png --key 255:a");
  // One retrace too few is a failed run, status 1, not a usage error. The message gives the
  // retrace a key must wait for, and no partial animation may be left behind.
  EXPECT_EQ(early.status, 1);
  EXPECT_EQ(early.stderr_text,
            "morvik-capture: the run ended after 255 retraces, before a whole palette cycle "
            "(256); type its key later, such as --key 256:Space\n");
  EXPECT_FALSE(std::filesystem::exists(directory + "/short.png"));
}

// Every field as a user reads it, in a run that ends and in one that is stopped.
TEST(Capture, StateJsonHoldsEveryField) {
  // The 22 characters of the credit plus 58 spaces fill a row of 80; the loop adds the 24 blank
  // rows that complete the 25.
  std::string credit_rows = "    \"" + std::string("Made by KVD for Da:ruv").append(58, ' ') + "\"";
  for (int row = 1; row < 25; ++row) credit_rows += ",\n    \"" + std::string(80, ' ') + "\"";
  // In the first run both keys are typed before retrace 2: "a" ends the wait and F1 stays in the
  // buffer as character 0, scan code 59. In the second, F11 neither ends the wait nor shows up in
  // the buffer, so the run goes on to its limit.
  const struct {
    const char* arguments;
    int status;
    std::string state;
  } kRuns[] = {
      {"--key 2:a --key 2:F1", 0,
       "{\n  \"exit_code\": 0,\n  \"stop_reason\": null,\n  \"video_mode\": 3,\n"
       "  \"cursor_row\": 1,\n  \"cursor_col\": 0,\n  \"retraces\": 2,\n"
       "  \"virtual_seconds\": 0.0273605,\n  \"draws\": [0, 0, 3, 0, 0, 2],\n"
       "  \"keyboard_buffer\": [[0, 59]],\n  \"text_rows\": [\n" +
           credit_rows + "\n  ]\n}\n"},
      {"--max-retraces 40 --key 0:F11", 124,
       "{\n  \"exit_code\": null,\n"
       "  \"stop_reason\": \"still waiting after 40 retraces; stopped\",\n"
       "  \"video_mode\": 19,\n  \"cursor_row\": 0,\n  \"cursor_col\": 0,\n"
       "  \"retraces\": 40,\n  \"virtual_seconds\": 0.569613,\n"
       "  \"draws\": [0, 0, 3, 0, 0, 2],\n  \"keyboard_buffer\": [],\n  \"text_rows\": null\n}\n"},
  };
  const ScratchDirectory scratch("capture-state");
  const std::string& directory = scratch.path();
  for (const auto& [arguments, status, state] : kRuns) {
    const Outcome outcome =
        RunCaptureCommand(directory, std::string("--draws 0,0,3,0,0,2 --out end ") + arguments);
    EXPECT_EQ(outcome.status, status) << arguments << ": " << outcome.stderr_text;
    // The whole file is compared, so a new field, another order or another spacing fails here and
    // the expected texts above must change with it.
    EXPECT_EQ(ReadFile(directory + "/end/state.json"), state) << arguments;
  }
}

TEST(Capture, BadArgumentsGiveStatusTwoAndOneLine) {
  // Each row is one rejected command line and a part of its message. Several sit just past a
  // limit: 65536 would become an acceptable 0 if cut to 16 bits, 4294967296 is one more than 32
  // bits hold, and attributes are hexadecimal, so 100 is 256 and does not fit in a byte. Retrace 0
  // is refused for a snapshot, though a key may be typed then. An unknown option after --help is
  // still an error, so help is not answered before the rest is parsed.
  const struct {
    const char* arguments;
    const char* message;
  } kBadArguments[] = {
      {"--draws 2,0,0,0,0,0", "draw 1 is 2, which is not below 2"},
      {"--draws 0,0,4,0,0,0", "draw 3 is 4"},
      {"--draws 0,0,0", "--draws takes six numbers"},
      {"--draws 0,0,0,0,0,0,0", "--draws takes six numbers"},
      {"--draws x", "--draws takes six numbers"},
      {"--draws 65536,0,0,0,0,0", "--draws: draw 1 is 65536, which is not below 2"},
      {"--time 24:00:00.00", "--time takes HH:MM:SS.CC"},
      {"--time 12:00", "--time takes HH:MM:SS.CC"},
      {"--key 1:Foo", "--key takes N:KEY"},
      {"--key a", "--key takes N:KEY"},
      {"--key -1:a", "--key takes N:KEY"},
      {"--snapshot 0:d", "--snapshot takes N:DIR"},
      {"--snapshot 41:d --max-retraces 40", "--snapshot 41:d comes after --max-retraces 40"},
      {"--start-mode 04", "--start-mode takes a video mode"},
      {"--start-mode 113", "--start-mode takes a video mode"},
      {"--start-attribute 100", "--start-attribute takes an attribute"},
      {"--max-retraces -3", "--max-retraces takes a whole number"},
      {"--max-retraces 4294967296", "--max-retraces is at most 4294967295, not \"4294967296\""},
      {"--frobnicate 1", "unknown option \"--frobnicate\""},
      {"--bogus", "unknown option \"--bogus\""},
      {"-x", "unknown option \"-x\""},
      {"--help=yes", "--help takes no value"},
      {"--help --bogus", "unknown option \"--bogus\""},
      {"--out", "--out needs a value"},
      {"stray", "unexpected argument \"stray\""},
  };
  const ScratchDirectory scratch("capture-usage");
  const std::string& directory = scratch.path();
  for (const auto& [arguments, message] : kBadArguments) {
    const Outcome outcome = RunCaptureCommand(directory, arguments);
    // Status 2 is kept for a command line that cannot be used; failures while running or writing
    // give 1.
    EXPECT_EQ(outcome.status, 2) << arguments;
    EXPECT_TRUE(outcome.stderr_text.starts_with("morvik-capture: ")) << arguments;
    EXPECT_NE(outcome.stderr_text.find(message), std::string::npos)
        << arguments << ": " << outcome.stderr_text;
    // Exactly one newline means one message: the first error found is reported, with no usage text
    // after it.
    EXPECT_EQ(std::count(outcome.stderr_text.begin(), outcome.stderr_text.end(), '\n'), 1)
        << arguments << ": " << outcome.stderr_text;
  }
}

TEST(Capture, AFileThatCannotBeCreatedIsNamedWithTheReason) {
  // The folder "missing" does not exist, and the animation's folder is not created for it, whereas
  // --snapshot and --out create theirs. "plain" is an ordinary file, so a path through it fails
  // whatever the option.
  const struct {
    const char* arguments;
    const char* message;
  } kUnwritable[] = {
      {"--animation missing/cycle.png --key 256:a",
       "cannot create missing/cycle.png: No such file or directory"},
      {"--animation plain/cycle.png --key 256:a", "cannot create plain/cycle.png: Not a directory"},
      {"--snapshot 1:plain/shot --key 2:a", "cannot create plain/shot: Not a directory"},
      {"--out plain/end --key 2:a", "cannot create plain/end: Not a directory"},
  };
  const ScratchDirectory scratch("capture-unwritable");
  const std::string& directory = scratch.path();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the first run. Its content does not matter, just that it is no folder.
  std::ofstream(directory + "/plain") << "a plain file\n";
  for (const auto& [arguments, message] : kUnwritable) {
    const Outcome outcome = RunCaptureCommand(directory, arguments);
    EXPECT_EQ(outcome.status, 1) << arguments;
    EXPECT_EQ(outcome.stderr_text, "morvik-capture: " + std::string(message) + "\n") << arguments;
  }
}

// A write that cannot complete, past a file size limit or on a full disk,
// ends in the error path: the file named with the reason, no temporary file
// left, exit status 1.
TEST(Capture, AWriteCutShortNamesTheFileAndLeavesNoTemporary) {
  // Each runs the command after it in a folder "out" where writes fail, then
  // lists what is left there (a file system of its own goes with its
  // namespace).
  const std::string kList = "; status=$?; find out -type f > left.txt; exit $status' ";
  // The program path and arguments appended after the script arrive in it as $0 and $@. ulimit -f
  // counts blocks, so 2 allows very small files and the captured ones break the limit. Going past
  // it also raises SIGXFSZ, whose default action kills the process, so the error message can
  // appear only if the program does not die of that signal.
  const std::string kSizeLimit = "sh -c 'mkdir -p out && ulimit -f 2 && \"$0\" \"$@\"" + kList;
  // Mounting needs privileges, which the new user namespace provides without real root. head asks
  // for 1 MB on a 64 KB file system and so fails once it is full; its complaint is discarded, and
  // the semicolon lets the script go on to the program regardless. The filler stays, which is why
  // left.txt must list it.
  const std::string kFullDisk =
      "unshare --user --map-root-user --mount sh -c 'mkdir -p out &&"
      " mount -t tmpfs -o size=64k tmpfs out && { head -c 1M /dev/zero > out/filler; } 2> "
      "/dev/null;"
      " \"$0\" \"$@\"" +
      kList;
  const struct {
    // A reference rather than a copy, because the loop tells the full-disk case by the address of
    // its wrapper.
    const std::string& wrapper;
    const char* arguments;
    const char* message;
    const char* left;
  } kCutShort[] = {
      {kSizeLimit, "--key 300:Space --out out/end",
       "cannot write out/end/state.json: File too large", ""},
      {kSizeLimit, "--snapshot 1:out/shot --key 2:a",
       "cannot write out/shot/frame.bin: File too large", ""},
      {kSizeLimit, "--animation out/cycle.png --key 256:a",
       "cannot write out/cycle.png: File too large", ""},
      {kFullDisk, "--key 300:Space --out out/end",
       "cannot write out/end/state.json: No space left on device", "out/filler\n"},
  };
  // Tries the same namespaces with a harmless command, since some systems and containers forbid
  // them to ordinary users.
  const bool namespaces =
      std::system("unshare --user --map-root-user --mount true 2> /dev/null") == 0;
  for (const auto& [wrapper, arguments, message, left] : kCutShort) {
    if (&wrapper == &kFullDisk && !namespaces) continue;
    const ScratchDirectory scratch("capture-cut-short");
    const std::string& directory = scratch.path();
    const Outcome outcome = RunCaptureCommand(directory, arguments, wrapper);
    EXPECT_EQ(outcome.status, 1) << arguments;
    EXPECT_EQ(outcome.stderr_text, "morvik-capture: " + std::string(message) + "\n") << arguments;
    EXPECT_EQ(ReadFile(directory + "/left.txt"), left) << arguments;
  }
  // Skipping comes after the loop, so the size-limit cases have run and been checked even where
  // the full-disk one cannot.
  if (!namespaces) GTEST_SKIP() << "no user namespace for a full file system of its own";
}

// A reader that opened a file before a run keeps reading that whole file; two
// runs writing the same files at once leave one's files or the other's.
TEST(Capture, FilesAreRenamedIntoPlaceWhole) {
  const ScratchDirectory scratch("capture-rename");
  const std::string& directory = scratch.path();
  const std::string files = " --animation cycle.png --snapshot 2:shot --out end --key 256:a";
  const std::string first = "'" MORVIK_CAPTURE "' --draws 0,0,3,0,0,2" + files;
  const std::string second = "'" MORVIK_CAPTURE "' --draws 1,1,0,1,1,1" + files;
  // The first path is the animation; the others come from the snapshot and from the end of the
  // run, so each of the three options that write files is covered.
  const char* kPaths[] = {"cycle.png", "shot/frame.bin", "shot/screen.png", "end/state.json",
                          "end/screen.png"};
  // "both" needs its subfolders before the runs, as the earlier files are put in them. The two
  // solo folders start empty and supply the contents to compare with.
  for (const char* folder : {"first", "second", "both/shot", "both/end"}) {
    std::filesystem::create_directories(directory + "/" + folder);
  }
  std::vector<std::ifstream> earlier;
  for (const char* path : kPaths) {
    std::ofstream(directory + "/both/" + path) << "earlier";
    // Opened before the runs and read after them. A rename over the path leaves this open file as
    // it was, while truncating and rewriting it would show through.
    earlier.emplace_back(directory + "/both/" + path);
  }
  // Each alone in a folder of its own, and both at once in one.
  std::string command;
  const auto start = [&](const std::string& folder, const std::string& run,
                         const std::string& name) {
    // Each run goes to a background subshell. Its messages and status are kept outside the folder
    // it writes to, under a name of its own, so the two runs sharing "both" do not mix them.
    command += "(cd '" + directory + "/" + folder + "' && " + run + " 2> '" + directory + "/" +
               name + ".stderr'; echo $? > '" + directory + "/" + name + ".status') & ";
  };
  start("first", first, "first");
  start("second", second, "second");
  start("both", first, "both-first");
  start("both", second, "both-second");
  // wait without operands returns 0 whatever the background jobs returned, so this shows just that
  // the shell worked; the status files tell how each run ended.
  ASSERT_EQ(std::system((command + "wait").c_str()), 0);
  for (const char* name : {"first", "second", "both-first", "both-second"}) {
    EXPECT_EQ(ReadFile(directory + "/" + name + ".status"), "0\n") << name;
    EXPECT_EQ(ReadFile(directory + "/" + name + ".stderr"), "") << name;
  }
  for (size_t i = 0; i < std::size(kPaths); ++i) {
    const std::string path = kPaths[i];
    std::ostringstream held;
    held << earlier[i].rdbuf();
    EXPECT_TRUE(held.str() == "earlier") << path << " was written over in place";
    const std::string written = ReadFile(directory + "/both/" + path);
    // Checked file by file: one path may hold the first run's version and another the second's,
    // but no single file may mix them.
    EXPECT_TRUE(written == ReadFile(directory + "/first/" + path) ||
                written == ReadFile(directory + "/second/" + path))
        << path << " is neither run's";
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory + "/both")) {
    // A name starting with a dot in the shared folder would be a temporary file that was never
    // renamed or removed.
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " left";
  }
}

// The console layer keeps a text mode it finds (a graphics one it replaces with
// 03h) and takes the attribute under the cursor without blink; the end sets
// the colour text mode 03h whatever the start was, the credit in that
// attribute and the rest of the screen blank in the mode's own 07h.
TEST(Capture, TheCreditTakesTheAttributeFoundAtTheStart) {
  using Colour = std::array<uint8_t, 3>;
  const Colour kBlack = {0, 0, 0}, kLightGrey = {0xAA, 0xAA, 0xAA}, kRed = {0xAA, 0, 0},
               kYellow = {0xFF, 0xFF, 0x55};
  // Blink is bit 7, so F0 becomes 70: black on light grey. 4E has background 4, red, and
  // foreground E, yellow. Mode 13 is a graphics mode, so the 4E given with it is dropped and the
  // credit comes out in 07.
  const struct {
    const char* arguments;
    uint8_t attribute;
    Colour foreground, background;
  } kStarts[] = {
      {"--start-mode 07 --start-attribute F0", 0x70, kBlack, kLightGrey},
      {"--start-mode 01 --start-attribute 4E", 0x4E, kYellow, kRed},
      {"--start-mode 13 --start-attribute 4E", 0x07, kLightGrey, kBlack},
  };
  const std::string credit = "Made by KVD for Da:ruv";
  const ScratchDirectory scratch("capture-start-mode");
  const std::string& directory = scratch.path();
  for (const auto& [arguments, attribute, foreground, background] : kStarts) {
    SCOPED_TRACE(arguments);
    const Outcome outcome =
        RunCaptureCommand(directory, std::string(arguments) + " --key 2:a --out end");
    ASSERT_EQ(outcome.status, 0) << outcome.stderr_text;
    const std::string state = ReadFile(directory + "/end/state.json");
    EXPECT_NE(state.find("\"video_mode\": 3,\n  \"cursor_row\": 1,\n  \"cursor_col\": 0,"),
              std::string::npos)
        << state;
    const std::string text = ReadFile(directory + "/end/text.bin");
    ASSERT_EQ(text.size(), 4000u);
    // 80 x 25 = 2000 cells. Cells past the credit are checked as well, so its attribute cannot
    // spill over the rest of the screen.
    for (size_t cell = 0; cell < 2000; ++cell) {
      const bool in_credit = cell < credit.size();
      ASSERT_EQ(text[cell * 2], in_credit ? credit[cell] : ' ') << "cell " << cell;
      ASSERT_EQ(static_cast<uint8_t>(text[cell * 2 + 1]), in_credit ? attribute : 0x07)
          << "cell " << cell;
    }
    // On the screen: the first cell, "M", in the attribute's colours.
    const test_support::PngImage screen = test_support::ReadPng(directory + "/end/screen.png");
    ASSERT_EQ(screen.width, 640);
    const std::string font = ReadFile(directory + "/end/font.bin");
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool lit = (static_cast<uint8_t>(font['M' * 8 + y]) >> (7 - x)) & 1;
        ASSERT_EQ(screen.palette.at(screen.pixels[y * screen.width + x]),
                  lit ? foreground : background)
            << "at " << x << "," << y;
      }
    }
  }
}

TEST(Capture, HelpAndVersionAnswerOnStandardOutput) {
  const struct {
    const char* arguments;
    std::string answer_start;
  } kQuestions[] = {
      {"--help", "usage: morvik-capture "},
      {"-h", "usage: morvik-capture "},
      {"--key 1:a -h --max-retraces 5", "usage: morvik-capture "},
      {"--version", "morvik-capture " MORVIK_VERSION "\n"},
  };
  const ScratchDirectory scratch("capture-help");
  const std::string& directory = scratch.path();
  for (const auto& [arguments, answer_start] : kQuestions) {
    const Outcome outcome =
        RunCaptureCommand(directory, std::string(arguments) + " > stdout.txt --snapshot 1:shot");
    EXPECT_EQ(outcome.status, 0) << arguments;
    EXPECT_EQ(outcome.stderr_text, "") << arguments;
    EXPECT_TRUE(ReadFile(directory + "/stdout.txt").starts_with(answer_start)) << arguments;
    EXPECT_FALSE(std::filesystem::exists(directory + "/shot")) << arguments << " ran it";
  }
  // Linux's /dev/full fails each write with a full-disk error, so an answer that could not be
  // delivered must not end with status 0.
  const Outcome full = RunCaptureCommand(directory, "--help > /dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.stderr_text.find("cannot write to standard output"), std::string::npos);
}

TEST(Capture, OutsideTextInAMessageIsEscapedAndCut) {
  const ScratchDirectory scratch("capture-escape");
  const std::string& directory = scratch.path();
  // An escape sequence that would clear the screen, then 100,000 bytes.
  const Outcome escape = RunCaptureCommand(directory, "--time \"$(printf 'x\\033[2J')\"");
  EXPECT_EQ(escape.status, 2);
  EXPECT_NE(escape.stderr_text.find("\"x\\x1b[2J\""), std::string::npos) << escape.stderr_text;
  const Outcome long_value =
      RunCaptureCommand(directory, "\"--$(head -c 100000 /dev/zero | tr '\\0' a)\"");
  EXPECT_EQ(long_value.status, 2);
  EXPECT_LT(long_value.stderr_text.size(), 300u);
  EXPECT_NE(long_value.stderr_text.find("... (100002 bytes in all)"), std::string::npos)
      << long_value.stderr_text;
}

TEST(Capture, SnapshotNeverReachedIsNamedAndTheOtherFilesWritten) {
  const ScratchDirectory scratch("capture-missed");
  const std::string& directory = scratch.path();
  const Outcome outcome =
      RunCaptureCommand(directory, "--key 3:a --snapshot 9:late --snapshot 2:early --out end");
  // The missed snapshot alone makes the status 1: the program itself exited with 0, as state.json
  // says, and the early snapshot and the final state are still written.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.stderr_text,
            "morvik-capture: snapshot 9:late not taken: the run ended after 3 retraces\n");
  EXPECT_FALSE(std::filesystem::exists(directory + "/late"));
  EXPECT_EQ(ReadFile(directory + "/early/frame.bin").size(), 64000u);
  EXPECT_NE(ReadFile(directory + "/end/state.json").find("\"exit_code\": 0,"), std::string::npos);
}

TEST(Capture, KeysAreTypedByRetraceWhateverTheirOrderOnTheCommandLine) {
  const ScratchDirectory scratch("capture-key-order");
  const std::string& directory = scratch.path();
  const Outcome outcome =
      RunCaptureCommand(directory, "--key 9:x --key 2:a --key 3:b --key 2:c --out end");
  ASSERT_EQ(outcome.status, 0) << outcome.stderr_text;
  // a and c come before retrace 2, in that order; a ends the wait, c is left.
  const std::string state = ReadFile(directory + "/end/state.json");
  EXPECT_NE(state.find("\"retraces\": 2,"), std::string::npos) << state;
  // The pair is the character code and then the scan code: 99 is "c" and 46 its key. Keys b and x
  // are absent because the run ended before retraces 3 and 9.
  EXPECT_NE(state.find("\"keyboard_buffer\": [[99, 46]]"), std::string::npos) << state;
}

}  // namespace
}  // namespace morvik
