// The host's action-file reader on arbitrary text: what it accepts formats and reads back
// to the same items, and every message it gives is printable.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_descriptor.h"
#include "host/host_params.h"

namespace {

void requirePrintable(const std::string& text) {
  for (const char c : text)
    if (c != '\n' && (c < 0x20 || c > 0x7E)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Descriptor d;
  std::string error;
  if (!parseAction(text, &d, &error, checkScriptItem)) requirePrintable(error);
  if (!parseAction(text, &d, &error)) {
    requirePrintable(error);
    return 0;
  }
  for (const DescriptorItem& item : d) {
    std::string why;
    if (!checkScriptItem(item, &why)) requirePrintable(why);
    if (item.type == piTypeFloat && !std::isfinite(item.real)) std::abort();
  }
  Descriptor back;
  if (!parseAction(formatAction(d), &back, &error) || back.size() != d.size()) std::abort();
  for (size_t i = 0; i < d.size(); ++i) {
    if (back[i].key != d[i].key || back[i].type != d[i].type) std::abort();
    if (d[i].type == piTypeInteger ? back[i].integer != d[i].integer
                                   : std::memcmp(&back[i].real, &d[i].real, sizeof(double)) != 0)
      std::abort();
  }
  return 0;
}
