// Where the plug-in finds the editing application: the application's installed path in
// this build, or $VL_APP_PATH when set and not empty.
#pragma once

const char* vlApplicationPath();
