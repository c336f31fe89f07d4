// The nine parameters and the host's scripting: a replayed action's descriptor is read at
// Start (and decides whether the editor is shown), the run's parameters are written back
// at Finish so the host can record them. The keys, their order and which are written as
// integers (truncated toward zero) rather than doubles are the rows of kParams.
#pragma once

#include <cstdint>

#include "host/filter_host.h"

// Reads the record's descriptor into gParams. *showUI stays as given without a
// descriptor; with one it becomes (play information == display). Returns the result of
// closing the reading (or the reading's own error).
int16_t ReadScriptParameters(bool* showUI);
// Writes gParams as a new descriptor; 0, or -1715 when none can be opened.
int16_t WriteScriptParameters();
int16_t ReadRegistryParameters();
int16_t WriteRegistryParameters();

// The host's error string (length-prefixed, at most 254 characters) and -30904.
void setError(const char* text);

// A parameter as a descriptor integer: truncated toward zero and limited to the int32
// range; NaN gives 0.
int32_t scriptInteger(double value);
