// Whether this process runs under a memory limit: an address-space limit (ulimit -v) or a
// memory limit of its control group or of one above it (cgroup v2 memory.max, v1
// memory.limit_in_bytes). Where one is set, the effect keeps the working memory that grows
// with the team within fixed bounds.
#pragma once
#include <string>

// True under an address-space limit, or under a group limit (read once a process).
bool memoryLimited();

// True when the memory group named in `selfCgroup` (a /proc/self/cgroup file), or one
// above it, has a limit in the hierarchy mounted at `cgroupRoot` (v1 groups in its
// "memory" folder).
bool groupMemoryLimited(const std::string& selfCgroup, const std::string& cgroupRoot);
