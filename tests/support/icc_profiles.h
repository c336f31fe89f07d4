// ICC profiles built in memory with LittleCMS for tests and benchmarks.
#pragma once
#include <lcms2.h>

#include <cstdint>
#include <vector>

// Serialises a profile and closes it.
inline std::vector<uint8_t> saveProfile(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

inline std::vector<uint8_t> srgbProfile() { return saveProfile(cmsCreate_sRGBProfile()); }

// Wide-gamut RGB with Adobe-RGB primaries, D65 white and gamma 2.2.
inline std::vector<uint8_t> wideProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  return saveProfile(p);
}
