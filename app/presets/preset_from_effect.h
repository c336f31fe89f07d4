// The PresetItem of a database record: the one the presets cache keeps for its PUID
// (made and handed to the cache the first time), filled from the record.
#pragma once

#include "effectsdb/vldb_records.h"

class PresetItem;
class PresetsHost;

// index: the preset's place in the view being built.
PresetItem* presetItemForEffect(const VLDBModuleEffect& e, int index, PresetsHost* window);
