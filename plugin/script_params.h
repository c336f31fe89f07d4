// The nine parameters and the host's scripting: a replayed action's descriptor is read at
// Start (and decides whether the editor is shown), the run's parameters are written back
// at Finish so the host can record them.
#pragma once

#include <cstdint>

#include "host/filter_host.h"

// One scripting key of the descriptor and the piParam member it carries.
struct ScriptKey {
  PIKey key;
  bool integer;  // written as an integer (truncated toward zero), else as a double
  int member;    // index into piParam, in field order
};
constexpr int kScriptKeyCount = 9;
extern const ScriptKey kScriptKeys[kScriptKeyCount];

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
