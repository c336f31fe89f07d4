// Tile lanes: the tiles of a walk worked on side by side. The tiles go in waves of up to
// `lanes` tiles; the tiles of a wave are the chunks of one parallelTeams call, each with
// a team of its own from the engine's pool (a few tiles filtered at once by small teams
// lose less at the end of each stage than one tile by every thread). The tiles of a wave
// are admitted on the calling thread in walk order before any is started, and taken back
// in walk order, one after the other, while the next wave is worked on (its tiles hold
// the other half of the slots), so that the lanes do not wait for the write-back.
#pragma once
#include <functional>

// Slots for the tiles' data that runTileLanes(tiles, lanes, ...) uses: tile t is in slot
// t % tileSlots(tiles, lanes) from work(., t) until finish(t) returned.
int tileSlots(int tiles, int lanes);

// Runs tiles 0 .. tiles - 1 in lanes of `threadsPerLane` threads:
//  - admit(tile), on the calling thread, in order, before the tile is started; false
//    stops the walk (no further tile is started; the tiles worked on are finished);
//  - work(lane, tile), lane < lanes, at most one tile of a lane at a time (so the lane
//    names working memory for the tile); the parallel calls work makes may use
//    threadsPerLane threads (more in a last, smaller wave, so the threads of the walk
//    stay busy);
//  - finish(tile), in order, one at a time, after work(., tile) returned: on the calling
//    thread or on a pool thread while the next wave is worked on.
// Returns false when admit stopped the walk, true when every tile was finished. An
// exception thrown by work or finish (the one of the earliest tile) is rethrown on the
// calling thread once the wave's tiles have stopped. With one lane or one tile, every
// tile runs on the calling thread with every thread of the call.
bool runTileLanes(int tiles, int lanes, int threadsPerLane, const std::function<bool(int)>& admit,
                  const std::function<void(int, int)>& work, const std::function<void(int)>& finish);
