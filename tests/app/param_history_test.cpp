#include <gtest/gtest.h>

#include <vector>

#include "image_data.h"
#include "param_history.h"

namespace {

// An image data model without window or engine that records what the history renders.
class RecordingData : public VlImageData {
public:
  RecordingData() : VlImageData(nullptr) {}
  void doProc(piParam* p) override { rendered.push_back(p->Strength); }
  std::vector<double> rendered;
};

piParam withStrength(double s) {
  piParam p = kDefaultParams;
  p.Strength = s;
  return p;
}

TEST(ParamHistory, UndoRedoSequence) {
  RecordingData data;
  ParamHistory h(&data);
  h.add(withStrength(0));
  EXPECT_EQ(h.status(), 0);
  EXPECT_EQ(h.undo(), 0);
  EXPECT_EQ(h.redo(), 0);
  h.add(withStrength(1));
  EXPECT_EQ(h.status(), 1);
  h.add(withStrength(2));
  EXPECT_EQ(h.undo(), 1);
  EXPECT_EQ(h.status(), 3);
  EXPECT_EQ(h.undo(), 1);
  EXPECT_EQ(h.status(), 2);
  EXPECT_EQ(h.undo(), 0);  // one state left
  EXPECT_EQ(h.redo(), 1);
  EXPECT_EQ(data.rendered, (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(h.status(), 3);
  h.add(withStrength(5));  // a change after an undo drops the redo states
  EXPECT_EQ(h.status(), 1);
  EXPECT_TRUE(h.redoStates().isEmpty());
  EXPECT_EQ(h.undoStates().last().Strength, 5);
}

TEST(ParamHistory, LimitOfAThousandStates) {
  RecordingData data;
  ParamHistory h(&data);
  for (int i = 0; i < 1000; ++i) h.add(withStrength(i));
  EXPECT_EQ(h.undoStates().size(), 1000);
  h.undo();
  EXPECT_EQ(h.status(), 3);
  h.add(withStrength(5000));  // at the limit again? no: 999 states, so it is recorded
  EXPECT_EQ(h.undoStates().size(), 1000);
  EXPECT_EQ(h.undoStates().last().Strength, 5000);
  h.add(withStrength(6000));  // full: not recorded, but redo is still emptied
  EXPECT_EQ(h.undoStates().size(), 1000);
  EXPECT_EQ(h.undoStates().last().Strength, 5000);
  EXPECT_EQ(h.status(), 1);
  data.rendered.clear();
  EXPECT_EQ(h.undo(), 1);  // removes the last recorded state, restores the one before
  EXPECT_EQ(data.rendered, (std::vector<double>{998}));
}

}  // namespace
