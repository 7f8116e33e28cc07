#pragma once
// The window's layout as the Qt view reads it: the shared table of app/window_layout.h.
#include "app/window_layout.h"

namespace omra::qt {

using omra::ClientPositionOf;
using omra::kClientHeight;
using omra::kClientWidth;
using omra::kDesignDpi;
using omra::kFontFaces;
using omra::kFontPixelHeight;
using omra::kGlyphSize;
using omra::kIconSize;
using omra::kItemHeight;
using omra::kLayout;
using omra::kMinFontPixelHeight;
using omra::kTabOrder;
using omra::kWindowLeft;
using omra::kWindowTop;
using omra::LayoutOf;
using omra::ScaleLength;
using omra::TControlGeometry;

}  // namespace omra::qt
