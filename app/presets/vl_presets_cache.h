// The process-wide record of presets applied and snapshots taken (with their parameters)
// and of the one PresetItem used per PUID in views built from the database. Made on first
// use, never destroyed; GUI thread only. Key lists keep the order of first insertion.
#pragma once

#include <QHash>
#include <QObject>
#include <QVector>

#include "ipc/ipc_params.h"

class PresetItem;

class VLPresetsCache : public QObject {
  Q_OBJECT
public:
  static VLPresetsCache* instance();

  bool anyApplied() const { return !m_appliedParams.isEmpty(); }
  bool anySnapshots() const { return !m_snapshotParams.isEmpty(); }
  bool presetApplied(int puid) const { return m_appliedParams.contains(puid); }
  bool snapshotExists(int puid) const { return m_snapshotParams.contains(puid); }
  // Nine zeros when puid is absent.
  piParam getAppliedParams(int puid) const { return m_appliedParams.value(puid, piParam{}); }
  piParam getSnapshotParams(int puid) const { return m_snapshotParams.value(puid, piParam{}); }
  bool presetExists(int puid) const { return m_presetItems.contains(puid); }
  PresetItem* getPresetItem(int puid) const { return m_presetItems.value(puid, nullptr); }
  // The item stays its creator's; the cache never deletes it.
  void insertPreset(int puid, PresetItem* item) { m_presetItems.insert(puid, item); }
  void insertApplied(int puid, const piParam& params);
  void insertSnapshot(int puid, const piParam& params);
  QVector<int> getAppliedPUIDs() const { return m_appliedOrder; }
  QVector<int> getSnapshotPUIDs() const { return m_snapshotOrder; }
  void removeSnapshot(int puid);

private:
  VLPresetsCache() = default;

  QHash<int, piParam> m_snapshotParams;
  QHash<int, piParam> m_appliedParams;
  QHash<int, PresetItem*> m_presetItems;
  QVector<int> m_snapshotOrder;
  QVector<int> m_appliedOrder;
  static VLPresetsCache* mInstance;
};
