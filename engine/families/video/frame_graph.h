// Frame graph of the video filters: every node (a Frame) holds the planes of one
// processed frame, the result for one frame index, and computes it on demand from the
// frames of its input nodes, which it first brings to the indices it needs. Requests are
// pulled from the last node; a node keeps its last result and serves any later request
// within its tolerance of the index it holds.
//
// Clients build, wire and own the nodes, input lists, windows and parameter records; a
// graph is driven by one thread (getFrame and invalidate take no locks) and must be
// acyclic.
#pragma once
#include <cstdint>

// Index of a node that holds no result. Valid frame indices are 0 or greater; an input
// whose index is negative counts as a missing input frame.
constexpr int64_t FRAME_NONE = -1073741824;  // -2^30

// Result codes of the frame operations (0 is done; any other nonzero value is the value
// of a progress callback that stopped a computation, or a code of a window).
enum FrameResult : int {
  FRAME_NO_FRAME = 0x800,         // computeFrame: no frame for this index (getFrame: 0, node empty)
  FRAME_ERR_PLANE = 0x807,        // too few planes, a plane number outside the frame, a bad filter mode
  FRAME_ERR_2X_WINDOW = 0x80C,    // 2x processor: the window does not hold 7 indices
  FRAME_ERR_CHROMA_MODE = 0x80D,  // 2x processor: chroma mode not 0, 1 or 2
  FRAME_ERR_DI_WINDOW = 0x80E,    // deinterlacing processor: the window does not hold 5 indices
};

// Called once per processed block with the node's context: 0 goes on, any other value
// stops the computation and becomes its result.
using FrameProgressFn = int (*)(void* context);

class Frame;

constexpr int kMaxFrameInputs = 32;

// The input nodes of a node. getFrame reorders the entries so that position i holds the
// node serving the window's i-th index; processors then read input k from position k.
struct FrameInputs {
  int count = 0;
  Frame* node[kMaxFrameInputs] = {};
};

// Which input frames a node needs for an output index.
class FrameWindow {
 public:
  virtual ~FrameWindow() = default;
  // Fills count (at most the node's input count, at most kMaxFrameInputs) and indices
  // (ascending) for `index`; returns 0, or a code that getFrame passes on.
  virtual int selectInputs(int64_t index) = 0;

  int count = 0;
  int64_t indices[kMaxFrameInputs] = {};
  int fieldPeriod = 1;  // read by the deinterlacing processor
  int fieldFlip = 0;    // 0 or 1, likewise
};

// The centred run of `size` consecutive indices around the requested one
// (index - size / 2 ... index - size / 2 + size - 1).
class CentredFrameWindow : public FrameWindow {
 public:
  explicit CentredFrameWindow(int size);
  int selectInputs(int64_t index) override;

 private:
  int size_;
};

class Frame {
 public:
  Frame() = default;
  virtual ~Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Makes the node hold the result for `index` (within its tolerance): 0, or a result
  // code with the node left empty. Inputs fetched before a failure keep their results.
  // An exception (MemoryException from a processor) leaves the node empty and passes on.
  int getFrame(int64_t index);
  // Empties the node and, recursively, every node reachable through its inputs. 0.
  int invalidate();

  int64_t index = FRAME_NONE;  // index whose result the planes hold
  int64_t tolerance = 0;       // a held result serves requests within +-tolerance
  FrameInputs* inputs = nullptr;
  FrameWindow* window = nullptr;
  int planeCount = 0;          // how many of the planes are valid
  uint8_t chromaEnabled = 0;   // read by the 2x processor
  void* params = nullptr;      // the processor's parameter record
  FrameProgressFn progress = nullptr;
  void* progressContext = nullptr;

 protected:
  // Computes the planes for `index` from the inputs at their current positions. Only
  // getFrame calls it, after setting index and bringing every input to its needed index.
  virtual int computeFrame() = 0;

 private:
  bool serves(int64_t held, int64_t wanted) const;
  int fetchInputs(int64_t r);
};
