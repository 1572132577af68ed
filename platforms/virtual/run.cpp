// The machine interface of the system code, bound to the virtual PC of the
// calling thread. DOS's process end unwinds to RunOnVirtualPc, unless the
// host has its own way out.
#include "platforms/virtual/run.h"

#include <stdexcept>

#include "machine/platform.h"

namespace morvik {
namespace {

thread_local VirtualPc* current_pc = nullptr;
ProcessEnd process_end = nullptr;

struct ProcessEnded {
  uint8_t exit_code;
};

// Every call of the machine interface reaches the virtual PC through here, so
// this is where input posted by other threads lands: at the program's next
// machine access, as a keyboard interrupt would.
VirtualPc& Pc() {
  if (current_pc == nullptr) throw std::logic_error("system code called with no virtual PC bound");
  current_pc->DeliverPostedInput();
  return *current_pc;
}

}  // namespace

MachineBinding::MachineBinding(VirtualPc& pc) : previous_(current_pc) {
  current_pc = &pc;
}
MachineBinding::~MachineBinding() {
  current_pc = previous_;
}

void SetProcessEnd(ProcessEnd end) {
  process_end = end;
}

RunResult RunOnVirtualPc(VirtualPc& pc, void (*program)()) {
  MachineBinding binding(pc);
  try {
    program();
    return {std::nullopt, "the program returned without ending the process"};
  } catch (const ProcessEnded& ended) {
    return {ended.exit_code, {}};
  } catch (const RunStopped& stopped) {
    return {std::nullopt, stopped.what()};
  }
}

}  // namespace morvik

using morvik::Pc;

uint8_t ReadFrameBuffer(uint16_t offset) {
  return Pc().ReadFrameBuffer(offset);
}
void WriteFrameBuffer(uint16_t offset, uint8_t value) {
  Pc().WriteFrameBuffer(offset, value);
}
uint8_t InPort(uint16_t port) {
  return Pc().InPort(port);
}
void OutPort(uint16_t port, uint8_t value) {
  Pc().OutPort(port, value);
}
uint8_t ReadFontByte(uint16_t offset) {
  return Pc().ReadFontByte(offset);
}
void SetVideoMode(uint8_t mode) {
  Pc().SetVideoMode(mode);
}
void SeedRandomFromClock() {
  Pc().SeedRandomFromClock();
}
uint16_t RandomBelow(uint16_t n) {
  return Pc().RandomBelow(n);
}

uint8_t BiosVideoMode() {
  return Pc().BiosVideoMode();
}
uint8_t BiosAttributeAtCursor() {
  return Pc().BiosAttributeAtCursor();
}
void BiosWriteCharacter(uint8_t character, uint8_t attribute) {
  Pc().BiosWriteCharacter(character, attribute);
}
void BiosTeletype(uint8_t character, uint8_t attribute) {
  Pc().BiosTeletype(character, attribute);
}
bool BiosPeekKeystroke(uint16_t* keystroke) {
  return Pc().BiosPeekKeystroke(keystroke);
}
uint16_t BiosReadKeystroke() {
  return Pc().BiosReadKeystroke();
}
void HookBreakInterrupt(volatile uint8_t* flag) {
  Pc().HookBreakInterrupt(flag);
}
void UnhookBreakInterrupt() {
  Pc().UnhookBreakInterrupt();
}
DosTime DosTimeOfDay() {
  return Pc().DosTimeOfDay();
}
void DosExit(uint8_t exit_code) {
  if (morvik::process_end != nullptr) morvik::process_end(exit_code);
  throw morvik::ProcessEnded{exit_code};
}
