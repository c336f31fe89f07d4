// The plug-in's entry and its two handles: the nine parameters (kept by the host with the
// filter) and a small data block (kept in the host's data slot).
#pragma once

#include "plugin_globals.h"

// The entry the host calls once per step of a filter run (selectors 0 to 5).
VL_PLUGIN_EXPORT void PluginMain(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result);
// The plug-in's version, "3.1.0".
VL_PLUGIN_EXPORT const char* PluginVersion();
// Called by a host before it unloads the plug-in: reaps the editor of the last run if it
// is still ending (with the usual bounded wait).
VL_PLUGIN_EXPORT void PluginUnload();

// Allocate the 72-byte parameter handle into the record / the 4-byte data handle into
// the data slot; -108 in the result when the host has no memory.
void CreateParametersHandle();
void CreateDataHandle();
// Write the defaults (0, 8, 0.5, 1, 1.5, 0, 0, 1, 2) and the data's 0 (handles locked).
void InitParameters();
void InitData();

// Locks both handles into gParams and gData: -30100 when one is missing (or too small to
// hold its record), -108 when the host cannot lock one. Returns whether both are locked.
bool LockHandles();
// Unlocks the data handle and then the parameter handle, each when it exists.
void UnlockHandles();

// Creates whichever handle is missing and, when that worked, locks both and writes the
// defaults; otherwise just locks them. Shared by Parameters and Prepare.
void DoParameters();
