#include <cstdio>
#include <exception>

#include "programs/morvik-capture/capture.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  auto parsed = morvik::ParseCaptureArguments(arguments);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "morvik-capture: %s\n", message->c_str());
    return morvik::kUsageExitStatus;
  }
  try {
    return morvik::RunCapture(std::get<morvik::CaptureOptions>(parsed));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "morvik-capture: %s\n", error.what());
    return 1;
  }
}
