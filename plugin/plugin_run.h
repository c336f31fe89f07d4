// The Prepare, Start, Continue and Finish steps of a filter run. Start is the whole run:
// it fills the shared segments, starts the editing application, waits for it and hands
// its pixels back to the host.
#pragma once

#include <cstdint>

#include "host/filter_host.h"

void DoPrepare();
void DoStart();
void DoContinue();
void DoFinish();

// The editor of a run that handed its result back goes on ending (giving back its
// memory) after Start has returned: the host does not wait for it. It is reaped here
// once it has ended (wait false: only if it already has), at the latest when the next
// run starts or the plug-in is unloaded, with the usual bounded wait.
void reapEndingEditor(bool wait);

// The pixel geometry of a filter rectangle in the pixel segment.
struct RunGeometry {
  int32_t width, height, bytesPerChannel, rowBytes;
  uint64_t pixelCount;  // element count of the pixel segment
};
// Null when the rectangle fits the shared record (width and height above 0, row bytes
// within 32 bits), else the reason.
const char* runGeometry(const PIRect32& rect, int bytesPerChannel, RunGeometry* out);

// Pixel count of the filter rectangle for Prepare, or -1 when it is empty-sided or too
// large to express the buffer space (5 x pixels) in 64 bits.
int64_t prepareArea(const PIRect32& rect);
