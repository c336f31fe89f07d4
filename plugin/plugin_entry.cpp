// PluginMain, its dispatch and the plug-in's two handles.
#include "plugin_entry.h"

#include "alerts.h"
#include "ipc/vltrace.h"
#include "plugin_run.h"

// Receives the host's calls and routes each by its selector, with the state of the call held in
// the globals defined here. PluginMain fills them first, because the steps behind the selectors
// take no arguments and report failure through gResult. LockHandles turns the two host handles
// into gParams and gData, and UnlockHandles lets go of them once the step is over, also when it
// threw.
FilterRecord* gFilterRecord = nullptr;
intptr_t* gDataHandle = nullptr;
int16_t* gResult = nullptr;
SPBasicSuite* sSPBasic = nullptr;
piParam* gParams = nullptr;
int32_t* gData = nullptr;
bool g_bVltraceInit = false;

namespace {

// The slot stores the handle as an integer; a missing slot and one holding 0 both come out as
// null, so callers need a single test.
PIHandle dataHandle() { return gDataHandle ? reinterpret_cast<PIHandle>(*gDataHandle) : nullptr; }

void setResult(int16_t code) {
  if (gResult) *gResult = code;
}

// False as well when there is no result pointer. This file writes only failure codes, so the value
// the host passed in is the starting state.
bool resultOk() { return gResult && *gResult == piNoErr; }

}  // namespace

void CreateParametersHandle() {
  PIHandle h = gFilterRecord->handleProcs->newHandle(sizeof(piParam));
  if (!h) {
    setResult(piMemFullErr);
    return;
  }
  gFilterRecord->parameters = h;
}

void CreateDataHandle() {
  PIHandle h = gFilterRecord->handleProcs->newHandle(sizeof(int32_t));
  if (!h) {
    setResult(piMemFullErr);
    return;
  }
  *gDataHandle = reinterpret_cast<intptr_t>(h);
}

void InitParameters() { *gParams = kDefaultParams; }

void InitData() { *gData = 0; }

bool LockHandles() {
  const HandleProcs* procs = gFilterRecord->handleProcs;
  PIHandle params = gFilterRecord->parameters;
  PIHandle data = dataHandle();
  // A handle too small for its record counts as missing: reading it would overrun.
  if (!params || !data || procs->getHandleSize(params) < int64_t(sizeof(piParam)) ||
      procs->getHandleSize(data) < int64_t(sizeof(int32_t))) {
    setResult(piBadParametersErr);
    return false;
  }
  // If only one of the two locks works, it is not undone here; the UnlockHandles at the end of
  // PluginMain covers both handles.
  gParams = static_cast<piParam*>(procs->lockHandle(params, 1));
  gData = static_cast<int32_t*>(procs->lockHandle(data, 1));
  if (!gParams || !gData) {
    setResult(piMemFullErr);
    return false;
  }
  return true;
}

void UnlockHandles() {
  if (!gFilterRecord || !gFilterRecord->handleProcs) return;
  if (PIHandle data = dataHandle()) gFilterRecord->handleProcs->unlockHandle(data);
  if (gFilterRecord->parameters) gFilterRecord->handleProcs->unlockHandle(gFilterRecord->parameters);
  // The addresses hold only while the handles are locked, so they are cleared with the unlock.
  gParams = nullptr;
  gData = nullptr;
}

void DoParameters() {
  VLTRACE("VA-DoParameters() - begin, imageMode", int(gFilterRecord->imageMode));
  if (!gFilterRecord->parameters) CreateParametersHandle();
  // When the first allocation fails, its code in the result skips the second one and the locking,
  // and so stays for the host to read.
  if (resultOk() && !dataHandle()) CreateDataHandle();
  if (resultOk() && LockHandles()) {
    InitParameters();
    InitData();
  }
  VLTRACE("VA-DoParameters() - end, gResult", int(*gResult));
}

VL_PLUGIN_EXPORT const char* PluginVersion() { return VL_VERSION; }

VL_PLUGIN_EXPORT void PluginUnload() { reapEndingEditor(true); }

VL_PLUGIN_EXPORT void PluginMain(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result) {
  if (!result) return;
  try {
    if (!g_bVltraceInit) {
      // Set before the trace starts, so a start that throws is not tried again on the next call.
      g_bVltraceInit = true;
      VLTRACE_INIT("VA-Entry Varnel Sorbel 3");
    }
    VLTRACE("VA-PluginMain()", "begin");
    // Does not wait: an editor still ending is left for a later call, while DoStart and
    // PluginUnload do wait for it.
    reapEndingEditor(false);
    gDataHandle = data;
    gResult = result;
    if (selector == filterSelectorAbout) {
      // The About call hands an AboutRecord, not a filter record.
      gFilterRecord = nullptr;
      sSPBasic = record ? reinterpret_cast<AboutRecord*>(record)->sSPBasic : nullptr;
      VLTRACE("VA-Selector", 0);
      DoAbout();
    } else {
      if (!record || !data || !record->handleProcs) {
        *result = piBadParametersErr;
        return;
      }
      gFilterRecord = record;
      sSPBasic = record->sSPBasic;
      // Tells the host that the 32-bit rectangles are in use, matching image_transfer, which
      // switches to them whenever this pointer is set.
      if (record->bigDocumentData) record->bigDocumentData->pluginUsing32BitCoordinates = 1;
      VLTRACE("VA-Selector", int(selector));
      switch (selector) {
        case filterSelectorParameters: DoParameters(); break;
        case filterSelectorPrepare: DoPrepare(); break;
        case filterSelectorStart: DoStart(); break;
        case filterSelectorContinue: DoContinue(); break;
        case filterSelectorFinish: DoFinish(); break;
        default: break;
      }
      UnlockHandles();
    }
    VLTRACE("VA-PluginMain()", "end");
  } catch (...) {
    // Nothing reaches the host as an exception.
    UnlockHandles();
    *result = piUserCanceledErr;
  }
  // The record belongs to this call only; a null here also makes a later UnlockHandles return at
  // once, as it does for About.
  gFilterRecord = nullptr;
}
