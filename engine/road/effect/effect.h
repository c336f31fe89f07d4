// The effect: the product's road. Its entry points are the C interface (vlisorbel30.h):
// vlSorbelRGB2, the display exports, the 8/15-bit conversions and the set-up exports, all
// defined in this folder. It offers nothing to the engine's other folders: nothing below it
// includes it, and every header here is its own.
#pragma once
