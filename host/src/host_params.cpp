// The host's checks of scripted parameters.
#include "host/host_params.h"

#include <cstdio>
#include <sstream>

#include "ipc/ipc_params.h"

const ScriptParam kScriptParams[9] = {
    {"CIT_", "strength", true},     {"CRD_", "radius", true},       {"CTH_", "threshold", false},
    {"ESP_", "edge sharpness", false}, {"ERD_", "edge radius", false}, {"ELA_", "edge accent", true},
    {"TKT_", "texture", false},     {"TBT_", "texture boost", false}, {"TRN_", "texture size", false}};

int scriptParamIndex(PIKey key) {
  for (int i = 0; i < 9; ++i)
    if (keyText(key) == kScriptParams[i].key) return i;
  return -1;
}

bool checkScriptItem(const DescriptorItem& item, std::string* error) {
  const int i = scriptParamIndex(item.key);
  std::ostringstream why;
  if (i < 0) {
    why << "unknown key \"" << printableText(keyText(item.key)) << "\"; the keys are";
    for (const ScriptParam& p : kScriptParams) why << ' ' << p.key;
  } else {
    const double v = item.type == piTypeInteger ? double(item.integer) : item.real;
    const ParamRange r = kParamRanges[i];
    if (v >= r.min && v <= r.max) return true;
    why << kScriptParams[i].key << " (" << kScriptParams[i].name << ") " << v << " is outside " << r.min << ".."
        << r.max;
  }
  if (error) *error = why.str();
  return false;
}

std::string printableText(const std::string& text) {
  std::string out;
  for (const char ch : text) {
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
