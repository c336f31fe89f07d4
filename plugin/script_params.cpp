// The nine parameters in the host's scripting descriptors.
#include "script_params.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "ipc/vltrace.h"
#include "plugin_globals.h"

namespace {

PIKey scriptKey(const ParamSpec& p) {
  // Packs the first four characters of the row's key into one code, so each row needs a key of at
  // least four characters.
  const char* k = p.scriptKey;
  return PI_FOURCC(k[0], k[1], k[2], k[3]);
}

const ParamSpec* findKey(PIKey key) {
  for (const ParamSpec& p : kParams)
    if (scriptKey(p) == key) return &p;
  return nullptr;
}

}  // namespace

int32_t scriptInteger(double value) {
  // NaN must be caught first: it fails both comparisons below and would reach the cast, where
  // converting it is undefined.
  if (std::isnan(value)) return 0;
  // Both limits are tested while the value is still a double, because casting an out-of-range
  // double is undefined. 3e9 gives 2147483647, and -2.7 passes both tests and becomes -2.
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int16_t ReadScriptParameters(bool* showUI) {
  VLTRACE("VA-ReadScriptParameters()", "begin");
  PIDescriptorParameters* desc = gFilterRecord->descriptorParameters;
  if (!desc) {
    VLTRACE("VA-ReadScriptParameters()", "return descParams == NULL");
    return 0;
  }
  const ReadDescriptorProcs* procs = desc->readDescriptorProcs;
  if (!procs) {
    VLTRACE("VA-ReadScriptParameters()", "return readProcs == NULL");
    return 0;
  }
  if (!desc->descriptor) {
    VLTRACE("VA-ReadScriptParameters() - return", 0);
    return 0;
  }

  VLTRACE("VA:ReadScriptParameters()", "Reading param...");
  const PIKey keys[] = {scriptKey(kParams[0]), 0};
  int16_t err = 0;
  if (PIReadDescriptor token = procs->openReadDescriptor(desc->descriptor, keys)) {
    int16_t readErr = 0;
    PIKey key = 0;
    PIType type = 0;
    int32_t flags = 0;
    // Ends when the host has no further key or after the first error. Parameters stored before an
    // error keep their new values in gParams.
    while (!readErr && procs->getKey(token, &key, &type, &flags)) {
      const ParamSpec* p = findKey(key);
      if (!p) {
        readErr = piDescErrUnknownKey;
        break;
      }
      if (p->whole) {
        int32_t v = 0;
        readErr = procs->getInteger(token, &v);
        if (!readErr) gParams->*(p->field) = v;
      } else {
        double v = 0;
        readErr = procs->getFloat(token, &v);
        if (!readErr) gParams->*(p->field) = v;
      }
    }
    // The token is closed even after a failed read. An error from closing wins, and the reading's
    // error is returned only when closing gives 0.
    err = procs->closeReadDescriptor(token);
    if (!err) err = readErr;
    // The descriptor is used up by one reading, failed or not. Clearing the pointer keeps
    // WriteScriptParameters from disposing the same handle again.
    gFilterRecord->handleProcs->disposeHandle(desc->descriptor);
    desc->descriptor = nullptr;
  }
  *showUI = desc->playInfo == piDialogDisplay;
  VLTRACE("VA-ReadScriptParameters() - return", int(err));
  return err;
}

int16_t WriteScriptParameters() {
  VLTRACE("VA:WriteScriptParameters()", "begin");
  PIDescriptorParameters* desc = gFilterRecord->descriptorParameters;
  if (!desc || !desc->writeDescriptorProcs) return 0;
  const WriteDescriptorProcs* procs = desc->writeDescriptorProcs;
  PIWriteDescriptor token = procs->openWriteDescriptor();
  // Nothing has been disposed yet, so when opening fails the record keeps the descriptor it had.
  if (!token) return piParamMissingErr;

  for (const ParamSpec& p : kParams) {
    const double v = gParams->*p.field;
    if (p.whole) {
      procs->putInteger(token, scriptKey(p), scriptInteger(v));
    } else {
      procs->putFloat(token, scriptKey(p), &v);
    }
  }
  // A descriptor still in the record is released here, before its pointer is overwritten by the
  // new one.
  if (desc->descriptor) gFilterRecord->handleProcs->disposeHandle(desc->descriptor);
  desc->descriptor = nullptr;
  PIHandle written = nullptr;
  procs->closeWriteDescriptor(token, &written);
  desc->descriptor = written;
  desc->recordInfo = piRecordOptional;
  VLTRACE("VA:WriteScriptParameters()", "written");
  return 0;
}

int16_t ReadRegistryParameters() { return 0; }
int16_t WriteRegistryParameters() { return 0; }

void setError(const char* text) {
  if (gFilterRecord && gFilterRecord->errorString) {
    // The length has to fit the single byte at index 0. A text of 300 characters is cut to 254,
    // stored in bytes 1 to 254 with no terminator; a null text gives length 0.
    const std::size_t n = text ? strnlen(text, 254) : 0;
    gFilterRecord->errorString[0] = static_cast<unsigned char>(n);
    if (n) std::memcpy(gFilterRecord->errorString + 1, text, n);
  }
  if (gResult) *gResult = piReportStringErr;
}
