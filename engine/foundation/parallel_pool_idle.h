// Whether the pool of the engine's parallel helper (foundation/parallel.h) is at rest.
#pragma once

namespace vl {
namespace detail {

// True when every pool thread is back from its last call and free for the next (tests
// wait for it instead of for time to pass).
bool poolIdle();

}  // namespace detail
}  // namespace vl
