// The transcript: progress lines kept to what a reader sees, drive bytes that are not text.
#include "programs/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace omra {
namespace {

TEST(Transcript, LongScanKeepsVisibleStepsAndTheLastPosition) {
  std::ostringstream out;
  std::uint64_t now = 0;
  Transcript transcript(out, [&now] { return now; });
  transcript.Progress(0, 0, 65533);
  for (int p = 1; p <= 40000; ++p) transcript.Progress(p, 0, 65533);
  now = 5;
  transcript.Write("message", TranscriptFields().Text("text", "done"));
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

TEST(Transcript, LoopThatStopsEarlyKeepsItsLastPosition) {
  struct Next {
    const char* name;
    int value, min, max;
  };
  // What the program does after a scan that found its marker at 30005 of 65534.
  const Next cases[] = {{"back to zero", 0, 0, 65534},
                        {"another range", 20, 0, 100},
                        {"the same position again", 30005, 0, 65534}};
  for (const Next& next : cases) {
    std::ostringstream out;
    std::uint64_t now = 0;
    Transcript transcript(out, [&now] { return now; });
    for (int p = 0; p <= 30005; ++p) transcript.Progress(p, 0, 65534);
    now = 7;
    transcript.Progress(next.value, next.min, next.max);
    transcript.Flush();
    std::vector<nlohmann::json> progress;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) progress.push_back(nlohmann::json::parse(line));
    bool kept = false;
    for (const auto& line : progress) {
      if (line["value"] == 30005 && line["max"] == 65534) kept = line["t_ms"] == 0;
    }
    EXPECT_TRUE(kept) << next.name << "\n" << out.str().substr(out.str().size() - 200);
    EXPECT_EQ(progress.back()["value"], next.value) << next.name;
  }
}

// A run that is killed keeps every line written so far: each line is handed on as it is made.
TEST(Transcript, EachLineIsFlushedAsItIsWritten) {
  struct CountingBuffer : std::stringbuf {
    int flushed_lines = 0;
    int sync() override {
      const std::string text = str();
      flushed_lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
      return 0;
    }
  } buffer;
  std::ostream out(&buffer);
  Transcript transcript(out, nullptr);
  transcript.Write("title", TranscriptFields().Text("text", "OMRAFlash"));
  EXPECT_EQ(buffer.flushed_lines, 1);
  transcript.Write("message", TranscriptFields().Text("text", "Flashing .."));
  EXPECT_EQ(buffer.flushed_lines, 2);
}

// The lines are formatted by hand; they must stay what a JSON library writes for the same values
// (compact, UTF-8 kept, each broken sequence replaced by U+FFFD), since tools read them as JSON.
TEST(Transcript, TextsAreWrittenAsAJsonLibraryWritesThem) {
  const std::vector<std::string> texts = {
      "",
      "OMRA    DRV-0001P        1.10",
      "quote \" backslash \\ slash /",
      std::string("controls \x01\x08\t\n\x0b\x0c\r\x1f\x7f end"),
      std::string("nul \0 inside", 12),
      "valid: \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBE \xEF\xBF\xBD",
      "lone bytes: \xff \xfe \x80 \xbf \xc0 \xc1 \xf5",
      "cut: \xe2\x82",  // incomplete at the end
      "cut then ascii: \xe2\x82X",
      "overlong \xe0\x80\xaf, surrogate \xed\xa0\x80, too high \xf4\x90\x80\x80",
      "\xf0\x9f\x92",  // only a cut sequence
      "\xc3\xc3\xa9",  // a lead byte breaks the sequence before it
  };
  for (const std::string& text : texts) {
    std::string ours;
    AppendJsonString(ours, text);
    const std::string library =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(ours, library) << "for the text: " << ::testing::PrintToString(text);
  }
}

TEST(Transcript, LineHoldsTimeEventAndFieldsInOrder) {
  std::ostringstream out;
  std::uint64_t now = 1234;
  Transcript transcript(out, [&now] { return now; });
  transcript.Write("reg_subkeys", TranscriptFields()
                                      .Int("key", -1)
                                      .Texts("names", {"a", "b\xff"})
                                      .Unsigned("len", 65536)
                                      .Bool("ok", false)
                                      .Texts("none", {}));
  EXPECT_EQ(out.str(),
            "{\"t_ms\":1234,\"ev\":\"reg_subkeys\",\"key\":-1,\"names\":[\"a\",\"b\xEF\xBF\xBD\"],"
            "\"len\":65536,\"ok\":false,\"none\":[]}\n");
  EXPECT_TRUE(transcript.Good());
}

}  // namespace
}  // namespace omra
