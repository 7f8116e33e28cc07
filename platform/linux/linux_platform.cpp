// The bundle is header-only; this unit checks that the header stands on its own.
#include "platform/linux/linux_platform.h"
