// The filter's nine parameters as the host scripts them: their keys, names and the ranges
// the host accepts before it starts a run.
#pragma once

#include <string>

#include "host/host_descriptor.h"

struct ScriptParam {
  const char* key;   // four characters, as in the descriptor
  const char* name;  // what a person calls it
  bool whole;        // the plug-in records whole numbers only (a fraction is cut off)
};
// In the order of the parameter record (and of --params).
extern const ScriptParam kScriptParams[9];

// Index of key among kScriptParams, or -1.
int scriptParamIndex(PIKey key);

// True when item is one of the nine parameters with a value inside its range; otherwise
// false with a message naming the key, the value and the allowed range.
bool checkScriptItem(const DescriptorItem& item, std::string* error);

// Text as it may be shown on a terminal: bytes outside printable ASCII as \xHH.
std::string printableText(const std::string& text);
