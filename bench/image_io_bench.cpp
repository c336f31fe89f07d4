// The image module on a 24-megapixel photograph (coffee.png of the photo cache enlarged
// to 6000 x 4000): save and load per format (TIFF deflated, as by default, and not
// compressed), 8 and 16 bits, quiet and with 2 and 8 busy threads. Reports the file size
// as a counter.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "busy_threads.h"
#include "host/host_document.h"
#include "photo_dir.h"
#include "vlimageio.h"

namespace {

// The 24-megapixel image at 8 or 16 bits, in the host's layout (16-bit samples 0..32768).
const HostDocument* photo(int bits) {
  // Keeps one document per depth for the whole process, so the load and enlargement are paid once.
  // Map nodes do not move, so a pointer returned for 8 bits stays valid after the 16-bit entry is
  // added. A failed load is not kept and is tried again on the next call.
  static std::map<int, HostDocument> docs;
  auto it = docs.find(bits);
  if (it != docs.end()) return &it->second;
  HostDocument doc;
  std::string error;
  if (!loadDocument(photoDir() + "/coffee.png", &doc, &error)) return nullptr;
  // Enlarging runs at the depth the photo was loaded in; only the result is converted.
  resampleDocument(&doc, 10.0);
  convertDepth(&doc, bits);
  return &docs.emplace(bits, std::move(doc)).first->second;
}

const char* extension(int format) { return format == VL_IMAGE_PNG ? "png" : format == VL_IMAGE_JPEG ? "jpg" : "tif"; }

// The process id keeps concurrent runs apart. The TIFF compression is not in the name, so both
// TIFF cases of a depth use the same path, one after the other.
std::string benchFile(int format, int bits) {
  return "/tmp/vl_image_io_bench_" + std::to_string(getpid()) + "_" + std::to_string(bits) + "." + extension(format);
}

// The record borrows the document's pixels, so the document must outlive it. Only the pointer
// matching the depth is set; the other stays null.
ImageFileRecord recordOf(const HostDocument& doc) {
  ImageFileRecord rec{};
  (doc.depth == 8 ? rec.pixels8 : rec.pixels16) = const_cast<unsigned char*>(doc.pixels.data());
  rec.rowBytes = int32_t(doc.rowBytes());
  rec.width = doc.width;
  rec.height = doc.height;
  rec.bitsPerChannel = doc.depth;
  return rec;
}

// Must run before the file is unlinked, as the size comes from the file on disk; without a file
// the MB counter is left out. Labels read like "tif none 16-bit busy:2" or "png 8-bit busy:0".
void setLabel(benchmark::State& state, int format, int bits, int busy, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) state.counters["MB"] = double(st.st_size) / 1e6;
  const bool plain = format == VL_IMAGE_TIFF && state.range(3) == VL_TIFF_NONE;
  state.SetLabel(std::string(extension(format)) + (plain ? " none " : " ") + std::to_string(bits) +
                 "-bit busy:" + std::to_string(busy));
}

// The save options of a case: the TIFF compression of its fourth argument.
ImageSaveOptions optionsOf(const benchmark::State& state) {
  ImageSaveOptions o{};
  o.tiffCompression = int32_t(state.range(3));
  return o;
}

// Args: format (1 PNG, 2 JPEG, 3 TIFF), bits, busy threads, TIFF compression.
void BM_Save(benchmark::State& state) {
  const int format = int(state.range(0)), bits = int(state.range(1)), busy = int(state.range(2));
  const HostDocument* doc = photo(bits);
  if (!doc) {
    state.SkipWithError("no coffee.png in the photo cache");
    return;
  }
  const ImageFileRecord rec = recordOf(*doc);
  const ImageSaveOptions options = optionsOf(state);
  const std::string path = benchFile(format, bits);
  // Started after the photo is ready, so the extra load does not slow the preparation.
  BusyThreads load(busy);
  for (auto _ : state) {
    if (vlImageSaveWithOptions(path.c_str(), &rec, nullptr, &options, 0) != VL_IMAGEIO_OK) {
      state.SkipWithError("save failed");
      break;
    }
  }
  setLabel(state, format, bits, busy, path);
  ::unlink(path.c_str());
  // Counts uncompressed pixel bytes, not file bytes, so rates compare across formats: 6000 x 4000
  // x 3 is 72 MB a pass at 8 bits and twice that at 16.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc->pixels.size()));
}

void BM_Load(benchmark::State& state) {
  const int format = int(state.range(0)), bits = int(state.range(1)), busy = int(state.range(2));
  const HostDocument* doc = photo(bits);
  if (!doc) {
    state.SkipWithError("no coffee.png in the photo cache");
    return;
  }
  const std::string path = benchFile(format, bits);
  const ImageFileRecord out = recordOf(*doc);
  const ImageSaveOptions options = optionsOf(state);
  // Writes its own file, untimed, because BM_Save deletes the one it made.
  if (vlImageSaveWithOptions(path.c_str(), &out, nullptr, &options, 0) != VL_IMAGEIO_OK) {
    state.SkipWithError("save failed");
    return;
  }
  BusyThreads load(busy);
  for (auto _ : state) {
    ImageFileRecord rec{};
    if (vlImageLoad(path.c_str(), &rec, nullptr, 0) != VL_IMAGEIO_OK) {
      state.SkipWithError("load failed");
      break;
    }
    // Inside the timed loop, so giving the pixels back counts as part of a load.
    vlImageRelease(&rec);
  }
  setLabel(state, format, bits, busy, path);
  ::unlink(path.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc->pixels.size()));
}

// Each busy count gives two PNG, two JPEG and four TIFF cases, so 24 in all for each benchmark.
void formats(benchmark::internal::Benchmark* b) {
  for (int busy : {0, 2, 8})
    for (int format : {VL_IMAGE_PNG, VL_IMAGE_JPEG, VL_IMAGE_TIFF})
      for (int bits : {8, 16}) {
        b->Args({format, bits, busy, VL_TIFF_DEFLATE});
        if (format == VL_IMAGE_TIFF) b->Args({format, bits, busy, VL_TIFF_NONE});
      }
}

}  // namespace

// Real time is used because CPU time would by default cover only the main thread and miss work
// done on others. The count is fixed at two passes, which bounds the run over all the cases.
BENCHMARK(BM_Save)->Apply(formats)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Load)->Apply(formats)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
