// Descriptors, their read and write procedures, and action files.
#include "host/host_descriptor.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "host/host_handles.h"
#include "host/host_params.h"

// Keeps descriptors as lists of typed items and moves them between three forms: the list, the
// bytes of a host handle and the text of an action file. A plug-in reads through a token holding
// its own copy of the items, stepping with getKey and then fetching the value, and writes through
// a token whose items become a handle on closing. Both tokens are heap objects that live until
// their close call. The text functions share the item builders and setItem with the writing side,
// so a repeated key replaces the earlier value there too.
struct PIReadDescriptorRec {
  Descriptor items;
  size_t next = 0;
  const DescriptorItem* current = nullptr;
  int16_t firstError = 0;
};

struct PIWriteDescriptorRec {
  Descriptor items;
};

namespace {

// Handle layout: 16 bytes an item: key, type, then an int32 (padded) or a double.
constexpr size_t kItemBytes = 16;

// Passes err through and remembers the first one, so a plug-in may ignore single results and still
// learn of a failure from closeRead.
int16_t note(PIReadDescriptor t, int16_t err) {
  if (err && !t->firstError) t->firstError = err;
  return err;
}

PIReadDescriptor openRead(PIHandle descriptor, const PIKey* /*keys*/) {
  if (!descriptor) return nullptr;
  auto* t = new PIReadDescriptorRec;
  // A handle without a valid descriptor still gives a token, one whose first getKey returns 0.
  t->items = descriptorFromHandle(descriptor);
  return t;
}

int16_t closeRead(PIReadDescriptor t) {
  if (!t) return 0;
  const int16_t err = t->firstError;
  delete t;
  return err;
}

int getKey(PIReadDescriptor t, PIKey* key, PIType* type, int32_t* flags) {
  if (!t || t->next >= t->items.size()) return 0;
  // The pointer stays valid because items is not changed after openRead.
  t->current = &t->items[t->next++];
  if (key) *key = t->current->key;
  if (type) *type = t->current->type;
  if (flags) *flags = 0;
  return 1;
}

int16_t getInteger(PIReadDescriptor t, int32_t* value) {
  if (!t) return piDescErrWrongType;
  if (!t->current || !value) return note(t, piDescErrWrongType);
  if (t->current->type == piTypeInteger) {
    *value = t->current->integer;
    return 0;
  }
  const double v = t->current->real;
  // The bounds are exclusive and one beyond int32 at the low end because the cast cuts the
  // fraction off: -2147483648.9 still becomes -2147483648, while 2147483648.0 does not fit.
  // Writing the test negated also refuses NaN.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return note(t, piDescErrWrongType);
  *value = int32_t(v);
  return 0;
}

int16_t getFloat(PIReadDescriptor t, double* value) {
  if (!t) return piDescErrWrongType;
  if (!t->current || !value) return note(t, piDescErrWrongType);
  *value = t->current->type == piTypeInteger ? double(t->current->integer) : t->current->real;
  return 0;
}

PIWriteDescriptor openWrite() { return new PIWriteDescriptorRec; }

int16_t closeWrite(PIWriteDescriptor t, PIHandle* descriptor) {
  if (!t) return piDescErrWrongType;
  if (descriptor) *descriptor = descriptorToHandle(t->items);
  // The token ends here even when the caller passes no place for the handle; its items are then
  // dropped.
  delete t;
  return 0;
}

int16_t putInteger(PIWriteDescriptor t, PIKey key, int32_t value) {
  if (!t) return piDescErrWrongType;
  setItem(t->items, integerItem(key, value));
  return 0;
}

int16_t putFloat(PIWriteDescriptor t, PIKey key, const double* value) {
  if (!t || !value) return piDescErrWrongType;
  setItem(t->items, floatItem(key, *value));
  return 0;
}

const ReadDescriptorProcs kRead = {openRead, closeRead, getKey, getInteger, getFloat};
const WriteDescriptorProcs kWrite = {openWrite, closeWrite, putInteger, putFloat};

constexpr char kBlanks[] = " \t\r\v\f";
// Action files are a few hundred bytes; anything this large is not one.
constexpr std::streamoff kMaxActionBytes = 1 << 20;

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(kBlanks);
  size_t e = s.find_last_not_of(kBlanks);
  // A blank string has no first character to keep, and substr from npos would throw. For " a b\r",
  // b is 1 and e is 3, giving "a b"; the trailing \r of CRLF files goes this way.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

const ReadDescriptorProcs* hostReadDescriptorProcs() { return &kRead; }
const WriteDescriptorProcs* hostWriteDescriptorProcs() { return &kWrite; }

PIHandle descriptorToHandle(const Descriptor& d) {
  PIHandle h = hostNewHandle(int64_t(d.size() * kItemBytes));
  if (!h) return nullptr;
  // An empty descriptor makes a handle of size 0, and the loop then never touches p.
  unsigned char* p = hostHandleBytes(h)->data();
  for (const DescriptorItem& item : d) {
    std::memcpy(p, &item.key, 4);
    std::memcpy(p + 4, &item.type, 4);
    if (item.type == piTypeInteger) std::memcpy(p + 8, &item.integer, 4);
    else std::memcpy(p + 8, &item.real, 8);
    p += kItemBytes;
  }
  return h;
}

Descriptor descriptorFromHandle(PIHandle h) {
  Descriptor d;
  const std::vector<unsigned char>* bytes = hostHandleBytes(h);
  // Three items take 48 bytes, at offsets 0, 16 and 32; a block of 40 bytes leaves a remainder of
  // 8 and is refused before any item is read. This also keeps the copies below inside the block.
  if (!bytes || bytes->size() % kItemBytes) return d;
  for (size_t off = 0; off < bytes->size(); off += kItemBytes) {
    const unsigned char* p = bytes->data() + off;
    DescriptorItem item{};
    std::memcpy(&item.key, p, 4);
    std::memcpy(&item.type, p + 4, 4);
    if (item.type == piTypeInteger) std::memcpy(&item.integer, p + 8, 4);
    else if (item.type == piTypeFloat) std::memcpy(&item.real, p + 8, 8);
    else return Descriptor();
    d.push_back(item);
  }
  return d;
}

DescriptorItem integerItem(PIKey key, int32_t v) { return DescriptorItem{key, piTypeInteger, v, 0.0}; }
DescriptorItem floatItem(PIKey key, double v) { return DescriptorItem{key, piTypeFloat, 0, v}; }

// The pointer refers into d and holds only until d is changed or destroyed.
const DescriptorItem* findItem(const Descriptor& d, PIKey key) {
  for (const DescriptorItem& item : d)
    if (item.key == key) return &item;
  return nullptr;
}

// A replaced item keeps its place in the list, so the order is that in which keys first appeared.
void setItem(Descriptor& d, const DescriptorItem& item) {
  for (DescriptorItem& existing : d) {
    if (existing.key == item.key) {
      existing = item;
      return;
    }
  }
  d.push_back(item);
}

std::string keyText(PIKey key) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((key >> (24 - 8 * i)) & 0xFF);
  return s;
}

bool keyFromText(const std::string& text, PIKey* key) {
  if (text.size() != 4) return false;
  PIKey k = 0;
  for (char c : text) {
    // Space is excluded, since parseAction splits lines at blanks. Bytes above 0x7F fail whether
    // char is signed (negative) or not.
    if (c < 0x21 || c > 0x7E) return false;
    // The first character ends in the high byte: "CIT_" becomes 0x4349545F.
    k = (k << 8) | uint8_t(c);
  }
  *key = k;
  return true;
}

std::string formatAction(const Descriptor& d) {
  std::ostringstream out;
  // 17 significant digits let any finite double come back unchanged through strtod, at the price
  // of 0.1 being written as 0.10000000000000001.
  out.precision(17);
  for (const DescriptorItem& item : d) {
    out << keyText(item.key);
    if (item.type == piTypeInteger) out << " integer " << item.integer << "\n";
    else out << " float " << item.real << "\n";
  }
  return out.str();
}

// Items gather in result, and *d is assigned only after the last line passed, so a failure leaves
// the caller's descriptor as it was.
bool parseAction(const std::string& text, Descriptor* d, std::string* error, ItemCheck check) {
  Descriptor result;
  // Editors that save UTF-8 may start the file with a byte-order mark.
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  std::istringstream in(text.compare(0, 3, kByteOrderMark) == 0 ? text.substr(3) : text);
  std::string line;
  // Skipped lines count too, so the number matches what a text editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string keyWord, typeWord, valueWord, extra;
    words >> keyWord >> typeWord >> valueWord;
    PIKey key = 0;
    // The value must be present because strtol on an empty string stops at its end, which the test
    // below would take for a complete number 0. A fourth word also makes the line bad.
    bool ok = keyFromText(keyWord, &key) && !valueWord.empty() && !(words >> extra);
    DescriptorItem item{};
    if (ok && typeWord == "integer") {
      char* end = nullptr;
      errno = 0;
      const long v = std::strtol(valueWord.c_str(), &end, 10);
      // The whole word must be used up, so "3.5" and "12x" fail. errno catches what overflows
      // long, the range test what fits a 64-bit long but not int32.
      ok = end == valueWord.c_str() + valueWord.size() && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
      if (ok) item = integerItem(key, int32_t(v));
    } else if (ok && typeWord == "float") {
      char* end = nullptr;
      const double v = std::strtod(valueWord.c_str(), &end);
      // Overflow gives infinity, so isfinite refuses it along with the words "inf" and "nan",
      // which strtod accepts.
      ok = end == valueWord.c_str() + valueWord.size() && std::isfinite(v);
      if (ok) item = floatItem(key, v);
    } else {
      ok = false;
    }
    const std::string where = "line " + std::to_string(number) + ": ";
    if (!ok) {
      if (error)
        *error = where + "expected \"KEY integer N\" or \"KEY float X\", got \"" + printableText(line.substr(0, 80)) +
                 (line.size() > 80 ? "...\"" : "\"");
      return false;
    }
    std::string why;
    if (check && !check(item, &why)) {
      if (error) *error = where + why;
      return false;
    }
    setItem(result, item);
  }
  *d = result;
  return true;
}

bool readActionFile(const std::string& path, Descriptor* d, std::string* error, ItemCheck check) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("is a folder, not an action file");
  // A FIFO or a device could keep the reader waiting for ever.
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::string text;
  char buf[4096];
  // The last block is usually short: read then fails but gcount is above 0. A file of 5000 bytes
  // gives 4096, then 904, then 0, which ends the loop.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, size_t(in.gcount()));
    // Counts the bytes really read, so a file that grows after stat is still stopped, at most one
    // block past the limit.
    if (std::streamoff(text.size()) > kMaxActionBytes) return fail("too large for an action file");
  }
  if (in.bad()) return fail("cannot be read");
  std::string why;
  Descriptor parsed;
  if (!parseAction(text, &parsed, &why, check)) return fail(why);
  // A file of only blank lines and comments parses without error and is refused here.
  if (parsed.empty()) return fail("holds no parameters");
  *d = parsed;
  return true;
}
