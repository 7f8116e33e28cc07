// The choice of the window's font from what a toolkit measures: the largest size at which a face
// draws every line within the width, the earlier face at the same size, the narrowest try when
// nothing fits.
#include "app/window_font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

namespace omra {
namespace {

constexpr int kDesign = 16;
constexpr int kMinimum = 8;

// Widths as a screen gives them: in proportion to the size, give or take a pixel or two of
// hinting that differs from size to size and face to face.
struct Faces {
  std::vector<int> width_at_10;  // the widest line at 10 pixels, per face
  int Widest(std::size_t face, int size) const {
    const int hinting = static_cast<int>((face * 7 + static_cast<std::size_t>(size) * 3) % 5) - 2;
    return width_at_10[face] * size / 10 + hinting;
  }
};

// Every size and face tried, largest size first and the earlier face first at each size.
TFontChoice Reference(const Faces& faces, int width) {
  TFontChoice narrowest{0, kDesign, false};
  int narrowest_width = -1;
  for (int size = kDesign; size >= kMinimum; --size) {
    for (std::size_t face = 0; face < faces.width_at_10.size(); ++face) {
      const int widest = faces.Widest(face, size);
      if (widest <= width) return {face, size, true};
      if (narrowest_width < 0 || widest < narrowest_width) {
        narrowest = {face, size, false};
        narrowest_width = widest;
      }
    }
  }
  return narrowest;
}

TEST(WindowFont, TheLargestFittingSizeAndTheEarliestFaceAtItForAnyWidth) {
  const std::array<Faces, 3> sets{{
      {{300}},            // one face
      {{340, 300, 320}},  // the designed face the widest
      {{280, 330, 250}},  // the designed face fits first, a later one is narrower
  }};
  for (const Faces& faces : sets) {
    for (int width = 150; width <= 560; ++width) {
      SCOPED_TRACE(testing::Message() << faces.width_at_10.front() << " faces "
                                      << faces.width_at_10.size() << " width " << width);
      const TFontChoice chosen =
          ChooseWindowFont(faces.width_at_10.size(), kDesign, kMinimum, width,
                           [&](std::size_t face, int size) { return faces.Widest(face, size); });
      const TFontChoice expected = Reference(faces, width);
      EXPECT_EQ(chosen.Fits, expected.Fits);
      EXPECT_EQ(chosen.PixelSize, expected.PixelSize);
      EXPECT_EQ(chosen.Face, expected.Face);
    }
  }
}

TEST(WindowFont, TheDesignedFaceThatFitsIsTheOnlyOneMeasured) {
  std::vector<std::pair<std::size_t, int>> measured;
  const TFontChoice chosen = ChooseWindowFont(4, 11, 9, 290, [&](std::size_t face, int size) {
    measured.emplace_back(face, size);
    return 286;
  });
  EXPECT_TRUE(chosen.Fits);
  EXPECT_EQ(chosen.Face, 0U);
  EXPECT_EQ(chosen.PixelSize, 11);
  EXPECT_EQ(measured, (std::vector<std::pair<std::size_t, int>>{{0, 11}}));
}

TEST(WindowFont, WhenNothingFitsTheNarrowestTryAtTheSmallestSize) {
  // Widths that do not shrink with the size (a bitmap face that has one size only) next to one
  // that does.
  const TFontChoice chosen = ChooseWindowFont(
      2, 11, 9, 100, [](std::size_t face, int size) { return face == 0 ? 250 : 30 * size; });
  EXPECT_FALSE(chosen.Fits);
  EXPECT_EQ(chosen.Face, 0U);
  EXPECT_EQ(chosen.PixelSize, 11);

  const TFontChoice smaller = ChooseWindowFont(
      2, 11, 9, 100, [](std::size_t face, int size) { return face == 0 ? 400 : 30 * size; });
  EXPECT_FALSE(smaller.Fits);
  EXPECT_EQ(smaller.Face, 1U);
  EXPECT_EQ(smaller.PixelSize, 9);
}

// A caller that tries narrower faces next has no use for a smallest size that cannot fit: it is
// not measured; one that could fit still is.
TEST(WindowFont, WithAFallbackOfItsOwnTheCallerIsSparedTheSmallestSize) {
  struct Case {
    int widest_at_11;
    bool fits;
    std::vector<std::pair<std::size_t, int>> measured;
  };
  for (const Case& c : {Case{400, false, {{0, 11}}}, Case{330, true, {{0, 11}, {0, 9}}}}) {
    SCOPED_TRACE(c.widest_at_11);
    std::vector<std::pair<std::size_t, int>> measured;
    const TFontChoice chosen = ChooseWindowFont(
        1, 11, 9, 272,
        [&](std::size_t face, int size) {
          measured.emplace_back(face, size);
          return c.widest_at_11 * size / 11;
        },
        false);
    EXPECT_EQ(chosen.Fits, c.fits);
    EXPECT_EQ(measured, c.measured);
  }
}

}  // namespace
}  // namespace omra
