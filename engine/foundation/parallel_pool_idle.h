// Whether the pool of the engine's parallel helper (foundation/parallel.h) is at rest, how
// many of its threads are on their way to work, and the seams tests drive it through.
#pragma once

namespace vl {
namespace detail {

// True when every pool thread is back from its last call and free for the next (tests
// wait for it instead of for time to pass).
bool poolIdle();

// Pool threads on their way to a chunk: rung for a call, or back from a chunk and not yet
// in the next one nor asleep again. With every thread that may come inside a chunk or
// asleep, it is 0 (tests that hold chunks wait for it instead of for time to pass).
int poolThreadsOnTheWay();

// Where the helper learns how many tasks run beside its own threads (the cores busy
// elsewhere, which its teams keep off): `source` instead of the system's running count,
// or that count again with nullptr. Tests give the count they need.
void setTasksRunningElsewhere(int (*source)());

// Called by a pool thread as it wakes for a call, before it rings any other helper, with
// its place among the helpers the call rang (0: the first); nullptr for none. Tests hold
// a helper there to stand for a processor that is slow to wake.
void setHelperWakeHook(void (*hook)(int helper));

}  // namespace detail
}  // namespace vl
