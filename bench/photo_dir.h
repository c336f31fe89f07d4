// The folder of the cached test photographs: $VL_PHOTO_DIR, else the user's cache.
#pragma once

#include <cstdlib>
#include <string>

inline std::string photoDir() {
  if (const char* dir = std::getenv("VL_PHOTO_DIR")) return dir;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && *cache) return std::string(cache) + "/vlisorbel/photos";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.cache/vlisorbel/photos";
}
