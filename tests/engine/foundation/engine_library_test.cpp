// The shared library as a caller sees it: it loads, exports exactly the C interface that
// its public header declares, and sets flush-to-zero and denormals-are-zero on the
// thread that loads it.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_wait.h"
#include "engine_lib.h"

namespace {

constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;

// The functions of the engine's C interface.
const char* const kInterface[] = {"vlSorbelRGB2",       "PSImage2QImage",       "PSImageICC2QImage",
                                  "vlPreviewAutoLevel", "vlRGB2YCbCrAutoLevel", "psC1U8toU15",
                                  "psC1U15toU8",        "vlSetupLib",           "setDebugTrace"};

// The header's text without its comments.
std::string headerCode() {
  std::ifstream in(VL_PUBLIC_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::string code;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "/*") == 0) {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? s.size() : end + 2;
      code += ' ';
    } else if (s.compare(i, 2, "//") == 0) {
      i = s.find('\n', i);
      if (i == std::string::npos) i = s.size();
    } else {
      code += s[i++];
    }
  }
  return code;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Functions of the interface that the public header declares: the name as a whole word
// followed by '('.
std::set<std::string> declaredInHeader() {
  const std::string code = headerCode();
  std::set<std::string> names;
  for (const std::string name : kInterface)
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
      size_t next = at + name.size();
      while (next < code.size() && std::isspace(static_cast<unsigned char>(code[next]))) ++next;
      if ((at == 0 || !isWordChar(code[at - 1])) && next < code.size() && code[next] == '(') names.insert(name);
    }
  return names;
}

// Defined dynamic symbols of the library, from nm.
std::set<std::string> exportedSymbols() {
  std::set<std::string> names;
  const std::string cmd = "nm -D --defined-only '" + engineLibraryPath() + "'";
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

extern "C" char** environ;

// A fresh thread with flush-to-zero and denormals-are-zero off loads the library and
// finds both on afterwards; a float that would be denormal then flushes to zero. The
// set-up runs only at the library's first load, so the check runs in a fresh process
// whatever this one has loaded before.
TEST(EngineLibrary, LoadingThreadGetsFlushToZeroAndDenormalsAreZero) {
  if (!std::getenv("VL_FRESH_PROCESS")) {
    std::string filter = "--gtest_filter=EngineLibrary.LoadingThreadGetsFlushToZeroAndDenormalsAreZero";
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, filter.data(), nullptr};
    std::vector<char*> env;
    std::string fresh = "VL_FRESH_PROCESS=1";
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(fresh.data());
    env.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, exe, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_TRUE(vltest::waitChild(child, &status, "the check in a fresh process"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the check failed in a fresh process";
    return;
  }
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
