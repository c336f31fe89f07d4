// The families' filters: filters that only the filter families use (bilateral smoothing,
// the median and range filters, colour twists, YUV and YCbCr planes, deblurring, unsharp
// masks, edge enhancement, the FFT plans ...). The families include the headers listed
// here, each by its own name; the rest is this folder's own.
#pragma once

#include "families/filters/base_median_filter.h"
#include "families/filters/bilateral_filter.h"
#include "families/filters/bilateral_local_hist_eq.h"
#include "families/filters/bilateral_smoothing.h"
#include "families/filters/colour_twist.h"
#include "families/filters/deblur_lr.h"
#include "families/filters/directional_coring.h"
#include "families/filters/edge_detail_gains.h"
#include "families/filters/edge_enhance_yuv.h"
#include "families/filters/fft_plans.h"
#include "families/filters/fixed_gauss.h"
#include "families/filters/four_scale_denoise.h"
#include "families/filters/gauss_blur.h"
#include "families/filters/gauss_sharpen.h"
#include "families/filters/plane_range_filter.h"
#include "families/filters/toggle_contrast.h"
#include "families/filters/unsharp_mask.h"
#include "families/filters/wavelet_edge_filter.h"
#include "families/filters/wavelet_edge_planes.h"
#include "families/filters/ycbcr601_planes.h"
#include "families/filters/yuv_planes.h"
