#pragma once
// The transcript of a run: one JSON object per line, in the order things happened, each with the
// virtual time. RecordingView writes what the window shows and asks; the simulator's listeners
// add drive commands, registry access and restart requests.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_view.h"

namespace omra {

// The fields of one transcript line, formatted as they are added: the line is compact JSON
// with the keys in the order given. Texts that are not valid UTF-8 have each broken sequence
// replaced by U+FFFD.
class TranscriptFields {
 public:
  TranscriptFields& Text(std::string_view key, std::string_view value);
  TranscriptFields& Texts(std::string_view key, const std::vector<std::string>& values);
  TranscriptFields& Int(std::string_view key, std::int64_t value);
  TranscriptFields& Unsigned(std::string_view key, std::uint64_t value);
  TranscriptFields& Bool(std::string_view key, bool value);
  // What follows `{"t_ms":...,"ev":"..."`: `,"key":value` for each field.
  const std::string& Body() const { return body_; }

 private:
  void Key(std::string_view key);
  std::string body_;
};

// Appends `text` as a JSON string (quotes included) to `out`.
void AppendJsonString(std::string& out, std::string_view text);

// Who reads a line: every output, only the transcripts, or only the recordings (a recording is a
// transcript with what a replay needs on top: see docs/transcript-format.md).
enum class Audience { kAll, kTranscripts, kRecordings };

class Transcript {
 public:
  using Clock = std::function<std::uint64_t()>;
  // A transcript with no output yet (AddOutput).
  explicit Transcript(Clock now_ms);
  // A transcript that writes to `out`.
  Transcript(std::ostream& out, Clock now_ms);

  // One more output; `recording` says whether it takes the recording's lines too.
  void AddOutput(std::ostream& out, bool recording);
  bool HasRecording() const;
  bool HasTranscript() const;

  // Writes {"t_ms":..., "ev":event, ...fields} as one flushed line to the outputs of `audience`;
  // `recording_extra` is added to the line for the recordings only. A progress change that was
  // held back is written first.
  void Write(std::string_view event, const TranscriptFields& fields = {},
             Audience audience = Audience::kAll, const TranscriptFields* recording_extra = nullptr);
  // The same with the time given (a command written once its result is known, at the time it
  // was issued).
  void WriteAt(std::uint64_t t_ms, std::string_view event, const TranscriptFields& fields,
               Audience audience, const TranscriptFields* recording_extra = nullptr);
  std::uint64_t NowMs() const { return now_ms_ ? now_ms_() : 0; }
  // A progress change: written at once when the range or the whole percentage changes, else
  // held back until the next other event (so the last position of a long scan is kept without
  // a line for each of its steps).
  void Progress(int value, int min, int max);
  void Exit(int code);
  void Flush();
  // False once a line could not be written (a full disk, a closed pipe) to any output.
  bool Good() const;
  // Whether the outputs of this kind have all taken every line.
  bool Good(bool recording) const;

 private:
  void WriteLine(std::uint64_t t_ms, std::string_view event, const TranscriptFields& fields,
                 Audience audience, const TranscriptFields* recording_extra);
  void FlushProgress();

  struct Output {
    std::ostream* out;
    bool recording;
  };

  struct ProgressState {
    int value = 0;
    int min = 0;
    int max = 0;
    std::uint64_t t_ms = 0;
  };
  std::vector<Output> outputs_;
  Clock now_ms_;
  std::optional<ProgressState> written_;
  std::optional<ProgressState> pending_;
  std::string line_;  // reused for every line
};

// Records the window's side of a run and passes every request on to the real view.
class RecordingView : public IProgramView {
 public:
  RecordingView(IProgramView& inner, Transcript& transcript);

  int ShowMessageBox(const TMessageBox& box) override;
  void ShowMessage(const std::string& text) override;
  void ProcessMessages() override { inner_.ProcessMessages(); }
  void ControlChanged(ControlId id) override;
  void RepaintNow(ControlId id) override;
  void CloseWindow() override;
  void OperatorActed(const std::string& action) override;
  void CloseAskedByOperator(bool allowed) override;

  void SetApplicationTitle(const std::string& title) override;
  void Attach(TForm1& form) override;
  void Detach() override;
  void RunEventLoop() override { inner_.RunEventLoop(); }
  void ShowErrorBox(const std::string& text) override;

 private:
  void Observe(ControlId id);

  IProgramView& inner_;
  Transcript& transcript_;
  TForm1* form_ = nullptr;
  std::size_t lines_ = 0;
  std::string caption_;
  std::string panel_;
  std::string edit1_;
  std::vector<std::string> drives_;
  int drive_index_ = -1;
  std::vector<bool> enabled_;
};

}  // namespace omra
