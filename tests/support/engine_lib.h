// Opens the engine's shared library for tests of its C interface: the one $VL_ENGINE_LIB
// names when that is set and not empty, else the one this build made (VL_ENGINE_BUILD_PATH),
// so a test program runs on its own as well as under ctest.
#pragma once
#include <dlfcn.h>

#include <cstdlib>
#include <string>

inline std::string engineLibraryPath() {
  const char* path = std::getenv("VL_ENGINE_LIB");
  return path && *path ? path : VL_ENGINE_BUILD_PATH;
}

inline void* openEngineLibrary() { return dlopen(engineLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL); }
