// Owns a list of effect records handed out by the effects database.
#pragma once

#include <QStringList>
#include <QVector>

#include "effectsdb/vldb_records.h"

// Takes ownership of the records: the destructor deletes them, so no one else may.
struct EffectList {
  QVector<VLDBModuleEffect*> list;
  explicit EffectList(QVector<VLDBModuleEffect*> l) : list(std::move(l)) {}
  ~EffectList() { qDeleteAll(list); }
  // A copy would hold the same pointers and delete each record a second time.
  EffectList(const EffectList&) = delete;
  EffectList& operator=(const EffectList&) = delete;
  int size() const { return list.size(); }
  // The pointer is borrowed and dies with the list.
  VLDBModuleEffect* operator[](int i) const { return list[i]; }
  QVector<int> ids() const {
    QVector<int> out;
    for (auto* e : list) out << e->effectID;
    return out;
  }
  QStringList names() const {
    QStringList out;
    for (auto* e : list) out << e->name;
    return out;
  }
};
