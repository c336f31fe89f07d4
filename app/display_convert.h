// Engine samples to display pixels: interleaved R, G, B rows of 8-bit samples, or of
// 16-bit samples in 0..32768, become 32-bit pixels with the bytes B, G, R, 255 in memory
// (QImage's ARGB32 and RGB32). A 16-bit sample shows as min(255, sample >> 7), so 32640
// and above show as 255 and 32639 as 254.
#pragma once

void samplesToDisplay(const unsigned char* src, int srcRowBytes, bool sixteenBit, int width, int height,
                      unsigned char* dst, int dstRowBytes);
