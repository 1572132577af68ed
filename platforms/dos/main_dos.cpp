// The .COM's entry, called by start.S.
#include "driver/advertisement.h"

extern "C" [[noreturn]] void ProgramMain() {
  RunAdvertisement();
}
