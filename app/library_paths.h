// Absolute paths of the libraries the application loads at run time. Each is taken from
// its environment variable when that is set and not empty (VL_ENGINE_LIB, VL_IMAGEIO_LIB),
// else from the installed tree beside the program (the engine in ../lib/, the image
// module in ../lib/vlisorbel/), else from the build tree around the program's folder.
#pragma once

#include <QString>

QString engineLibraryPath();
QString imageIoLibraryPath();
