// Moving the filter rectangle's pixels between the host's buffers and ours, through the
// host's advanceState.
#pragma once

#include <cstdint>

#include "host/filter_host.h"

// The host's filter rectangle: its 32-bit one when it offers 32-bit coordinates, else
// the 16-bit one.
PIRect32 filterRect();
void setInRect(const PIRect32& r);
void setOutRect(const PIRect32& r);
void setMaskRect(const PIRect32& r);

// RGB (mode 3): false; 48-bit RGB (mode 11): true; every other mode, bitmap included,
// throws the bad-mode code -30101.
bool is16Bits();

// The rectangle's interleaved R, G, B rows from the host into buffer (rows rowBytes
// apart), or from buffer to the host. false when the host refuses the request. A null
// buffer only makes the request.
bool getInData(const PIRect32& rect, unsigned char* buffer, int64_t rowBytes);
bool saveOutData(const PIRect32& rect, const unsigned char* buffer, int64_t rowBytes);

// What the host's advanceState answered to the last request (0, or piMemFullErr when it
// had no memory for the buffers, ...).
int16_t lastHostResult();

// One colour plane between the host and every sampleStep-th sample of the caller's rows
// (16-bit samples when the image is 16-bit).
bool getAInPlane(int plane, const PIRect32& rect, void* buffer, int64_t rowBytes, int sampleStep);
bool saveAOutPlane(int plane, const PIRect32& rect, const void* buffer, int64_t rowBytes, int sampleStep);
