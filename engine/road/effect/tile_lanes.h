// Tile lanes: the tiles of a walk worked on side by side. Each lane (with a team of its
// own from the engine's pool: a few tiles filtered at once by small teams lose less at
// the end of each stage than one tile by every thread) takes the next tile in walk order
// as soon as it ended its last, so no lane waits for the slowest tile of a wave. The
// tiles are admitted on the calling thread in walk order, two lanes' worth ahead of those
// taken, and taken back in walk order by the lane that ended the last tile missing, while
// the other lanes go on working.
#pragma once
#include <functional>

// Slots for the tiles' data that runTileLanes(tiles, lanes, ...) uses: tile t is in slot
// t % tileSlots(tiles, lanes) from work(., t) until finish(t) returned.
int tileSlots(int tiles, int lanes);

// Runs tiles 0 .. tiles - 1 in lanes of `threadsPerLane` threads:
//  - admit(tile), on the calling thread (also while it works on a tile of its own lane,
//    between two of them), in order, before the tile is started; false stops the walk
//    (no tile admitted later is started; the tiles started are finished);
//  - work(lane, tile), lane < lanes, at most one tile of a lane at a time (so the lane
//    names working memory for the tile); the parallel calls work makes may use
//    threadsPerLane threads (more once other lanes have ended, so the threads of the
//    walk stay busy);
//  - finish(tile), in order, one at a time, after work(., tile) returned, on the thread
//    of a lane (with its team) while the others work on later tiles.
//  - goOn(), when given, on the calling thread between two tiles of its own lane once
//    every tile is admitted (so that a pass whose tiles were all admitted early still
//    hears a stop before its end); false stops the walk as a refused tile does;
//  - needs(tile), when given: how many tiles (0 .. needs - 1, at most `tile` of them) must
//    be finished before the tile is started, for tiles that read what earlier ones wrote
//    (the lanes wait for them, sleeping, and the lanes still working share their
//    threads); the tiles it does not need may still run.
// Returns false when admit or goOn stopped the walk, true when every tile was finished. An
// exception thrown by admit, goOn, work or finish (the one of the earliest tile) stops the walk
// and is rethrown on the calling thread once the tiles being worked on have stopped. With
// one lane or one tile, every tile runs on the calling thread with every thread of the
// call.
bool runTileLanes(int tiles, int lanes, int threadsPerLane, const std::function<bool(int)>& admit,
                  const std::function<void(int, int)>& work, const std::function<void(int)>& finish,
                  const std::function<bool()>& goOn = {}, const std::function<int(int)>& needs = {});
