/*
 * Converts CMYK rows to RGB by one of two routes, settled once in the constructor: a colour
 * transform if one can be built from the profile, else plain arithmetic in convert.
 */
#include "cmyk_to_rgb.h"

#include <lcms2.h>

namespace vlio {

CmykToRgb::CmykToRgb(const std::vector<unsigned char>& icc) {
  if (icc.empty()) return;
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  if (!cmyk) return;
  if (cmsGetColorSpace(cmyk) == cmsSigCmykData) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Relative colorimetric, the intent the engine shows images with.
    if (srgb)
      transform_ = cmsCreateTransform(cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    // The finished transform no longer needs the profiles, so both are closed here.
    if (srgb) cmsCloseProfile(srgb);
  }
  cmsCloseProfile(cmyk);
}

CmykToRgb::~CmykToRgb() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void CmykToRgb::convert(const unsigned char* cmyk, unsigned char* rgb, int pixels) const {
  if (transform_) {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, rgb, cmsUInt32Number(pixels));
    return;
  }
  // C = 55 and K = 155 give k = 100 and R = 100 * 200 / 255 = 78.
  for (int i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
    const unsigned k = 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>(k * (255u - cmyk[c]) / 255u);
  }
}

}  // namespace vlio
