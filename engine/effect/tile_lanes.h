// Tile lanes: the tiles of a walk worked on side by side. Each lane is a thread with an
// OpenMP team of its own, so that a few tiles are filtered at once by small teams instead
// of one after the other by the whole team (a small team wastes less at its barriers).
// The calling thread admits tiles in walk order before any lane starts them, and takes
// the filtered tiles back in walk order, so everything that must happen in order and on
// the calling thread (progress reports, writing tiles back) does.
#pragma once
#include <functional>

// Runs tiles 0 .. tiles - 1 on `lanes` lanes of `threadsPerLane` OpenMP threads:
//  - admit(tile), on the calling thread, in order, before the tile is started; false
//    stops the walk (no further tile is started);
//  - work(lane, tile), on lane `lane`'s thread, at most `lanes` tiles started and not yet
//    finished at any time (so tile % lanes names a free slot for its data);
//  - finish(tile), on the calling thread, in order, after work(., tile) returned.
// Returns false when admit stopped the walk (the tiles already started are waited for,
// not finished), true when every tile was finished. An exception thrown by work (the one
// of the earliest tile) or by finish is rethrown on the calling thread once every lane
// has stopped. With one lane, or when no thread can be started, every tile runs on the
// calling thread with its own team.
bool runTileLanes(int tiles, int lanes, int threadsPerLane, const std::function<bool(int)>& admit,
                  const std::function<void(int, int)>& work, const std::function<void(int)>& finish);
