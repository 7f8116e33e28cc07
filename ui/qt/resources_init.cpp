// Compiled-in pictures: a static library needs its resources registered by a call.
#include "ui/qt/resources_init.h"

#include <QtCore/qglobal.h>

static void InitOmraResources() {
  Q_INIT_RESOURCE(resources);
}

namespace omra::qt {

void EnsureResources() {
  static const bool done = [] {
    InitOmraResources();
    return true;
  }();
  (void)done;
}

}  // namespace omra::qt
