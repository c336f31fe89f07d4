// The nine parameters in the host's scripting descriptors.
#include "script_params.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "ipc/vltrace.h"
#include "plugin_globals.h"

const ScriptKey kScriptKeys[kScriptKeyCount] = {
    {PI_FOURCC('C', 'I', 'T', '_'), true, 0},   // strength
    {PI_FOURCC('C', 'R', 'D', '_'), true, 1},   // radius
    {PI_FOURCC('C', 'T', 'H', '_'), false, 2},  // threshold
    {PI_FOURCC('E', 'S', 'P', '_'), false, 3},  // edge sharpness
    {PI_FOURCC('E', 'R', 'D', '_'), false, 4},  // edge radius
    {PI_FOURCC('E', 'L', 'A', '_'), true, 5},   // edge accent
    {PI_FOURCC('T', 'K', 'T', '_'), false, 6},  // texture
    {PI_FOURCC('T', 'B', 'T', '_'), false, 7},  // texture boost
    {PI_FOURCC('T', 'R', 'N', '_'), false, 8},  // texture size
};

namespace {

double& member(piParam& p, int index) { return (&p.Strength)[index]; }

const ScriptKey* findKey(PIKey key) {
  for (const ScriptKey& k : kScriptKeys)
    if (k.key == key) return &k;
  return nullptr;
}

}  // namespace

int32_t scriptInteger(double value) {
  if (std::isnan(value)) return 0;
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
  static const PIKey keys[] = {PI_FOURCC('C', 'I', 'T', '_'), 0};
  int16_t err = 0;
  if (PIReadDescriptor token = procs->openReadDescriptor(desc->descriptor, keys)) {
    int16_t readErr = 0;
    PIKey key = 0;
    PIType type = 0;
    int32_t flags = 0;
    while (!readErr && procs->getKey(token, &key, &type, &flags)) {
      const ScriptKey* k = findKey(key);
      if (!k) {
        readErr = piDescErrUnknownKey;
        break;
      }
      if (k->integer) {
        int32_t v = 0;
        readErr = procs->getInteger(token, &v);
        if (!readErr) member(*gParams, k->member) = v;
      } else {
        double v = 0;
        readErr = procs->getFloat(token, &v);
        if (!readErr) member(*gParams, k->member) = v;
      }
    }
    err = procs->closeReadDescriptor(token);
    if (!err) err = readErr;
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
  if (!token) return piParamMissingErr;

  for (const ScriptKey& k : kScriptKeys) {
    const double v = member(*gParams, k.member);
    if (k.integer) {
      procs->putInteger(token, k.key, scriptInteger(v));
    } else {
      procs->putFloat(token, k.key, &v);
    }
  }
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
    const std::size_t n = text ? strnlen(text, 254) : 0;
    gFilterRecord->errorString[0] = static_cast<unsigned char>(n);
    if (n) std::memcpy(gFilterRecord->errorString + 1, text, n);
  }
  if (gResult) *gResult = piReportStringErr;
}
