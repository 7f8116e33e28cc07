#pragma once
// The window's font, chosen by what the screen really draws: every view measures with its own
// toolkit and this search picks the face and size.
#include <cstddef>
#include <functional>

namespace omra {

struct TFontChoice {
  std::size_t Face;  // index into the faces the view offered
  int PixelSize;
  bool Fits;  // false: nothing fitted, this is the narrowest try
};

// The widest of the lines, in pixels, drawn in face `face` at `pixel_size` pixels.
using WidestLineFn = std::function<int(std::size_t face, int pixel_size)>;

// The largest pixel size, from `pixel_size` down to `min_pixel_size`, at which one of `faces`
// faces (the earliest of them at that size) draws every line within `width` pixels. When none
// fits, the narrowest try. `faces` must be at least 1. With `measure_smallest` false (a caller
// with a fallback of its own, who has no use for the narrowest try) the smallest size is passed
// over like any other that clearly cannot fit, and the narrowest try is among those measured.
TFontChoice ChooseWindowFont(std::size_t faces, int pixel_size, int min_pixel_size, int width,
                             const WidestLineFn& widest_line, bool measure_smallest = true);

}  // namespace omra
