// Denoisers on real photographs: quality (PSNR of the noisy and the denoised image
// against the clean one, and the gain) at noise sigma 10, 25 and 50 (8-bit units) on the
// photos at their native size, the noisy samples clipped and rounded to 8 bits as a
// photograph holds them, and speed (seconds per megapixel) on coffee.png enlarged
// three times, quiet and with half the machine's cores kept busy by other threads
// (the "loaded" runs).
//
// Counters: psnr_in, psnr_out, gain (dB), s_per_MP.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "families/denoise/dct_block_filter.h"
#include "families/denoise/dct_kernels.h"
#include "families/denoise/dct_tile_stage.h"
#include "dct_colour_run.h"
#include "families/denoise/denoise_3dct.h"
#include "families/filters/deblur_lr.h"
#include "families/denoise/dtcwt_denoisers.h"

#include "families/denoise/dn_pipeline.h"
#include "families/denoise/dn_pipeline_dtcwt.h"
#include "families/denoise/nl_band_denoiser.h"
#include "families/denoise/nl_denoiser.h"
#include "families/denoise/nl_im_denoise.h"
#include "families/denoise/noise_normalize.h"
#include "families/denoise/noise_estimate.h"
#include "families/denoise/wlt_denoise.h"
#include "busy_threads.h"
#include "families/filters/colour_twist.h"
#include "dn_pipeline_settings.h"
#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

const char* const kPhotos[] = {"coffee.png", "astronaut.png", "chelsea.png"};
const int kSigmas[] = {10, 25, 50};
constexpr uint32_t kNoiseSeed = 2026;

int busyCount(bool loaded) {
  return loaded ? static_cast<int>(std::thread::hardware_concurrency() / 2) : 0;
}

const Rgb& photo(const char* name) {
  static std::vector<std::pair<std::string, Rgb>> cache;
  for (auto& e : cache)
    if (e.first == name) return e.second;
  cache.emplace_back(name, loadPhoto(name));
  return cache.back().second;
}

// coffee.png enlarged three times.
const Rgb& largeCoffee() {
  static Rgb large = photo("coffee.png").empty() ? Rgb() : enlarge(photo("coffee.png"), 3.0);
  return large;
}

// The image an Rgb or a Plane holds, as the noise and PSNR helpers take it.
Rgb& image(Rgb& img) { return img; }
const Rgb& image(const Rgb& img) { return img; }
GIMG<float>& image(Plane& img) { return *img; }
const GIMG<float>& image(const Plane& img) { return *img; }
Rgb cloneOf(const Rgb& img) { return cloneRgb(img); }
Plane cloneOf(const Plane& img) { return clonePlane(*img); }

// Noise of an 8-bit sigma as a photograph carries it (clipped, rounded to 8 bits), the
// same seed every time.
void photoNoise(Rgb& img, int sigma) { addSampleNoise(img, sigma, kNoiseSeed); }
void photoNoise(Plane& img, int sigma) { addSampleNoise(*img, sigma, kNoiseSeed); }
// The same on Y, Cb, Cr planes (colour differences centred on 0), as a JPEG file holds it.
void photoNoiseYCbCr(Rgb& img, int sigma) { addSampleNoiseYCbCr(img, sigma, kNoiseSeed); }

// Denoises a noisy copy of `clean` (sigma in 8-bit units) once per iteration; reports
// the PSNR before and after and the gain.
template <class Image, class Denoise>
void measureQuality(benchmark::State& state, const Image& clean, int sigma, Denoise denoise,
                    void (*noise)(Image&, int) = photoNoise) {
  double in = 0, out = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Image noisy = cloneOf(clean);
    noise(noisy, sigma);
    in = psnr(image(noisy), image(clean));
    state.ResumeTiming();
    denoise(noisy);
    state.PauseTiming();
    out = psnr(image(noisy), image(clean));
    state.ResumeTiming();
  }
  state.counters["psnr_in"] = in;
  state.counters["psnr_out"] = out;
  state.counters["gain"] = out - in;
}

// Times run() once per iteration, prepare() before it untimed, after one untimed warm-up
// run (which makes the process's FFT plans); with range(0) = 1 half the machine's cores
// are kept busy meanwhile. Reports seconds per megapixel of `pixels`.
template <class Prepare, class Run>
void measureSpeed(benchmark::State& state, long pixels, Prepare prepare, Run run) {
  prepare();
  run();
  BusyThreads busy(busyCount(state.range(0)));
  double seconds = 0;
  long runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  state.SetLabel(state.range(0) ? "loaded" : "quiet");
  state.counters["s_per_MP"] = seconds / std::max(1L, runs) / (pixels / 1e6);
}

// ---- wavelet-threshold RGB detail denoiser ----

// Thresholds (detail, smooth) for a noise sigma in 8-bit units, planes in 0 .. 1.
void wltParams(int sigma, float params[2]) {
  struct Row {
    int sigma;
    float detail, smooth;
  };
  static const Row table[] = {{10, 0.045f, 0.012f}, {25, 0.11f, 0.03f}, {50, 0.22f, 0.06f}};
  for (const Row& r : table)
    if (r.sigma == sigma) {
      params[0] = r.detail;
      params[1] = r.smooth;
    }
}

void BM_WltDenoiseQuality(benchmark::State& state) {
  const Rgb& clean = photo(kPhotos[state.range(0)]);
  if (clean.empty()) return state.SkipWithError("photo not available");
  const int sigma = kSigmas[state.range(1)];
  float params[2];
  wltParams(sigma, params);
  measureQuality(state, clean, sigma, [&](Rgb& noisy) { WLTDenoise().denoiseRGB(noisy.ptrs(), params); });
  state.SetLabel(kPhotos[state.range(0)]);
}
BENCHMARK(BM_WltDenoiseQuality)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WltDenoiseSpeed(benchmark::State& state) {
  const Rgb& clean = largeCoffee();
  if (clean.empty()) return state.SkipWithError("photo not available");
  Rgb noisy = cloneRgb(clean), work;
  addNoise(noisy, 25, kNoiseSeed);
  float params[2];
  wltParams(25, params);
  measureSpeed(
      state, static_cast<long>(clean.width) * clean.height, [&] { work = cloneRgb(noisy); },
      [&] { WLTDenoise().denoiseRGB(work.ptrs(), params); });
}
BENCHMARK(BM_WltDenoiseSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The oriented-pair detail filter alone, on noise planes of the enlarged photo's size.
void BM_WltDetailSpeed(benchmark::State& state) {
  const Rgb& clean = largeCoffee();
  if (clean.empty()) return state.SkipWithError("photo not available");
  Rgb noise;
  for (int c = 0; c < 3; ++c) noise.p[c] = newPlane(clean.width, clean.height);
  addNoise(noise, 25, kNoiseSeed);
  float params[2];
  wltParams(25, params);
  measureSpeed(
      state, static_cast<long>(clean.width) * clean.height, [] {},
      [&] { WLTDenoise().vdwltDn(noise.ptrs(), params); });
}
BENCHMARK(BM_WltDetailSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Lucy-Richardson deblurring, sigma 1.5, 20 iterations ----

void BM_DeblurLRSpeed(benchmark::State& state) {
  const Rgb& clean = largeCoffee();
  if (clean.empty()) return state.SkipWithError("photo not available");
  Plane luma = lumaOf(clean);
  Plane out = newPlane(clean.width, clean.height);
  measureSpeed(
      state, static_cast<long>(clean.width) * clean.height, [] {},
      [&] {
        DeblurLR d;
        d.Setup(20, 1.5f, -1.0f);
        d.proc(luma.get(), out.get());
      });
}
BENCHMARK(BM_DeblurLRSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- non-local image denoiser at the estimated noise, and the estimator ----

// One plane denoised by CNLImDenoise (default geometry) at the sigma NoiseEstbyMedf
// measures on it.
void nlDenoise(Plane& plane) {
  NoiseEstimate est;
  NoiseEstbyMedf().estimate(plane.get(), &est);
  Plane out = newPlane(plane->width, plane->height);
  GIMG<float>* src[1] = {plane.get()};
  GIMG<float>* dst[1] = {out.get()};
  CNLImDenoise d;
  d.noiseLevel[0] = est.sigma;
  d.denoise(plane.get(), 1, src, dst);
  plane = std::move(out);
}

void BM_NLImDenoiseQuality(benchmark::State& state) {
  const Rgb& rgb = photo("camera.png");
  if (rgb.empty()) return state.SkipWithError("photo not available");
  static Plane clean = lumaOf(rgb);
  measureQuality(state, clean, kSigmas[state.range(0)], nlDenoise);
  state.SetLabel("camera.png");
}
BENCHMARK(BM_NLImDenoiseQuality)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NLImDenoiseSpeed(benchmark::State& state) {
  const Rgb& clean = largeCoffee();
  if (clean.empty()) return state.SkipWithError("photo not available");
  Plane noisy = lumaOf(clean), work;
  addNoise(*noisy, 25, kNoiseSeed);
  measureSpeed(
      state, static_cast<long>(clean.width) * clean.height, [&] { work = clonePlane(*noisy); },
      [&] { nlDenoise(work); });
}
BENCHMARK(BM_NLImDenoiseSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoiseEstimateSpeed(benchmark::State& state) {
  const Rgb& clean = largeCoffee();
  if (clean.empty()) return state.SkipWithError("photo not available");
  Plane noisy = lumaOf(clean);
  addNoise(*noisy, 25, kNoiseSeed);
  NoiseEstimate est;
  measureSpeed(
      state, static_cast<long>(clean.width) * clean.height, [] {},
      [&] { NoiseEstbyMedf().estimate(noisy.get(), &est); });
  state.counters["sigma8"] = est.sigma * 255;
}
BENCHMARK(BM_NoiseEstimateSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- 3-D DCT denoiser building blocks ----

// Plane 0 of a noisy photo as signed 16-bit samples (0 .. 1 -> 0 .. 16384).
std::unique_ptr<GIMG<short>> plane16(const GIMG<float>& p) {
  auto out = std::make_unique<GIMG<short>>(p.width, p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) out->row(y)[x] = static_cast<short>(std::lround(p.row(y)[x] * 16384.0f));
  return out;
}

void BM_Dct3dPair(benchmark::State& state) {
  std::vector<float> stack(512);
  for (int i = 0; i < 512; ++i) stack[i] = static_cast<float>((i * 37) % 101) * 0.01f;
  for (auto _ : state) {
    vl::nDCT8x8x8(stack.data());
    vl::nIDCT8x8x8(stack.data());
    benchmark::DoNotOptimize(stack.data());
  }
}
BENCHMARK(BM_Dct3dPair)->Unit(benchmark::kNanosecond);

// One 128 x 128 tile of coffee.png at sigma 25, reference step 2, 2 trees, 24 checks:
// matched and filtered on the calling thread.
void BM_DctMatchAndFilterTile(benchmark::State& state) {
  if (photo("coffee.png").empty()) return state.SkipWithError("coffee.png not available");
  Plane tile = cropPlane(*lumaOf(photo("coffee.png")), 200, 150, 128, 128);
  addNoise(*tile, 25, kNoiseSeed);
  Plane work = clonePlane(*tile);
  float profile[64];
  std::fill_n(profile, 64, 2.7f);
  vl::MatchGrid grid;
  grid.setup(128, 128, 2);
  vl::ImBMAnn matcher(2, 24, 0.5f);
  vl::DCTBlockFilter filter;
  filter.setup(&grid, profile, 0.0f);
  for (auto _ : state) {
    for (int y = 0; y < 128; ++y) std::copy_n(tile->row(y), 128, work->row(y));
    matcher.proc(work.get(), &grid);
    filter.filter3DCTBlock(work.get(), &grid, 25.0f / 255.0f * 0.5f);
    benchmark::DoNotOptimize(work->row(64)[64]);
  }
}
BENCHMARK(BM_DctMatchAndFilterTile)->Unit(benchmark::kMillisecond);

// The single-scale walk of the enlarged coffee luma (16-bit) at sigma 25: every tile
// matched and filtered, tiles in parallel, saved in tile order.
void BM_DctPlaneWalkSpeed(benchmark::State& state) {
  if (largeCoffee().empty()) return state.SkipWithError("coffee.png not available");
  Plane luma = lumaOf(largeCoffee());
  addNoise(*luma, 25, kNoiseSeed);
  auto in = plane16(*luma);
  GIMG<short> out(in->width, in->height);
  float profile[64];
  std::fill_n(profile, 64, 2.7f);
  vl::DctTileSettings s;
  s.step = 2;
  s.checks = 24;
  s.profile = profile;
  const float sigma[1] = {25.0f / 255.0f * 0.5f};
  measureSpeed(
      state, static_cast<long>(in->width) * in->height, [] {},
      [&] {
        GIMG<short>* ins[1] = {in.get()};
        GIMG<short>* outs[1] = {&out};
        BlockProcPmPnT proc;
        proc.writeToEdges = true;
        proc.init(1, ins, 1, outs, 128, 128, 8, 2);
        vl::runDctTiles(proc, 0, 1, sigma, s, nullptr, 1, 0);
      });
}
BENCHMARK(BM_DctPlaneWalkSpeed)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- RGB non-local driver at factors 1 and 2, and the pyramid band denoiser ----

// Shrink by factor: the noise is measured on the luma (or the components' mean), which
// holds less of it than a colour channel.
float pyrShrink(int factor) { return factor == 1 ? 2.8f : 3.2f; }

void pyrDenoise(Rgb& rgb, int factor) {
  CNLDenoiserPyr d;
  d.setup(factor, 32, false);
  NoiseEstimate est;
  d.denoise(rgb.ptrs(), &est, pyrShrink(factor), 3.0f, 1.5f);
}

void BM_NLDenoiserPyrQuality(benchmark::State& state) {
  const Rgb& clean = photo(kPhotos[state.range(0)]);
  if (clean.empty()) return state.SkipWithError("photo not available");
  const int factor = static_cast<int>(state.range(2));
  measureQuality(state, clean, kSigmas[state.range(1)], [&](Rgb& noisy) { pyrDenoise(noisy, factor); });
  state.SetLabel(kPhotos[state.range(0)]);
}
BENCHMARK(BM_NLDenoiserPyrQuality)->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {1, 2}})->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NLDenoiserPyrSpeed(benchmark::State& state) {
  const Rgb& clean = largeCoffee();
  if (clean.empty()) return state.SkipWithError("photo not available");
  Rgb noisy = cloneRgb(clean), work;
  addNoise(noisy, 25, kNoiseSeed);
  const int factor = static_cast<int>(state.range(1));
  measureSpeed(
      state, static_cast<long>(clean.width) * clean.height, [&] { work = cloneRgb(noisy); },
      [&] { pyrDenoise(work, factor); });
}
BENCHMARK(BM_NLDenoiserPyrSpeed)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

std::unique_ptr<IMG3<float>> interleaved(const Rgb& rgb) {
  auto img = std::make_unique<IMG3<float>>(rgb.width, rgb.height);
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x)
      for (int c = 0; c < 3; ++c) img->row(y)[3 * x + c] = rgb.p[c]->row(y)[x];
  return img;
}

void BM_NLBandDenoiserSpeed(benchmark::State& state) {
  const Rgb& clean = largeCoffee();
  if (clean.empty()) return state.SkipWithError("photo not available");
  Rgb noisy = cloneRgb(clean);
  addNoise(noisy, 2, kNoiseSeed);
  std::unique_ptr<IMG3<float>> work;
  measureSpeed(
      state, static_cast<long>(clean.width) * clean.height, [&] { work = interleaved(noisy); },
      [&] { CNLBandDenoiser().run(work.get(), true); });
}
BENCHMARK(BM_NLBandDenoiserSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- dual-tree complex wavelet transform and its YCbCr denoiser ----

using vl::CDTDWT2d;
using vl::CDTDWT2dBand;
using vl::CDTDWT2dDnYCbCr;

// Bytes held by a transform's bands (input, subbands, shared work set).
double transformBytes(const CDTDWT2d& t) {
  double bytes = 0;
  auto count = [&bytes](const CDTDWT2dBand* b) {
    if (b) bytes += double(b->image->step) * (b->image->height + 1);
  };
  count(t.input.get());
  for (auto& l : t.subbands)
    for (auto& i : l)
      for (auto& j : i)
        for (auto& b : j) count(b.get());
  count(t.work.lo.get());
  count(t.work.hi.get());
  return bytes;
}

// Noise levels of the YCbCr denoiser for a noise sigma (8-bit units): 3 sigma, since the
// transform is unscaled (documented table: 10 -> 0.118, 25 -> 0.294, 50 -> 0.588).
float dtcwtNoise(int sigma) { return 3.0f * sigma / 255.0f; }

void ycbcrDenoise(Rgb& img, int sigma) {
  CDTDWT2dDnYCbCr d;
  d.init(img.width, img.height, 6);
  const float s = dtcwtNoise(sigma);
  d.denoise(*img.p[0], *img.p[1], *img.p[2], 0, s, 0.05f, s, s, s, 0.05f);
}

// Round trip of a 6-level transform of the enlarged coffee luma (s_per_MP per plane) and
// the transform's memory in bytes per pixel.
void BM_DtcwtRoundTripSpeed(benchmark::State& state) {
  if (largeCoffee().empty()) return state.SkipWithError("coffee.png not available");
  Plane luma = lumaOf(largeCoffee());
  CDTDWT2d t({luma->width, luma->height}, 6);
  measureSpeed(
      state, static_cast<long>(luma->width) * luma->height, [] {},
      [&] {
        CDTDWT2d::loadImage(*t.input, luma->roiOrigin, luma->step, luma->roiSize());
        t.forward();
        t.inverse(false);
        CDTDWT2d::storeImage(*t.input, luma->roiOrigin, luma->step, luma->roiSize());
      });
  state.counters["bytes_per_px"] = transformBytes(t) / (double(luma->width) * luma->height);
}
BENCHMARK(BM_DtcwtRoundTripSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Memory of one 6-level transform of a 24-megapixel plane (6000 x 4000).
void BM_DtcwtMemory24MP(benchmark::State& state) {
  for (auto _ : state) {
    CDTDWT2d t({6000, 4000}, 6);
    Plane p = newPlane(6000, 4000, 0.5f);
    CDTDWT2d::loadImage(*t.input, p->roiOrigin, p->step, p->roiSize());
    t.forward();  // makes the shared work set
    const double bytes = transformBytes(t);
    state.counters["MB"] = bytes / 1e6;
    state.counters["bytes_per_px"] = bytes / 24e6;
  }
}
BENCHMARK(BM_DtcwtMemory24MP)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DtcwtYCbCrQuality(benchmark::State& state) {
  const Rgb& rgb = photo(kPhotos[state.range(0)]);
  if (rgb.empty()) return state.SkipWithError("photo not available");
  Rgb ycc = cloneRgb(rgb);
  toYCbCr(ycc);
  const int sigma = kSigmas[state.range(1)];
  measureQuality(state, ycc, sigma, [sigma](Rgb& img) { ycbcrDenoise(img, sigma); }, photoNoiseYCbCr);
  state.SetLabel(std::string(kPhotos[state.range(0)]) + " sigma " + std::to_string(sigma));
}
BENCHMARK(BM_DtcwtYCbCrQuality)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DtcwtYCbCrSpeed(benchmark::State& state) {
  if (largeCoffee().empty()) return state.SkipWithError("coffee.png not available");
  Rgb ycc = cloneRgb(largeCoffee());
  toYCbCr(ycc);
  addNoise(ycc, 25, kNoiseSeed);
  Rgb work;
  measureSpeed(
      state, static_cast<long>(ycc.width) * ycc.height, [&] { work = cloneRgb(ycc); },
      [&] { ycbcrDenoise(work, 25); });
}
BENCHMARK(BM_DtcwtYCbCrSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- denoise pipeline over YCbCr planes (settings in tests/support/dn_pipeline_settings.h) ----

// The planes of `rgb` as YCbCr (luma 0 .. 1, chroma centred on 0) denoised by a pipeline
// set up for their measured noise, and back to RGB.
void pipelineDenoise(Rgb& rgb, const dnsettings::PipelineSettings& s) {
  colorTwistRgbToYuv(rgb.ptrs(), true);
  CDnPipeline p;
  DnNoiseProfile prof;
  CDnPipeline::getNoiseProfile(rgb.p[0].get(), &prof);
  p.setParams(prof, dnsettings::kAltTable, dnsettings::kWienerPass);
  p.proc(rgb.ptrs(), s.gainFloor, s.strength, s.lumaFactor, s.rampSpan, s.localNoiseScale, s.chromaMatchWeight,
         s.sharpen, s.lumaSmoothing, s.chromaSmoothing);
  colorTwistYuvToRgb(rgb.ptrs(), true);
}

void BM_DnPipelineQuality(benchmark::State& state) {
  const Rgb& clean = photo(kPhotos[state.range(0)]);
  if (clean.empty()) return state.SkipWithError("photo not available");
  const auto& s = dnsettings::kPipeline[state.range(1)];
  measureQuality(state, clean, s.sigma, [&](Rgb& noisy) { pipelineDenoise(noisy, s); });
  state.counters["target"] = dnsettings::kPipelineTargets[state.range(1)];
  state.SetLabel(kPhotos[state.range(0)]);
}
BENCHMARK(BM_DnPipelineQuality)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Iterations(1)->Unit(benchmark::kMillisecond);

// proc alone (profile and set-up done once, as a client running several images of one
// noise would), sigma 25, Wiener pass on.
void BM_DnPipelineSpeed(benchmark::State& state) {
  const Rgb& clean = largeCoffee();
  if (clean.empty()) return state.SkipWithError("photo not available");
  Rgb noisy = cloneRgb(clean), work;
  addNoise(noisy, 25, kNoiseSeed);
  colorTwistRgbToYuv(noisy.ptrs(), true);
  CDnPipeline p;
  DnNoiseProfile prof;
  CDnPipeline::getNoiseProfile(noisy.p[0].get(), &prof);
  p.setParams(prof, dnsettings::kAltTable, dnsettings::kWienerPass);
  const auto& s = dnsettings::kPipeline[1];
  measureSpeed(
      state, static_cast<long>(clean.width) * clean.height, [&] { work = cloneRgb(noisy); },
      [&] {
        p.proc(work.ptrs(), s.gainFloor, s.strength, s.lumaFactor, s.rampSpan, s.localNoiseScale,
               s.chromaMatchWeight, s.sharpen, s.lumaSmoothing, s.chromaSmoothing);
      });
  state.counters["search"] = p.searchSize;
}
BENCHMARK(BM_DnPipelineSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- denoise pipeline with dual-tree chroma: proc at its settings, procNL at the
// pipeline's (match spread 0) ----

void dualTreeDenoise(Rgb& rgb, int row, bool nonLocalRoad) {
  colorTwistRgbToYuv(rgb.ptrs(), true);
  CDnPipelineDTCWT p;
  DnNoiseProfile prof;
  CDnPipeline::getNoiseProfile(rgb.p[0].get(), &prof);
  p.setParams(prof, dnsettings::kAltTable, dnsettings::kWienerPass);
  if (nonLocalRoad) {
    const auto& s = dnsettings::kPipeline[row];
    p.procNL(rgb.ptrs(), s.gainFloor, s.strength, 0.0f, s.rampSpan, s.localNoiseScale, s.chromaMatchWeight, s.sharpen,
             1.0f, s.lumaSmoothing, s.chromaSmoothing);
  } else {
    const auto& s = dnsettings::kDualTree[row];
    p.proc(rgb.ptrs(), s.gainFloor, s.strength, s.matchSpread, s.rampSpan, s.localNoiseScale, s.sharpen,
           s.lumaSmoothing, s.lumaGuideNoise, s.chromaKeep1, s.chromaKeep2, s.chromaSmoothing);
  }
  colorTwistYuvToRgb(rgb.ptrs(), true);
}

// range(2): 0 proc, 1 procNL.
void BM_DnPipelineDTCWTQuality(benchmark::State& state) {
  const Rgb& clean = photo(kPhotos[state.range(0)]);
  if (clean.empty()) return state.SkipWithError("photo not available");
  const int row = static_cast<int>(state.range(1));
  measureQuality(state, clean, dnsettings::kDualTree[row].sigma,
                 [&](Rgb& noisy) { dualTreeDenoise(noisy, row, state.range(2) != 0); });
  state.counters["target"] = dnsettings::kPipelineTargets[row];
  state.SetLabel(std::string(kPhotos[state.range(0)]) + (state.range(2) ? " procNL" : " proc"));
}
BENCHMARK(BM_DnPipelineDTCWTQuality)->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);

// proc alone after one set-up, sigma 25 (the wavelet transforms persist between runs).
void BM_DnPipelineDTCWTSpeed(benchmark::State& state) {
  const Rgb& clean = largeCoffee();
  if (clean.empty()) return state.SkipWithError("photo not available");
  Rgb noisy = cloneRgb(clean), work;
  addNoise(noisy, 25, kNoiseSeed);
  colorTwistRgbToYuv(noisy.ptrs(), true);
  CDnPipelineDTCWT p;
  DnNoiseProfile prof;
  CDnPipeline::getNoiseProfile(noisy.p[0].get(), &prof);
  p.setParams(prof, dnsettings::kAltTable, dnsettings::kWienerPass);
  const auto& s = dnsettings::kDualTree[1];
  measureSpeed(
      state, static_cast<long>(clean.width) * clean.height, [&] { work = cloneRgb(noisy); },
      [&] {
        p.proc(work.ptrs(), s.gainFloor, s.strength, s.matchSpread, s.rampSpan, s.localNoiseScale, s.sharpen,
               s.lumaSmoothing, s.lumaGuideNoise, s.chromaKeep1, s.chromaKeep2, s.chromaSmoothing);
      });
  state.counters["search"] = p.searchSize;
}
BENCHMARK(BM_DnPipelineDTCWTSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- noise-normalising conversions: 8-bit host RGB to stabilised planes and back ----

void BM_NoiseNormalizeSpeed(benchmark::State& state) {
  const Rgb& clean = largeCoffee();
  if (clean.empty()) return state.SkipWithError("photo not available");
  const int w = clean.width, h = clean.height;
  std::vector<unsigned char> host(static_cast<std::size_t>(w) * h * 3), out(host.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        host[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
            static_cast<unsigned char>(std::lround(clean.p[c]->row(y)[x] * 255.0f));
  std::vector<uint16_t> fwd(NoiseNormalize::kSize), inv(NoiseNormalize::kSize);
  NoiseNormalize set;
  set.forward = fwd.data();
  set.inverse = inv.data();
  set.setup(0.01f, 0.02f, 0.03f, 1.0f);
  const NoiseNormalize* pair[2] = {nullptr, &set};
  std::unique_ptr<GIMG<short>> planes[3];
  GIMG<short>* ptr[3];
  for (int c = 0; c < 3; ++c) {
    planes[c] = std::make_unique<GIMG<short>>(w, h);
    ptr[c] = planes[c].get();
  }
  const int which = static_cast<int>(state.range(1));
  auto run = [&] {
    switch (which) {
      case 0: vlRGBToYUV(host.data(), w * 3, w, h, ptr, pair); break;
      case 1: vlYUVToRGB(ptr, out.data(), w * 3, w, h, pair); break;
      case 2: vlPSRGBToGDbDr(false, host.data(), w * 3, w, h, ptr, &set); break;
      default: vlGDbDrToPSRGB(ptr, false, out.data(), w * 3, w, h, 1.0f, &set, nullptr); break;
    }
  };
  if (which == 1) vlRGBToYUV(host.data(), w * 3, w, h, ptr, pair);
  if (which == 3) vlPSRGBToGDbDr(false, host.data(), w * 3, w, h, ptr, &set);
  measureSpeed(state, static_cast<long>(w) * h, [] {}, run);
  static const char* const names[] = {"RGBToYUV", "YUVToRGB", "RGBToGDbDr", "GDbDrToRGB"};
  state.SetLabel(std::string(state.range(0) ? "loaded " : "quiet ") + names[which]);
}
BENCHMARK(BM_NoiseNormalizeSpeed)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the multi-level 3-D DCT run on colour photos ----

// RGB planes (0 .. 1) denoised by the 3-D DCT run through the engine's 16-bit Y, U, V
// planes (8-bit samples, vlRGBToYUV), with the strengths table of dct_colour_run.h.
void dct3dDenoise(Rgb& rgb, int sigma, bool fast) { rgb = dctcolour::denoise(rgb, sigma, fast); }

void BM_Dct3dColourQuality(benchmark::State& state) {
  const Rgb& clean = photo(kPhotos[state.range(0)]);
  if (clean.empty()) return state.SkipWithError("photo not available");
  const int sigma = kSigmas[state.range(1)];
  measureQuality(state, clean, sigma, [sigma](Rgb& noisy) { dct3dDenoise(noisy, sigma, false); });
  state.SetLabel(kPhotos[state.range(0)]);
}
BENCHMARK(BM_Dct3dColourQuality)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Iterations(1)->Unit(benchmark::kMillisecond);

// The 3-D DCT run against the pyramid non-local denoiser (factor 1) on the same noisy
// photo at sigma 25: dB the first gains above the second.
void BM_Dct3dAboveNLPyr(benchmark::State& state) {
  const Rgb& clean = photo(kPhotos[state.range(0)]);
  if (clean.empty()) return state.SkipWithError("photo not available");
  double dct = 0, nl = 0;
  for (auto _ : state) {
    Rgb noisy = cloneRgb(clean);
    photoNoise(noisy, 25);
    Rgb a = cloneRgb(noisy), b = cloneRgb(noisy);
    dct3dDenoise(a, 25, false);
    pyrDenoise(b, 1);
    dct = psnr(a, clean);
    nl = psnr(b, clean);
  }
  state.counters["psnr_dct3d"] = dct;
  state.counters["psnr_nlpyr"] = nl;
  state.counters["above"] = dct - nl;
  state.SetLabel(kPhotos[state.range(0)]);
}
BENCHMARK(BM_Dct3dAboveNLPyr)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Full colour run on coffee x3 (range(0): loaded, range(1): fast settings): the planes'
// decomposition and the run, not the conversions to and from RGB.
void BM_Dct3dColourSpeed(benchmark::State& state) {
  if (largeCoffee().empty()) return state.SkipWithError("coffee.png not available");
  Rgb noisy = cloneRgb(largeCoffee());
  addNoise(noisy, 25, kNoiseSeed);
  dctcolour::Planes planes;
  const bool fast = state.range(1) != 0;
  measureSpeed(
      state, static_cast<long>(noisy.width) * noisy.height, [&] { planes = dctcolour::toPlanes(noisy); },
      [&] {
        vl::Denoise3DCT d;
        for (auto& p : planes) d.addPlane(p.get());
        dctcolour::setFor(d, 25, fast);
        d.denoise();
      });
  state.SetLabel(std::string(state.range(0) ? "loaded" : "quiet") + (fast ? " fast" : " normal"));
}
BENCHMARK(BM_Dct3dColourSpeed)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
