// The engine's return codes, thrown as values of their own type by filters whose
// callers must tell them from the plain int failure codes.
#pragma once

namespace VlBase {
enum VLRC : int {
  kVlrcDone = 0,
  kVlrcSizeMismatch = 2,  // image sizes do not match
  kVlrcOutOfRange = 4,    // a parameter, count or size is out of range
  kVlrcSampling = 5,      // invalid sampling
  kVlrcUnsupported = 7,   // unsupported factor or level; a block processor could not be set up
  kVlrcTransform = 9,     // a transform could not be created
};
}  // namespace VlBase
