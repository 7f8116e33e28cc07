// The transcript: progress lines kept to what a reader sees, drive bytes that are not text.
#include "programs/transcript.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace omra {
namespace {

TEST(Transcript, LongScanKeepsVisibleStepsAndTheLastPosition) {
  std::ostringstream out;
  std::uint64_t now = 0;
  Transcript transcript(out, [&now] { return now; });
  transcript.Progress(0, 0, 65533);
  for (int p = 1; p <= 40000; ++p) transcript.Progress(p, 0, 65533);
  now = 5;
  transcript.Write("message", nlohmann::ordered_json{{"text", "done"}});
  std::vector<nlohmann::json> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LE(lines.size(), 70u);
  const auto& last_progress = lines[lines.size() - 2];
  EXPECT_EQ(last_progress["ev"], "progress");
  EXPECT_EQ(last_progress["value"], 40000);
  EXPECT_EQ(lines.back()["ev"], "message");
  EXPECT_EQ(lines.back()["t_ms"], 5);
}

TEST(Transcript, DriveBytesThatAreNotUtf8DoNotBreakTheLine) {
  std::ostringstream out;
  Transcript transcript(out, nullptr);
  transcript.Write("message", nlohmann::ordered_json{{"text", std::string("OMRA\xff\xfe")}});
  const auto line = nlohmann::json::parse(out.str());
  EXPECT_EQ(line["ev"], "message");
  EXPECT_EQ(line["t_ms"], 0);
}

}  // namespace
}  // namespace omra
