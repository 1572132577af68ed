// The VGA services that are plain port use, the same on every platform.
#include "machine/machine.h"

void WaitVerticalRetrace() {
  // First out of a retrace in progress, so that it returns at a start.
  while (InPort(kInputStatusPort) & kVerticalRetraceBit) {
  }
  while (!(InPort(kInputStatusPort) & kVerticalRetraceBit)) {
  }
}
