// Where the plug-in finds the editing application: $VL_APP_PATH when set and not empty,
// else the one installed with the plug-in (../../bin/ of its folder, or ../app/ in a build
// tree).
#pragma once

const char* vlApplicationPath();
