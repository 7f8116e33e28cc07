#include "app/window_font.h"

#include <algorithm>
#include <vector>

namespace omra {

TFontChoice ChooseWindowFont(std::size_t faces, int pixel_size, int min_pixel_size, int width,
                             const WidestLineFn& widest_line, bool measure_smallest) {
  const int smallest = std::min(pixel_size, min_pixel_size);

  // Text width grows in proportion to the pixel size, give or take the hinting of a pixel or
  // two a line: a size whose width, scaled from the largest size's, lies clearly beyond
  // `width` cannot fit and is not measured (each size measured loads its own glyphs).
  std::vector<int> widest_at_largest(faces, 0);
  auto cannot_fit = [&](std::size_t face, int size) {
    const long long scaled =
        static_cast<long long>(widest_at_largest[face]) * size / std::max(pixel_size, 1);
    return size < pixel_size && scaled > width + 2 + width / 25;
  };

  TFontChoice narrowest{0, pixel_size, false};
  bool tried = false;
  int narrowest_width = 0;
  for (int size = pixel_size; size >= smallest; --size) {
    for (std::size_t face = 0; face < faces; ++face) {
      if ((size != smallest || !measure_smallest) && cannot_fit(face, size)) continue;
      const int widest = widest_line(face, size);
      if (size == pixel_size) widest_at_largest[face] = widest;
      if (widest <= width) return {face, size, true};
      if (!tried || widest < narrowest_width) {
        narrowest = {face, size, false};
        narrowest_width = widest;
        tried = true;
      }
    }
  }
  return narrowest;
}

}  // namespace omra
