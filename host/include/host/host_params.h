// The host's checks of the filter's nine parameters as it scripts them (keys, names and
// ranges in ipc/param_table.h), made before it starts a run.
#pragma once

#include <string>

#include "host/host_descriptor.h"
#include "ipc/param_table.h"

// The row of kParams whose scripting key is key (the order of the record and of
// --params), or -1. A whole-number row's fraction is cut off by the plug-in.
int scriptParamIndex(PIKey key);

// True when item is one of the nine parameters with a value inside its range; otherwise
// false with a message naming the key, the value and the allowed range.
bool checkScriptItem(const DescriptorItem& item, std::string* error);

// Text as it may be shown on a terminal: bytes outside printable ASCII as \xHH.
std::string printableText(const std::string& text);
