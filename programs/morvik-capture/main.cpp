#include <csignal>
#include <cstdio>
#include <exception>

#include "programs/common/command_line.h"
#include "programs/morvik-capture/capture.h"

int main(int argc, char** argv) {
  // A write past a file size limit then fails with EFBIG and takes the error
  // path, as on a full disk, which removes the temporary file; the signal
  // would end the process and leave it.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto parsed = morvik::ParseCaptureArguments(arguments);
  if (const auto* message = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "morvik-capture: %s\n", message->c_str());
    return morvik::kUsageExitStatus;
  }
  if (const auto* request = std::get_if<morvik::InformationRequest>(&parsed)) {
    return morvik::PrintAnswer("morvik-capture",
                               *request == morvik::InformationRequest::kUsage
                                   ? std::string(morvik::CaptureUsage())
                                   : morvik::VersionLine("morvik-capture") + "\n");
  }
  try {
    return morvik::RunCapture(std::get<morvik::CaptureOptions>(parsed));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "morvik-capture: %s\n", error.what());
    return 1;
  }
}
