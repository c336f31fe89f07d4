// The stand-in host's memory handles: blocks of bytes the host owns and hands to a plug-in
// through HandleProcs.
#pragma once

#include <cstdint>
#include <vector>

#include "host/filter_host.h"

const HandleProcs* hostHandleProcs();

// Direct access for the host itself (null handle: null / empty).
PIHandle hostNewHandle(int64_t size);
void hostDisposeHandle(PIHandle handle);
std::vector<unsigned char>* hostHandleBytes(PIHandle handle);
