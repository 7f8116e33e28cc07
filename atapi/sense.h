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

}  // namespace omra
