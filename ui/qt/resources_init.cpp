// Compiled-in pictures: a static library needs its resources registered by a call.
#include <QtCore/qglobal.h>

#include "ui/qt/resources_init.h"

static void InitOmraResources() { Q_INIT_RESOURCE(resources); }

namespace omra::qt {

void EnsureResources() {
  static const bool done = [] {
    InitOmraResources();
    return true;
  }();
  (void)done;
}

}  // namespace omra::qt
