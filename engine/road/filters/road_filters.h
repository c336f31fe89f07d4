// The road's filters: exactly the filters the effect runs (the bilateral grids, the Gaussian,
// 9-tap and median filters, the directional kernels and the wavelet edge accent), with the
// work planes they share. The filter families use them too. Other folders include the
// headers listed here, each by its own name; the rest is this folder's own.
#pragma once

#include "road/filters/bilateral_grid.h"
#include "road/filters/bilateral_grid_cn.h"
#include "road/filters/directional_kernels.h"
#include "road/filters/gauss9_filter.h"
#include "road/filters/gauss_filter.h"
#include "road/filters/gauss_kernels.h"
#include "road/filters/median_filter.h"
#include "road/filters/plane_filter_namespace.h"
#include "road/filters/wavelet_edge_accent.h"
#include "road/filters/work_plane.h"
