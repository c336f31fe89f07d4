// The stand-in host's scripting: descriptors (a list of keyed integers and doubles), the
// procedures through which a plug-in reads and writes them, and the action file, a text
// form of one descriptor ("CIT_ integer 3" a line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/filter_host.h"

struct DescriptorItem {
  PIKey key;
  PIType type;  // piTypeInteger or piTypeFloat
  int32_t integer;
  double real;
};
using Descriptor = std::vector<DescriptorItem>;

const ReadDescriptorProcs* hostReadDescriptorProcs();
const WriteDescriptorProcs* hostWriteDescriptorProcs();

// A descriptor in a host handle and back. descriptorFromHandle of a handle that does not
// hold a descriptor gives an empty one.
PIHandle descriptorToHandle(const Descriptor& d);
Descriptor descriptorFromHandle(PIHandle h);

DescriptorItem integerItem(PIKey key, int32_t v);
DescriptorItem floatItem(PIKey key, double v);
// Finds key; null when absent.
const DescriptorItem* findItem(const Descriptor& d, PIKey key);
// Replaces key's item or appends it.
void setItem(Descriptor& d, const DescriptorItem& item);

// "CIT_" and back; keyFromText accepts exactly four printable characters.
std::string keyText(PIKey key);
bool keyFromText(const std::string& text, PIKey* key);

// The action file: one "KEY integer N" or "KEY float X" line an item; blank lines and
// lines starting with '#' are skipped. parseAction reports the first bad line, or the
// first item that check (when given) refuses, by its line number; readActionFile also
// refuses a folder, a file of more than a megabyte and one that holds no item. Errors name
// the path and the system's reason.
using ItemCheck = bool (*)(const DescriptorItem& item, std::string* error);
std::string formatAction(const Descriptor& d);
bool parseAction(const std::string& text, Descriptor* d, std::string* error, ItemCheck check = nullptr);
bool readActionFile(const std::string& path, Descriptor* d, std::string* error, ItemCheck check = nullptr);
