// Undo and redo states of the editor's nine effect parameters. The last undo state is
// always the window's current parameters; undo and redo render the restored state
// through the image data model and write it back into the window.
#pragma once

#include <QVector>

#include "ipc/ipc_params.h"

class VlImageData;

class ParamHistory {
public:
  explicit ParamHistory(VlImageData* owner);
  ~ParamHistory();
  ParamHistory(const ParamHistory&) = delete;
  ParamHistory& operator=(const ParamHistory&) = delete;

  // Bit 0 (1): undo possible (more than one state); bit 1 (2): redo possible.
  int status() const;
  // Records a state and empties the redo stack; at the limit the state is not recorded.
  void add(piParam params);
  // Each returns 1 after restoring a state and 0 when there was nothing to do.
  int undo();
  int redo();
  void clearUndo();
  void clearRedo();
  void clearAll();

  const QVector<piParam>& undoStates() const { return m_undo; }
  const QVector<piParam>& redoStates() const { return m_redo; }

private:
  void restore(piParam state);

  QVector<piParam> m_undo;
  QVector<piParam> m_redo;
  int m_limit;
  VlImageData* m_owner;
};
