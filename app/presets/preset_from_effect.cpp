/*
 * Fills the cached PresetItem of an effect record, overwriting the listed fields on every call, so
 * holders of the same pointer see the new values. The cache keeps the item, and callers must not
 * delete it.
 */
#include "preset_from_effect.h"

#include "preset_item.h"
#include "vl_presets_cache.h"

PresetItem* presetItemForEffect(const VLDBModuleEffect& e, int index, PresetsHost* window) {
  VLPresetsCache* cache = VLPresetsCache::instance();
  PresetItem* item = cache->getPresetItem(e.effectID);
  if (!item) {
    item = new PresetItem();  // kept by the cache for the run
    cache->insertPreset(e.effectID, item);
  }
  item->mainWindow = window;
  item->viewIndex = index;
  item->name = item->displayName = e.name;
  item->modifiable = true;
  item->myRating = item->sharedRating = int(e.avgrating);
  item->xml = e.xml;
  item->colorWeights = e.colorWeights;
  item->category = QStringLiteral("MyVarnel");
  // The same id the item is cached under; setThumbnail() files the preview by it.
  item->puid = e.effectID;
  item->colorModel = e.colorModel;
  item->workflow = e.forAppName;
  item->locale = e.locale;
  item->collection = e.genre;
  item->setParams(e.params);
  item->filePath = e.fileName;
  item->description = e.description;
  item->goodFor = e.keywords;
  item->author = e.creatorName;
  return item;
}
