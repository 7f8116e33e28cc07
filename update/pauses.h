#pragma once
// Every pause and time limit of the update, in one place. The drive programs its flash on its
// own after the trigger; these are the times it is given for that.
#include <cstdint>

namespace omra::pauses {

// Before the first bank: the drive needs a moment after it was stopped.
inline constexpr std::uint32_t kBeforeFirstBankMs = 2000;
// After the trigger: on the pass-through path, and for every drive on 95/98/Me not named below.
inline constexpr std::uint32_t kAfterTriggerMs = 3000;
// After the trigger of a DVD writer on 95/98/Me: twice this.
inline constexpr std::uint32_t kAfterWriterTriggerMs = 25000;
// After the trigger of a late "W" family drive on 95/98/Me.
inline constexpr std::uint32_t kAfterLateWTriggerMs = 30000;
// After a repeated trigger on the pass-through path (none when the alternative selector went).
inline constexpr std::uint32_t kAfterRetriedTriggerNtMs = 15000;
// After a repeated trigger on 95/98/Me; the special model needs less.
inline constexpr std::uint32_t kAfterRetriedTriggerMs = 12000;
inline constexpr std::uint32_t kAfterRetriedTriggerSpecialMs = 10000;
// The drive has this long to come back after programming its flash, asked once a second.
inline constexpr std::int64_t kComeBackSeconds = 120;
inline constexpr std::uint32_t kComeBackPollMs = 1000;

// Before and after the wait for the drive to be ready with its tray closed.
inline constexpr std::uint32_t kAroundReadyWaitMs = 3000;
// That wait: 15 rounds of 20 polls, 100 ms before each.
inline constexpr int kReadyRounds = 15;
inline constexpr int kPollsPerRound = 20;
inline constexpr std::uint32_t kReadyPollMs = 100;

}  // namespace omra::pauses
