// Keeping the machine awake during an update: SetThreadExecutionState, found at run time in
// kernel32 (Windows 95 and NT 4 lack it).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32_system.h"
#include "tests/platform_win32/fake_win32.h"

namespace omra {
namespace {

using testing::FakeWin32;

std::vector<std::uint32_t> g_states;

std::uint32_t RecordState(std::uint32_t state) {
  g_states.push_back(state);
  return 0x80000000u;  // the previous state
}

TEST(Win32KeepAwake, SystemRequiredWhileAwakeThenContinuousAlone) {
  g_states.clear();
  FakeWin32 fake;
  fake.exports["SetThreadExecutionState"] = reinterpret_cast<WinProc>(&RecordState);
  Win32System system(fake.api());
  system.KeepAwake(true);
  system.KeepAwake(false);
  system.KeepAwake(true);
  // ES_CONTINUOUS | ES_SYSTEM_REQUIRED, then ES_CONTINUOUS: the request is cleared.
  EXPECT_EQ(g_states, (std::vector<std::uint32_t>{0x80000001u, 0x80000000u, 0x80000001u}));
  // Looked up once.
  EXPECT_EQ(fake.CallsNamed("GetProcAddress").size(), 1u);
}

TEST(Win32KeepAwake, SystemWithoutTheFunctionIsLeftAlone) {
  g_states.clear();
  for (const bool library : {true, false}) {
    FakeWin32 fake;
    if (!library) fake.library = nullptr;
    Win32System system(fake.api());
    system.KeepAwake(true);
    system.KeepAwake(false);
    EXPECT_TRUE(g_states.empty());
  }
}

}  // namespace
}  // namespace omra
