// What sorbelhost --version prints: the host's version, and those of the plug-in and the
// engine installed with it.
#pragma once

#include <string>

// Three lines: "sorbelhost 3.1.0", "plug-in sorbelfilter.so 3.1.0", "engine libvlisorbel30
// 3.1.0"; a plug-in or engine that cannot be found or read is named with the reason.
std::string versionText(const std::string& pluginPath);

// The engine the host's editor loads: $VL_ENGINE_LIB when set and not empty, else the one
// installed with this program (../lib/ of its folder, or ../engine/ in a build tree).
std::string defaultEnginePath();

// The version in a versioned library's file name ("libvlisorbel30.so.3.1.0" -> "3.1.0")
// after symbolic links; empty when the name carries none.
std::string libraryFileVersion(const std::string& path);
