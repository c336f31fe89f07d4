// The host's checks of scripted parameters.
#include "host/host_params.h"

#include <cstdio>
#include <sstream>

#include "ipc/param_table.h"

// Gives the index into kParams of the first entry whose script key equals the key's text, or -1,
// which callers must test before indexing.
int scriptParamIndex(PIKey key) {
  for (int i = 0; i < kParamCount; ++i)
    if (keyText(key) == kParams[i].scriptKey) return i;
  return -1;
}

bool checkScriptItem(const DescriptorItem& item, std::string* error) {
  const int i = scriptParamIndex(item.key);
  std::ostringstream why;
  if (i < 0) {
    why << "unknown key \"" << printableText(keyText(item.key)) << "\"; the keys are";
    for (const ParamSpec& p : kParams) why << ' ' << p.scriptKey;
  } else {
    const double v = item.type == piTypeInteger ? double(item.integer) : item.real;
    const ParamSpec& p = kParams[i];
    // Both bounds are allowed. A NaN fails both comparisons, so it falls through to the refusal
    // below.
    if (v >= p.min && v <= p.max) return true;
    why << p.scriptKey << " (" << p.name << ") " << v << " is outside " << p.min << ".." << p.max;
  }
  if (error) *error = why.str();
  return false;
}

std::string printableText(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    // Where char is signed, byte 0xE9 would widen to a negative int and print with extra F digits;
    // as unsigned it becomes \xE9.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}
