// The video family: frame graphs and nodes, deinterlacing, super-resolution zooms, motion
// search and the video denoisers. It offers nothing to the engine's other folders (no family
// uses another); its tests and benchmarks include its headers directly.
#pragma once
