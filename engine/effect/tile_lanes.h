// Tile lanes: the tiles of a walk worked on side by side. The tiles go in waves of up to
// `lanes` tiles; the tiles of a wave are the chunks of one parallelTeams call, each with
// a team of its own from the engine's pool (a few tiles filtered at once by small teams
// lose less at the end of each stage than one tile by every thread). The calling thread
// admits the tiles of a wave in walk order before any is started, and takes them back in
// walk order once the wave is done, so everything that must happen in order and on the
// calling thread (progress reports, writing tiles back) does.
#pragma once
#include <functional>

// Runs tiles 0 .. tiles - 1 in lanes of `threadsPerLane` threads:
//  - admit(tile), on the calling thread, in order, before the tile is started; false
//    stops the walk (no further tile is started);
//  - work(lane, tile), lane = tile % lanes, at most `lanes` tiles started and not yet
//    finished at any time (so the lane names a free slot for the tile's data); the
//    parallel calls work makes may use threadsPerLane threads (more in a last, smaller
//    wave, so the threads of the walk stay busy);
//  - finish(tile), on the calling thread, in order, after work(., tile) returned.
// Returns false when admit stopped the walk, true when every tile was finished. An
// exception thrown by work (the one of the earliest tile) or by finish is rethrown on the
// calling thread once the wave's tiles have stopped. With one lane or one tile, every
// tile runs on the calling thread with every thread of the call.
bool runTileLanes(int tiles, int lanes, int threadsPerLane, const std::function<bool(int)>& admit,
                  const std::function<void(int, int)>& work, const std::function<void(int)>& finish);
