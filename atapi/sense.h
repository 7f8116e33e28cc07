#pragma once
// The sense of a command as the program keeps it, and the sense keys and additional sense codes
// that the program and the drives speak of.
#include <cstdint>

namespace omra {

struct TSenseTriple {
  std::uint8_t Key = 0;  // byte 2 of fixed-format sense data, taken whole
  std::uint8_t Asc = 0;
  std::uint8_t Ascq = 0;
  friend bool operator==(const TSenseTriple&, const TSenseTriple&) = default;
};

// Sense keys.
inline constexpr std::uint8_t kSenseKeyNotReady = 0x02;
inline constexpr std::uint8_t kSenseKeyIllegalRequest = 0x05;
inline constexpr std::uint8_t kSenseKeyUnitAttention = 0x06;

// Additional sense codes (ASC) and their qualifiers (ASCQ).
inline constexpr std::uint8_t kAscNotReady = 0x04;  // with ASCQ 07h: an operation in progress
inline constexpr std::uint8_t kAscqOperationInProgress = 0x07;
inline constexpr std::uint8_t kAscParameterListLength = 0x1A;
inline constexpr std::uint8_t kAscInvalidOpcode = 0x20;
inline constexpr std::uint8_t kAscInvalidField = 0x24;
inline constexpr std::uint8_t kAscInvalidParameter = 0x26;  // with ASCQ 02h: a value is invalid
inline constexpr std::uint8_t kAscqParameterValueInvalid = 0x02;
inline constexpr std::uint8_t kAscPowerOnReset = 0x29;
inline constexpr std::uint8_t kAscSequenceError = 0x2C;
inline constexpr std::uint8_t kAscMediumNotPresent = 0x3A;  // with ASCQ 02h: the tray is open
inline constexpr std::uint8_t kAscqTrayOpen = 0x02;

// What the update reads from a sense, each rule in one place.

// No error: neither a sense key nor an additional sense code.
constexpr bool SenseIsClear(const TSenseTriple& s) {
  return s.Key == 0 && s.Asc == 0;
}
// The drive has no medium (or its tray is open): ready enough to go on.
constexpr bool SenseIsNoMedium(const TSenseTriple& s) {
  return s.Key == kSenseKeyNotReady && s.Asc == kAscMediumNotPresent;
}
// The drive refused the command as it stands.
constexpr bool SenseIsIllegalRequest(const TSenseTriple& s) {
  return s.Key == kSenseKeyIllegalRequest;
}
// The drive refused the trigger for its parameter list length: it wants the other selector.
constexpr bool SenseAsksForOtherListLength(const TSenseTriple& s) {
  return SenseIsIllegalRequest(s) && s.Asc == kAscParameterListLength && s.Ascq == 0;
}
// The drive refused, and said exactly what (a code and its qualifier).
constexpr bool SenseIsDetailedRefusal(const TSenseTriple& s) {
  return SenseIsIllegalRequest(s) && s.Asc != 0 && s.Ascq != 0;
}
// No error, or one a drive that is busy programming itself or coming back reports.
constexpr bool SenseIsBusyOrClear(const TSenseTriple& s) {
  return s.Key == 0 || s.Key == kSenseKeyNotReady || s.Key == kSenseKeyUnitAttention;
}

}  // namespace omra
