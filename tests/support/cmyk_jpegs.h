// CMYK and YCCK JPEG files made with libjpeg, and a CMYK printer profile made with
// LittleCMS, for the image module's tests and the fuzzers' seed maker.
#pragma once

#include <jpeglib.h>
#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "icc_profiles.h"
#include "jpeg_in_memory.h"

namespace cmyk_jpegs {

// Plain CMYK has no Adobe marker and stores the inks as they are; the Adobe layouts
// (as the common encoders write CMYK) store them inverted, 255 for no ink.
enum class Layout { kCmykPlain, kCmykAdobe, kYcckAdobe };

inline bool inverted(Layout l) { return l != Layout::kCmykPlain; }

// w x h pixels of C, M, Y, K (0 no ink) as a JPEG of the layout, with an ICC profile
// when icc is not empty.
inline std::string encode(const std::vector<unsigned char>& inks, int w, int h, Layout layout,
                          const std::vector<uint8_t>& icc) {
  return jpegInMemory(
      w, h, 4, JCS_CMYK,
      [&](jpeg_compress_struct& c) {
        jpeg_set_colorspace(&c, layout == Layout::kYcckAdobe ? JCS_YCCK : JCS_CMYK);
        c.write_Adobe_marker = inverted(layout) ? TRUE : FALSE;
        jpeg_set_quality(&c, 98, TRUE);
      },
      [&](jpeg_compress_struct& c) {
        if (!icc.empty()) jpeg_write_icc_profile(&c, icc.data(), unsigned(icc.size()));
      },
      [&](int y, JSAMPLE* row) {
        const unsigned char* s = &inks[size_t(y) * size_t(w) * 4];
        for (size_t i = 0; i < size_t(w) * 4; ++i) row[i] = inverted(layout) ? JSAMPLE(255 - s[i]) : s[i];
      });
}

// A CMYK printer profile (a CLUT of gridPoints a side) whose colours are the device
// formula's, R = (1 - C) (1 - K) and so on, with red and blue exchanged: far from what
// the formula alone gives, so a reader that ignores the profile shows.
inline std::vector<uint8_t> swappedProfile(int gridPoints) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(gridPoints), 4, 3, nullptr);
  auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
    const double k = 1 - in[3] / 65535.0;
    const double rgb[3] = {(1 - in[2] / 65535.0) * k, (1 - in[1] / 65535.0) * k, (1 - in[0] / 65535.0) * k};
    cmsCIELab l;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &l, 1);
    cmsFloat2LabEncoded(out, &l);
    return TRUE;
  };
  cmsStageSampleCLut16bit(clut, sample, toLab, 0);
  cmsDeleteTransform(toLab);
  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);  // A curves, CLUT, B curves
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(a2b, cmsAT_END, clut);
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsWriteTag(p, cmsSigAToB0Tag, a2b);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(a2b);
  return saveProfile(p);
}

}  // namespace cmyk_jpegs
