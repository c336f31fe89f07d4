// The older filter library's filters on plane records (PlaneImage, PlaneImage3) live in
// namespace planefilter: nine-tap and variable-length Gaussians, Gaussian kernels, medians
// and rectangular morphology. They are kept apart from the base library's filters on IMG
// containers (core/), several of which share names but compute differently.
#pragma once
