// The host's documents on a 24-megapixel 16-bit photograph (coffee.png of the photo cache
// enlarged to 6000 x 4000), TIFF (deflated and not compressed) and PNG: loadDocument and
// saveDocument against the image module's own load and save of the same file, so that
// what the document adds (its copies and sample conversions) shows as the difference.
// The saved document is a loaded one whose every other row was changed, so that the save
// merges the file's samples with the document's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "host/host_document.h"
#include "photo_dir.h"
#include "vlimageio.h"

namespace {

// Args: format (1 PNG, 3 TIFF), TIFF compression, 1 through the document or 0 the module alone.
std::string fileOf(const benchmark::State& state) {
  const bool png = state.range(0) == VL_IMAGE_PNG;
  return "/tmp/vl_host_document_bench_" + std::to_string(getpid()) + (png ? ".png" : "_" + std::to_string(state.range(1)) + ".tif");
}

// The photograph saved in the case's format, loaded back as a document (null when
// the photo is missing). Files are made once a process and removed at its end.
struct Fixture {
  std::string path;
  HostDocument doc;
};
const Fixture* fixture(const benchmark::State& state) {
  static std::map<std::string, Fixture> made;
  static struct Cleanup {
    ~Cleanup() {
      for (auto& m : made) ::unlink(m.first.c_str());
    }
  } cleanup;
  const std::string path = fileOf(state);
  auto it = made.find(path);
  if (it != made.end()) return &it->second;
  HostDocument photo;
  std::string error;
  if (!loadDocument(photoDir() + "/coffee.png", &photo, &error)) return nullptr;
  resampleDocument(&photo, 10.0);
  convertDepth(&photo, 16);
  ImageSaveOptions options{};
  options.tiffCompression = int32_t(state.range(1));
  Fixture f{path, HostDocument()};
  if (!saveDocument(path, photo, &error, &options) || !loadDocument(path, &f.doc, &error)) return nullptr;
  uint16_t* s = reinterpret_cast<uint16_t*>(f.doc.pixels.data());
  for (int64_t y = 0; y < f.doc.height; y += 2)
    for (int64_t i = 0; i < int64_t(f.doc.width) * 3; ++i) {
      uint16_t& v = s[y * f.doc.width * 3 + i];
      v = uint16_t(std::min(32768, v + 1));
    }
  return &made.emplace(path, std::move(f)).first->second;
}

void label(benchmark::State& state) {
  const bool png = state.range(0) == VL_IMAGE_PNG;
  state.SetLabel(std::string(png ? "png" : state.range(1) == VL_TIFF_NONE ? "tif none" : "tif") +
                 (state.range(2) ? " document" : " module"));
}

void BM_DocumentLoad(benchmark::State& state) {
  const Fixture* f = fixture(state);
  if (!f) {
    state.SkipWithError("no coffee.png in the photo cache");
    return;
  }
  for (auto _ : state) {
    bool ok;
    if (state.range(2)) {
      HostDocument doc;
      std::string error;
      ok = loadDocument(f->path, &doc, &error);
    } else {
      ImageFileRecord rec{};
      ok = vlImageLoad(f->path.c_str(), &rec, nullptr, VL_IMAGEIO_FILE_SAMPLES) == VL_IMAGEIO_OK;
      vlImageRelease(&rec);
    }
    if (!ok) {
      state.SkipWithError("load failed");
      break;
    }
  }
  label(state);
}

void BM_DocumentSave(benchmark::State& state) {
  const Fixture* f = fixture(state);
  if (!f) {
    state.SkipWithError("no coffee.png in the photo cache");
    return;
  }
  const std::string out = f->path + (state.range(0) == VL_IMAGE_PNG ? ".out.png" : ".out.tif");
  ImageSaveOptions options{};
  options.tiffCompression = int32_t(state.range(1));
  ImageFileRecord rec{};
  rec.pixels16 = const_cast<unsigned char*>(f->doc.pixels.data());
  rec.rowBytes = int32_t(f->doc.rowBytes());
  rec.width = f->doc.width;
  rec.height = f->doc.height;
  rec.bitsPerChannel = 16;
  for (auto _ : state) {
    std::string error;
    const bool ok = state.range(2) ? saveDocument(out, f->doc, &error, &options)
                                   : vlImageSaveWithOptions(out.c_str(), &rec, nullptr, &options, 0) == VL_IMAGEIO_OK;
    if (!ok) {
      state.SkipWithError("save failed");
      break;
    }
  }
  ::unlink(out.c_str());
  label(state);
}

void cases(benchmark::internal::Benchmark* b) {
  for (int through : {0, 1}) {
    b->Args({VL_IMAGE_TIFF, VL_TIFF_DEFLATE, through});
    b->Args({VL_IMAGE_TIFF, VL_TIFF_NONE, through});
    b->Args({VL_IMAGE_PNG, 0, through});
  }
}

}  // namespace

BENCHMARK(BM_DocumentLoad)->Apply(cases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DocumentSave)->Apply(cases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
