// Opens the engine's shared library for tests of its C interface.
#pragma once
#include <dlfcn.h>

#include <cstdlib>
#include <string>

inline void* openEngineLibrary() {
  const char* path = std::getenv("VL_ENGINE_LIB");
  return dlopen(path ? path : "libvlisorbel30.so", RTLD_NOW | RTLD_LOCAL);
}
