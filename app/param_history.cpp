#include "param_history.h"

#include "image_data.h"

ParamHistory::ParamHistory(VlImageData* owner) : m_limit(1000), m_owner(owner) {}

ParamHistory::~ParamHistory() { clearAll(); }

int ParamHistory::status() const { return (m_undo.size() > 1 ? 1 : 0) | (m_redo.isEmpty() ? 0 : 2); }

void ParamHistory::add(piParam params) {
  m_redo.clear();
  if (m_undo.size() < m_limit) m_undo.append(params);
}

// The state is passed by value: rendering it processes events, which may change the
// stacks while the owner still reads the parameters. The sliders show the restored state
// first; the preview follows as it is computed.
void ParamHistory::restore(piParam state) {
  m_owner->updateParams(&state);
  m_owner->doProc(&state);
}

int ParamHistory::undo() {
  if (m_undo.size() < 2) return 0;
  m_redo.append(m_undo.takeLast());
  restore(m_undo.last());
  return 1;
}

int ParamHistory::redo() {
  if (m_redo.isEmpty()) return 0;
  m_undo.append(m_redo.takeLast());
  restore(m_undo.last());
  return 1;
}

void ParamHistory::clearUndo() { m_undo.clear(); }
void ParamHistory::clearRedo() { m_redo.clear(); }

void ParamHistory::clearAll() {
  clearUndo();
  clearRedo();
}
