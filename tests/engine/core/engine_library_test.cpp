// The shared library as a caller sees it: it loads, exports exactly the C interface that
// its public header declares, and sets flush-to-zero and denormals-are-zero on the
// thread that loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "engine_lib.h"

namespace {

constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;

// The functions of the engine's C interface.
const char* const kInterface[] = {"vlSorbelRGB2",       "PSImage2QImage",       "PSImageICC2QImage",
                                  "vlPreviewAutoLevel", "vlRGB2YCbCrAutoLevel", "psC1U8toU15",
                                  "psC1U15toU8",        "vlSetupLib",           "setDebugTrace"};

std::string libraryPath() {
  const char* p = std::getenv("VL_ENGINE_LIB");
  return p ? p : "libvlisorbel30.so";
}

// Functions the public header declares (comments stripped).
std::set<std::string> declaredInHeader() {
  std::ifstream in(VL_PUBLIC_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  const std::string code = std::regex_replace(text.str(), std::regex(R"(/\*[\s\S]*?\*/|//[^\n]*)"), " ");
  std::set<std::string> names;
  for (const char* name : kInterface)
    if (std::regex_search(code, std::regex(std::string(R"(\b)") + name + R"(\s*\()"))) names.insert(name);
  return names;
}

// Defined dynamic symbols of the library, from nm.
std::set<std::string> exportedSymbols() {
  std::set<std::string> names;
  const std::string cmd = "nm -D --defined-only '" + libraryPath() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  pclose(p);
  return names;
}

TEST(EngineLibrary, ExportsExactlyTheDeclaredInterface) {
  const std::set<std::string> declared = declaredInHeader();
  for (const char* name : {"vlSetupLib", "setDebugTrace", "psC1U8toU15", "psC1U15toU8"})
    EXPECT_TRUE(declared.count(name)) << name << " missing from the public header";

  EXPECT_EQ(exportedSymbols(), declared);

  void* lib = openEngineLibrary();
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const std::string& name : declared) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;

  using Setup = int (*)(int);
  auto setup = reinterpret_cast<Setup>(dlsym(lib, "vlSetupLib"));
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup(3), 0);
  dlclose(lib);
}

// A fresh thread with flush-to-zero and denormals-are-zero off loads the library and
// finds both on afterwards; a float that would be denormal then flushes to zero.
TEST(EngineLibrary, LoadingThreadGetsFlushToZeroAndDenormalsAreZero) {
  unsigned before = 0, after = 0;
  bool loaded = false;
  volatile float tiny = 1e-38f;
  float product = 1;
  std::thread loader([&] {
    _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
    before = _mm_getcsr();
    void* lib = openEngineLibrary();
    loaded = lib != nullptr;
    after = _mm_getcsr();
    product = tiny * 0.01f;
    if (lib) dlclose(lib);
  });
  loader.join();
  ASSERT_TRUE(loaded) << dlerror();
  EXPECT_EQ(before & (kFlushToZero | kDenormalsAreZero), 0u);
  EXPECT_EQ(after & kFlushToZero, kFlushToZero);
  EXPECT_EQ(after & kDenormalsAreZero, kDenormalsAreZero);
  EXPECT_EQ(product, 0.0f);
}

}  // namespace
