// The enhance family: detail and tone, colour adjustments, JPEG artefact removal, matting,
// guided upsampling and area openings. It offers nothing to the engine's other folders (no
// family uses another); its tests and benchmarks include its headers directly.
#pragma once
