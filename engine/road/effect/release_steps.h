// Releases that check guards, run one after the other: every step runs, and the first
// code thrown (kErrImageGuard, kErrBufferGuard) is thrown once all are done.
#pragma once

class ReleaseSteps {
 public:
  template <class Step>
  ReleaseSteps& operator()(Step&& step) {
    try {
      step();
    } catch (int c) {
      if (code_ == 0) code_ = c;
    }
    return *this;
  }
  // Throws the first code, if any.
  void finish() const {
    if (code_ != 0) throw code_;
  }

 private:
  int code_ = 0;
};
