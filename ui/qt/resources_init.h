#pragma once

namespace omra::qt {

// Registers the icon and the glyphs; any number of calls.
void EnsureResources();

}  // namespace omra::qt
