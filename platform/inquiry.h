#pragma once
// Where a drive's identity sits in its INQUIRY data (and in the image's identity block, which
// repeats that layout): vendor, product and revision as text from byte 8, the two-byte family
// code in the vendor-specific bytes 38-39.
#include <cstddef>

namespace omra {

// Offsets in the INQUIRY data.
inline constexpr std::size_t kInquiryIdentityOffset = 8;  // the identity text starts here
inline constexpr std::size_t kInquiryRevisionOffset = 32;
inline constexpr std::size_t kInquiryFamilyOffset = 38;  // two bytes

// Offsets and lengths in the identity text (vendor 8, product 16, revision 4).
inline constexpr std::size_t kIdentityProductOffset = 8;
inline constexpr std::size_t kIdentityProductLength = 16;
inline constexpr std::size_t kIdentityRevisionLength = 4;
// Vendor and product: what drives and images are matched on.
inline constexpr std::size_t kIdentityMatchLength = 24;
inline constexpr std::size_t kIdentityTextLength = kIdentityMatchLength + kIdentityRevisionLength;

}  // namespace omra
