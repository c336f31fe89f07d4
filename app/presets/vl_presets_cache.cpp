/*
 * Hashes hold the latest parameters per PUID while parallel vectors hold the PUIDs in order, so
 * recording one again replaces its values without moving it.
 */
#include "vl_presets_cache.h"

VLPresetsCache* VLPresetsCache::mInstance = nullptr;

VLPresetsCache* VLPresetsCache::instance() {
  if (!mInstance) mInstance = new VLPresetsCache();
  return mInstance;
}

void VLPresetsCache::insertApplied(int puid, const piParam& params) {
  if (!m_appliedParams.contains(puid)) m_appliedOrder.append(puid);
  m_appliedParams.insert(puid, params);
}

void VLPresetsCache::insertSnapshot(int puid, const piParam& params) {
  if (!m_snapshotParams.contains(puid)) m_snapshotOrder.append(puid);
  m_snapshotParams.insert(puid, params);
}

void VLPresetsCache::removeSnapshot(int puid) {
  // An unknown PUID leaves both containers untouched.
  if (m_snapshotParams.remove(puid) > 0) m_snapshotOrder.removeOne(puid);
}
