// Process-wide state of the plug-in, valid during one host call: the host's record and
// result, the suite access and the two locked handles.
#pragma once

#include <cstdint>

#include "host/filter_host.h"
#include "ipc/ipc_params.h"

#define VL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

extern FilterRecord* gFilterRecord;  // the host's record of the current call (null for About)
extern intptr_t* gDataHandle;        // the host's data slot; holds the data handle
extern int16_t* gResult;             // where the host reads the result of the call
extern SPBasicSuite* sSPBasic;       // the host's suite access, refreshed on every call
extern piParam* gParams;             // the parameter handle, locked, while a call runs
extern int32_t* gData;               // the data handle, locked; always holds 0
extern bool g_bVltraceInit;          // the trace file has been started in this session
