// Running system code on a virtual PC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platforms/virtual/virtual_pc.h"

namespace morvik {

struct RunResult {
  std::optional<int> exit_code;  // none when the run was stopped
  std::string stop_reason;
};

// Runs program on this thread with pc as its machine, until the program ends
// the process (through DOS) or the virtual PC stops it.
RunResult RunOnVirtualPc(VirtualPc& pc, void (*program)());

// How DosExit ends the process. By default the program's stack unwinds to
// RunOnVirtualPc with a C++ exception. A host built without exceptions (the
// web page) gives its own way out instead, which must not return.
using ProcessEnd = void (*)(uint8_t exit_code);
void SetProcessEnd(ProcessEnd end);

// Makes pc the machine of the system code called on this thread, for as long
// as the binding lives. For tests that call single operations.
class MachineBinding {
 public:
  explicit MachineBinding(VirtualPc& pc);
  ~MachineBinding();
  MachineBinding(const MachineBinding&) = delete;
  MachineBinding& operator=(const MachineBinding&) = delete;

 private:
  VirtualPc* previous_;
};

}  // namespace morvik
