// The exported set-up and trace entry points of the C interface.
#include "road/effect/export.h"
#include "foundation/library_setup.h"
#include "vlisorbel30.h"

VL_EXPORT int vlSetupLib(int option) {
  if (option >= 0) returnZero();
  return 0;
}

VL_EXPORT int setDebugTrace() { return 0; }
