/*
 * The fallback for ShowMessage: a tagged line on standard output, flushed at once.
 */
#include "platform/system.h"

#include <cstdio>

namespace omra {

void ISystem::DefaultShowMessage(const std::string& text) {
  std::fprintf(stdout, "[OMRAFlash] %s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace omra
