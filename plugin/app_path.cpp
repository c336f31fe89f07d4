// The editing application's path.
#include "app_path.h"

#include <cstdlib>

#ifndef VL_APP_INSTALL_PATH
#error "VL_APP_INSTALL_PATH must name the application's installed path"
#endif

const char* vlApplicationPath() {
  const char* path = std::getenv("VL_APP_PATH");
  return path && *path ? path : VL_APP_INSTALL_PATH;
}
