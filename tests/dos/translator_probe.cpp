// TPROBE.COM, built only through the 8086 route (WebAssembly, then
// tools/wasm8086): computes with the system code's own functions and writes
// the results to X.BIN ("TPROBE X"). translator_reference.js runs the same
// WebAssembly module in node and compares byte for byte: every palette
// entry, every profile weight of each background choice, the sines and
// cosines behind them, the interference pixels, and 32-bit arithmetic on
// edge values.
#include "effects/background.h"
#include "effects/palette.h"
#include "effects/pi_ratio_sine.h"
#include "machine/machine.h"
#include "tests/dos/dos_file.h"

namespace {

enum : uint16_t {
  kPaletteBytes = 768,
  kProfileChoices = 16,
  kSineInputs = 3 * (320 + 200),
  kArithmeticValues = 12,
  kArithmeticOperations = 12,
};

struct Results {
  uint8_t palette[kPaletteBytes];
  uint8_t horizontal_profiles[kProfileChoices][320];
  uint8_t vertical_profiles[kProfileChoices][200];
  Fraction sines[kSineInputs];
  Fraction cosines[kSineInputs];
  uint16_t pixel_sums[256];
  uint32_t arithmetic[kArithmeticValues][kArithmeticValues][kArithmeticOperations];
};

Results results;
uint16_t palette_bytes_written;
uint16_t scripted_draws[3];
uint8_t next_draw;

// Read through volatile, so that the compiler cannot fold the arithmetic.
volatile uint32_t arithmetic_values[kArithmeticValues] = {
    0,          1,          0x7FFF,     0x8000,     0xFFFF,     0x10000,
    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678, 0xFFFFFFFB, 0x00FF00FF};

void FillArithmetic() {
  for (uint16_t i = 0; i < kArithmeticValues; ++i) {
    for (uint16_t j = 0; j < kArithmeticValues; ++j) {
      const uint32_t a = arithmetic_values[i], b = arithmetic_values[j];
      const int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
      uint32_t* out = results.arithmetic[i][j];
      out[0] = a + b;
      out[1] = a - b;
      out[2] = a * b;
      out[3] = b != 0 ? a / b : 0;
      out[4] = b != 0 ? a % b : 0;
      const bool overflow = sa == INT32_MIN && sb == -1;
      out[5] = b != 0 && !overflow ? static_cast<uint32_t>(sa / sb) : 0;
      out[6] = b != 0 && !overflow ? static_cast<uint32_t>(sa % sb) : 0;
      out[7] = (sa < sb ? 1u : 0u) | (a < b ? 2u : 0u) | (sa <= sb ? 4u : 0u) | (a >= b ? 8u : 0u) |
               (a == b ? 16u : 0u);
      out[8] = a << (b & 31);
      out[9] = a >> (b & 31);
      out[10] = static_cast<uint32_t>(sa >> (b & 31));
      out[11] = static_cast<uint32_t>((static_cast<uint64_t>(a) * b) >> 32);
    }
  }
}

}  // namespace

// The machine as BuildGradientPalette and BuildAxisProfile see it here.
void OutPort(uint16_t port, uint8_t value) {
  if (port == kDacDataPort && palette_bytes_written < kPaletteBytes) {
    results.palette[palette_bytes_written++] = value;
  }
}

uint8_t InPort(uint16_t) {
  return 0;
}

uint16_t RandomBelow(uint16_t n) {
  const uint16_t draw = scripted_draws[next_draw++ % 3];
  return draw < n ? draw : 0;
}

extern "C" void FillResults() {
  palette_bytes_written = 0;
  BuildGradientPalette();
  for (uint16_t choice = 0; choice < kProfileChoices; ++choice) {
    scripted_draws[0] = choice & 1;
    scripted_draws[1] = choice >> 1 & 1;
    scripted_draws[2] = choice >> 2 & 3;
    next_draw = 0;
    const AxisProfile horizontal = BuildAxisProfile(kScreenWidth, kScreenWidth - 1);
    next_draw = 0;
    const AxisProfile vertical = BuildAxisProfile(kScreenHeight, kScreenHeight - 1);
    for (uint16_t t = 0; t < 320; ++t)
      results.horizontal_profiles[choice][t] = horizontal.weights[t];
    for (uint16_t t = 0; t < 200; ++t) results.vertical_profiles[choice][t] = vertical.weights[t];
  }
  uint16_t input = 0;
  for (uint16_t multiplier = 1; multiplier <= 3; ++multiplier) {
    for (uint16_t t = 0; t < kScreenWidth; ++t, ++input) {
      results.sines[input] = SineOfPiRatio(static_cast<uint16_t>(multiplier * t), 319);
      results.cosines[input] = CosineOfPiRatio(static_cast<uint16_t>(multiplier * t), 319);
    }
    for (uint16_t t = 0; t < kScreenHeight; ++t, ++input) {
      results.sines[input] = SineOfPiRatio(static_cast<uint16_t>(multiplier * t), 199);
      results.cosines[input] = CosineOfPiRatio(static_cast<uint16_t>(multiplier * t), 199);
    }
  }
  for (uint16_t column = 0; column < 256; ++column) {
    uint16_t sum = 0;
    for (uint16_t row = 0; row < 256; ++row) {
      sum = static_cast<uint16_t>(
          sum * 3 + InterferencePixel(static_cast<uint8_t>(column), static_cast<uint8_t>(row)));
    }
    results.pixel_sums[column] = sum;
  }
  FillArithmetic();
}

extern "C" const Results* ResultsAddress() {
  return &results;
}

extern "C" uint32_t ResultsSize() {
  return sizeof results;
}

extern "C" [[noreturn]] void ProgramMain() {
  FillResults();
  char file_name[] = "?.BIN";
  const volatile uint8_t* command_tail = reinterpret_cast<const volatile uint8_t*>(0x81);
  for (uint16_t i = 0; i < 8 && command_tail[i] != '\r'; ++i) {
    if (command_tail[i] != ' ') {
      file_name[0] = static_cast<char>(command_tail[i]);
      break;
    }
  }
  WriteFileAndEnd(file_name, &results, sizeof results);
}
