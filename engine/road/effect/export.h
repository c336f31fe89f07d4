// Marks a function of the engine's C interface: exported with C linkage. Everything
// else in the library is hidden.
#pragma once
#define VL_EXPORT extern "C" __attribute__((visibility("default")))
