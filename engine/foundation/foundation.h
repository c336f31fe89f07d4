// The foundation: what every other folder of the engine builds on. Images and planes
// (img.h, plane_image.h and the plane_* helpers), the tiled block processors and their block
// fetch, spans of pixels along an axis, borders, guarded buffers and scratch memory, the
// one parallel helper, errors and return codes, the host's pixel buffers, base
// conversions, separable filtering with its Gaussian kernels, ICC transforms, the
// library's set-up and stage timing, and the hot kernels' processor dispatch. Other
// folders include the headers listed here, each by its own name; the rest is the
// foundation's own.
#pragma once

#include "foundation/band_schedule.h"
#include "foundation/block_fetch.h"
#include "foundation/block_proc_c3p3.h"
#include "foundation/block_proc_c3pn.h"
#include "foundation/block_proc_pmpn.h"
#include "foundation/block_proc_pmpn_t.h"
#include "foundation/block_proc_pnc3.h"
#include "foundation/block_span.h"
#include "foundation/borders.h"
#include "foundation/chunk_scratch.h"
#include "foundation/errors.h"
#include "foundation/frame_copy.h"
#include "foundation/gauss_kernel.h"
#include "foundation/guarded_buffer.h"
#include "foundation/host_block_planes.h"
#include "foundation/host_pixels.h"
#include "foundation/icc_convert.h"
#include "foundation/img.h"
#include "foundation/kernel_clones.h"
#include "foundation/library_setup.h"
#include "foundation/parallel.h"
#include "foundation/plane_border.h"
#include "foundation/plane_copy.h"
#include "foundation/plane_fill.h"
#include "foundation/plane_histogram.h"
#include "foundation/plane_image.h"
#include "foundation/plane_masked_update.h"
#include "foundation/plane_sorted_insert.h"
#include "foundation/plane_stats.h"
#include "foundation/return_codes.h"
#include "foundation/sep_filter.h"
#include "foundation/stage_times.h"
#include "foundation/thread_count.h"
#include "foundation/thread_scratch.h"
#include "foundation/tile_walk.h"
