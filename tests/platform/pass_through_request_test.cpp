/*
 * Checks DecodePassThroughRequest, which takes a control code, the input and output areas with
 * their sizes, and a request to fill. A well-formed area decodes with 0, its DataIn byte mapped to
 * an SRB direction. Each spoiled field, short size, other control code or null area yields an
 * error code and leaves the request as it was.
 */
#include "platform/pass_through_request.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>

#include "platform/ntio.h"

namespace omra {
namespace {

// A request as the drive code fills it: 50 bytes in, sense into the area's own buffer.
TPassThroughArea SoundRequest(std::uint8_t* buffer) {
  // The area is zeroed whole so the filler and the sense buffer hold the same bytes on every run;
  // offsetof places the sense bytes inside the area itself.
  TPassThroughArea area;
  std::memset(&area, 0, sizeof(area));
  area.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  area.Sptd.CdbLength = 12;
  area.Sptd.SenseInfoLength = 24;
  area.Sptd.DataIn = kScsiIoctlDataIn;
  area.Sptd.DataTransferLength = 50;
  area.Sptd.TimeOutValue = 60;
  area.Sptd.DataBuffer = buffer;
  area.Sptd.SenseInfoOffset = offsetof(TPassThroughArea, SenseBuffer);
  area.Sptd.Cdb[0] = 0x12;
  return area;
}

// Both areas are passed at the full size unless a case shortens one of them.
constexpr std::uint32_t kArea = sizeof(TPassThroughArea);

TEST(PassThroughRequest, SoundRequestDecodesWithItsDirection) {
  DataBuffer<64> buffer;
  const struct {
    std::uint8_t data_in;
    std::uint8_t direction;
  } cases[] = {{.data_in = kScsiIoctlDataIn, .direction = kSrbDirIn},
               {.data_in = kScsiIoctlDataOut, .direction = kSrbDirOut},
               {.data_in = kScsiIoctlDataUnspecified, .direction = 0}};
  // An unspecified direction maps to 0, the value a request that moves no data carries.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.data_in));
    TPassThroughArea area = SoundRequest(buffer.data());
    area.Sptd.DataIn = c.data_in;
    PassThroughRequest request;
    // Input and output are the same area with the same size, as the backend sends it.
    ASSERT_EQ(
        DecodePassThroughRequest(kIoctlScsiPassThroughDirect, &area, kArea, &area, kArea, request),
        0u);
    EXPECT_EQ(request.direction, c.direction);
    EXPECT_EQ(request.sptd.Cdb[0], 0x12);
    EXPECT_EQ(request.sptd.DataBuffer, buffer.data());
    EXPECT_EQ(request.sptd.DataTransferLength, 50u);
  }
}

TEST(PassThroughRequest, RefusesWhatTheSystemRefuses) {
  DataBuffer<64> buffer;
  struct Case {
    const char* name;
    std::function<void(TPassThroughArea&)> spoil;
    // The defaults describe a sound call, and each case overrides only what it spoils; all but the
    // wrong control code expect kErrorInvalidParameter.
    std::uint32_t in_size = kArea;
    std::uint32_t out_size = kArea;
    std::uint32_t code = kIoctlScsiPassThroughDirect;
    std::uint32_t error = kErrorInvalidParameter;
  };
  auto keep = [](TPassThroughArea&) {};
  const Case cases[] = {
      {.name = "another control code",
       .spoil = keep,
       .code = 0x4D004,
       .error = kErrorInvalidFunction},
      {.name = "area short on the way in", .spoil = keep, .in_size = kArea - 1},
      {.name = "area short on the way out", .spoil = keep, .out_size = kArea - 1},
      {.name = "length field", .spoil = [](TPassThroughArea& a) { a.Sptd.Length = 40; }},
      {.name = "no command", .spoil = [](TPassThroughArea& a) { a.Sptd.CdbLength = 0; }},
      {.name = "command too long", .spoil = [](TPassThroughArea& a) { a.Sptd.CdbLength = 17; }},
      {.name = "unknown direction", .spoil = [](TPassThroughArea& a) { a.Sptd.DataIn = 3; }},
      {.name = "unknown direction without data",
       .spoil =
           [](TPassThroughArea& a) {
             // An unknown direction is refused even when no bytes would move.
             a.Sptd.DataIn = 3;
             a.Sptd.DataTransferLength = 0;
           }},
      {.name = "data without buffer",
       .spoil = [](TPassThroughArea& a) { a.Sptd.DataBuffer = nullptr; }},
      {.name = "sense past the end",
       .spoil =
           [](TPassThroughArea& a) {
             // The sense bytes reach one byte past the area's end; with the 32-bit layout that is
             // 80 - 48 + 1 = 33 bytes.
             a.Sptd.SenseInfoLength =
                 static_cast<std::uint8_t>(sizeof(a) - a.Sptd.SenseInfoOffset + 1);
           }},
      {.name = "sense over the request",
       .spoil = [](TPassThroughArea& a) { a.Sptd.SenseInfoOffset = 4; }},
      {.name = "sense offset far out, no sense bytes",
       .spoil =
           [](TPassThroughArea& a) {
             // The offset alone lies outside the area, so it is refused even with zero sense bytes
             // to copy.
             a.Sptd.SenseInfoOffset = 0xFFFFFFF0u;
             a.Sptd.SenseInfoLength = 0;
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPassThroughArea area = SoundRequest(buffer.data());
    c.spoil(area);
    PassThroughRequest request;
    // 0x55 is not a direction the decoder produces, so finding it unchanged shows that a refused
    // call wrote nothing to the request.
    request.direction = 0x55;
    EXPECT_EQ(DecodePassThroughRequest(c.code, &area, c.in_size, &area, c.out_size, request),
              c.error);
    EXPECT_EQ(request.direction, 0x55);
  }
  TPassThroughArea area = SoundRequest(buffer.data());
  PassThroughRequest request;
  // A null input or output area is refused with the same error as a malformed one.
  EXPECT_EQ(
      DecodePassThroughRequest(kIoctlScsiPassThroughDirect, nullptr, kArea, &area, kArea, request),
      kErrorInvalidParameter);
  EXPECT_EQ(
      DecodePassThroughRequest(kIoctlScsiPassThroughDirect, &area, kArea, nullptr, kArea, request),
      kErrorInvalidParameter);
}

}  // namespace
}  // namespace omra
