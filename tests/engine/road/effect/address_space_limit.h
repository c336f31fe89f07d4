// A finite address-space limit (far above what a test takes) for the lifetime of the
// object, so that the engine bounds its memory as it does under ulimit -v.
#pragma once
#include <sys/resource.h>

#include <algorithm>

class AddressSpaceLimit {
 public:
  AddressSpaceLimit() {
    if (getrlimit(RLIMIT_AS, &saved_) != 0) return;
    struct rlimit limited = saved_;
    limited.rlim_cur = std::min<rlim_t>(saved_.rlim_max, rlim_t(1) << 42);
    set_ = limited.rlim_cur != RLIM_INFINITY && setrlimit(RLIMIT_AS, &limited) == 0;
  }
  ~AddressSpaceLimit() {
    if (set_) setrlimit(RLIMIT_AS, &saved_);
  }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
  // True when this object set the limit (false when one was there already or none could
  // be set).
  bool set() const { return set_; }

  static bool unlimited() {
    struct rlimit now;
    return getrlimit(RLIMIT_AS, &now) == 0 && now.rlim_cur == RLIM_INFINITY;
  }

 private:
  struct rlimit saved_ {};
  bool set_ = false;
};
