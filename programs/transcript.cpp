/*
 * Writes a run as JSON lines to one or more streams, each marked as a transcript or a recording.
 * TranscriptFields builds a line's body as comma-led key/value pieces, and Transcript puts the
 * time and event in front and sends the line to each output whose audience matches. Progress
 * positions are held back and merged so that only visible changes and loop ends are written; any
 * other write first writes a held position, so lines stay in time order. RecordingView wraps a
 * program view: it passes every call on and records boxes with their answers, new list lines, and
 * changes to captions, texts, the drive list and enabled flags, measured against what the form
 * held at Attach.
 */
#include "programs/transcript.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "app/form1.h"

namespace omra {

namespace {

// Whole percent of value along min..max, computed in long long so wide int ranges cannot overflow;
// an empty or reversed range gives 0. Example: value 5, min 0, max 8 gives 500 / 8 = 62.
int Percent(int value, int min, int max) {
  const long long span = static_cast<long long>(max) - min;
  if (span <= 0) return 0;
  return static_cast<int>((static_cast<long long>(value) - min) * 100 / span);
}

// Any value other than the two known IDs is written as none.
const char* AnswerName(int answer) {
  if (answer == kIdOk) return "ok";
  if (answer == kIdCancel) return "cancel";
  return "none";
}

}  // namespace

// Quotes text as a JSON string: ASCII control characters are escaped and valid UTF-8 is copied as
// is. Each byte that cannot start a sequence, and each broken sequence, becomes U+FFFD, so every
// line stays valid JSON whatever bytes the program shows.
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: how many continuation bytes follow, and the range the first of
    // them must lie in (which rules out overlong forms, surrogates and values past U+10FFFF).
    std::size_t follow = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so two-byte leads start at 0xC2.
    if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
    } else if (c == 0xE0) {
      follow = 2;
      low = 0xA0;
    } else if (c == 0xED) {
      follow = 2;
      high = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF) {
      follow = 2;
    } else if (c == 0xF0) {
      follow = 3;
      low = 0x90;
    } else if (c == 0xF4) {
      follow = 3;
      high = 0x8F;
    } else if (c >= 0xF1 && c <= 0xF3) {
      follow = 3;
    } else {
      out += kReplacement;  // a byte that cannot begin a sequence
      ++i;
      continue;
    }
    // The loop also stops at the end of text, so a sequence cut short there counts as broken.
    // Example: E2 82 at the end: follow is 2, k=1 passes, k=2 reaches the end, and k=2 is not
    // greater than follow, so one replacement is written and i advances by 2.
    std::size_t k = 1;
    for (; k <= follow && i + k < text.size(); ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) break;
    }
    if (k > follow) {
      out.append(text.substr(i, follow + 1));
    } else {
      // The broken sequence becomes one replacement; the byte that broke it starts anew.
      out += kReplacement;
    }
    // On success k is follow+1 and the whole sequence is skipped. On a break it skips the lead and
    // the good continuations: with E2 41, k stays 1, so 'A' is read next.
    i += k;
  }
  out += '"';
}

// Every key is led by a comma because the body always follows the event field in WriteLine; a body
// is a run of pieces, never a whole object.
void TranscriptFields::Key(std::string_view key) {
  body_ += ',';
  AppendJsonString(body_, key);
  body_ += ':';
}

TranscriptFields& TranscriptFields::Text(std::string_view key, std::string_view value) {
  Key(key);
  AppendJsonString(body_, value);
  return *this;
}

TranscriptFields& TranscriptFields::Texts(std::string_view key,
                                          const std::vector<std::string>& values) {
  Key(key);
  body_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) body_ += ',';
    AppendJsonString(body_, values[i]);
  }
  body_ += ']';
  return *this;
}

TranscriptFields& TranscriptFields::Int(std::string_view key, std::int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

TranscriptFields& TranscriptFields::Unsigned(std::string_view key, std::uint64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

TranscriptFields& TranscriptFields::Bool(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

Transcript::Transcript(Clock now_ms) : now_ms_(std::move(now_ms)) {}

Transcript::Transcript(std::ostream& out, Clock now_ms) : now_ms_(std::move(now_ms)) {
  AddOutput(out, false);
}

void Transcript::AddOutput(std::ostream& out, bool recording) {
  outputs_.push_back(Output{&out, recording});
}

bool Transcript::HasRecording() const {
  return std::any_of(outputs_.begin(), outputs_.end(), [](const Output& o) { return o.recording; });
}

bool Transcript::HasTranscript() const {
  return std::any_of(outputs_.begin(), outputs_.end(),
                     [](const Output& o) { return !o.recording; });
}

// The common part is built once in the reused member buffer; for each output it is cut back to
// that length, the recording-only fields are added for recordings, and then the line is closed.
// kTranscripts skips recordings, kRecordings skips transcripts, and kAll reaches every output.
void Transcript::WriteLine(std::uint64_t t_ms, std::string_view event,
                           const TranscriptFields& fields, Audience audience,
                           const TranscriptFields* recording_extra) {
  line_.assign("{\"t_ms\":");
  line_ += std::to_string(t_ms);
  line_ += ",\"ev\":";
  AppendJsonString(line_, event);
  line_ += fields.Body();
  const std::size_t common = line_.size();
  for (const Output& output : outputs_) {
    if ((audience == Audience::kTranscripts && output.recording) ||
        (audience == Audience::kRecordings && !output.recording)) {
      continue;
    }
    line_.resize(common);
    if (output.recording && recording_extra != nullptr) line_ += recording_extra->Body();
    line_ += "}\n";
    // A line at a time: a run that is killed loses no line already written.
    output.out->write(line_.data(), static_cast<std::streamsize>(line_.size()));
    output.out->flush();
  }
}

bool Transcript::Good() const {
  return std::none_of(outputs_.begin(), outputs_.end(),
                      [](const Output& o) { return o.out->fail(); });
}

// Only outputs of the given kind are checked; with no output of that kind the answer is true.
bool Transcript::Good(bool recording) const {
  return std::none_of(outputs_.begin(), outputs_.end(), [recording](const Output& o) {
    return o.recording == recording && o.out->fail();
  });
}

// The held position is cleared before the write and becomes written_, the reference for the next
// Progress; its line keeps the time the position was first reached, not the current time.
void Transcript::FlushProgress() {
  if (!pending_) return;
  const ProgressState state = *pending_;
  pending_.reset();
  WriteLine(
      state.t_ms, "progress",
      TranscriptFields().Int("value", state.value).Int("min", state.min).Int("max", state.max),
      Audience::kAll, nullptr);
  written_ = state;
}

void Transcript::Write(std::string_view event, const TranscriptFields& fields,
                       Audience audience, const TranscriptFields* recording_extra) {
  // A held progress line is written first, so the file stays in time order.
  FlushProgress();
  WriteLine(NowMs(), event, fields, audience, recording_extra);
}

void Transcript::WriteAt(std::uint64_t t_ms, std::string_view event,
                         const TranscriptFields& fields, Audience audience,
                         const TranscriptFields* recording_extra) {
  FlushProgress();
  WriteLine(t_ms, event, fields, audience, recording_extra);
}

// Example, range 0..1000 with 0 written: 3 and then 5 are held (still 0%, same direction); 10
// reaches 1% and is written. If 12 is held and 0 follows, the direction turns, so 12 is written
// first as the loop's last position, and then 0 (1% to 0%).
void Transcript::Progress(int value, int min, int max) {
  const ProgressState state{value, min, max, now_ms_ ? now_ms_() : 0};
  // A held-back position is the last of its loop unless this change carries the loop on (same
  // range, same direction): a loop that stops early keeps its last position.
  // The same position again changes nothing: it stays held with the time it was first reached.
  if (pending_ && pending_->value == value && pending_->min == min && pending_->max == max) return;
  if (pending_ && written_) {
    // Returns -1, 0 or 1 for a fall, no change or a rise.
    const auto direction = [](int from, int to) { return (to > from) - (to < from); };
    const bool carries_on =
        pending_->min == min && pending_->max == max &&
        direction(written_->value, pending_->value) == direction(pending_->value, value);
    if (!carries_on) FlushProgress();
  }
  // The position already on file needs no new line, and anything still held is dropped.
  const bool same_as_written =
      written_ && written_->value == value && written_->min == min && written_->max == max;
  if (same_as_written) {
    pending_.reset();
    return;
  }
  pending_ = state;
  // The first position, a new range, or a move of a whole percent is written at once; smaller
  // moves stay held.
  const bool visible_change = !written_ || written_->min != min || written_->max != max ||
                              Percent(written_->value, min, max) != Percent(value, min, max);
  if (visible_change) FlushProgress();
}

// The exit line is written and then every output is flushed, so the file ends complete.
void Transcript::Exit(int code) {
  Write("exit", TranscriptFields().Int("code", code));
  Flush();
}

void Transcript::Flush() {
  FlushProgress();
  for (const Output& output : outputs_) output.out->flush();
}

// One enabled flag per control, all true until Attach reads the form's real state.
RecordingView::RecordingView(IProgramView& inner, Transcript& transcript)
    : inner_(inner), transcript_(transcript), enabled_(kControlCount, true) {}

// The inner view answers first, so the line can carry the answer it gave.
int RecordingView::ShowMessageBox(const TMessageBox& box) {
  const int answer = inner_.ShowMessageBox(box);
  transcript_.Write("box",
                    TranscriptFields()
                        .Text("caption", box.Caption)
                        .Text("text", box.Text)
                        .Text("buttons", box.Buttons == MbButtons::kOkCancel ? "okcancel" : "ok")
                        .Text("icon", box.Icon == MbIcon::kError ? "error" : "warning")
                        .Bool("system_modal", box.SystemModal)
                        .Text("answer", AnswerName(answer)));
  return answer;
}

void RecordingView::ShowMessage(const std::string& text) {
  transcript_.Write("show_message", TranscriptFields().Text("text", text));
  inner_.ShowMessage(text);
}

void RecordingView::ShowErrorBox(const std::string& text) {
  transcript_.Write("error_box", TranscriptFields().Text("text", text));
  inner_.ShowErrorBox(text);
}

void RecordingView::SetApplicationTitle(const std::string& title) {
  transcript_.Write("title", TranscriptFields().Text("text", title));
  inner_.SetApplicationTitle(title);
}

// Takes a snapshot of the form so that Observe writes only later changes; a control the form does
// not have counts as enabled.
void RecordingView::Attach(TForm1& form) {
  form_ = &form;
  lines_ = form.ListBox1.Items.size();
  caption_ = form.Caption;
  panel_ = form.StatusBar1.Panel0;
  edit1_ = form.Edit1.Text;
  drives_ = form.SelDevice.Items;
  drive_index_ = form.SelDevice.ItemIndex;
  for (std::size_t i = 0; i < kControlCount; ++i) {
    const TControl* control = form.Control(static_cast<ControlId>(i));
    enabled_[i] = control == nullptr || control->Enabled;
  }
  inner_.Attach(form);
}

void RecordingView::Detach() {
  form_ = nullptr;
  inner_.Detach();
}

// Whether the form allows closing is asked before the inner view acts; with no form attached, a
// close counts as allowed.
void RecordingView::CloseWindow() {
  const bool allowed = form_ == nullptr || form_->CanClose();
  transcript_.Write("close", TranscriptFields().Bool("allowed", allowed));
  inner_.CloseWindow();
}

void RecordingView::CloseAskedByOperator(bool allowed) {
  // The same as a close the program asks for: the transcript says whether the window closed.
  transcript_.Write("close", TranscriptFields().Bool("allowed", allowed));
  inner_.CloseAskedByOperator(allowed);
}

void RecordingView::OperatorActed(const std::string& action) {
  // Only a replay needs it: the transcript shows what the action did.
  transcript_.Write("action", TranscriptFields().Text("name", action), Audience::kRecordings);
  inner_.OperatorActed(action);
}

// Each case compares the form with its snapshot and writes one line per change. The list box
// writes every line past the count last seen and moves the count on; the progress bar goes through
// Transcript::Progress and its holding.
void RecordingView::Observe(ControlId id) {
  if (form_ == nullptr) return;
  TForm1& form = *form_;
  switch (id) {
    case ControlId::kListBox1:
      for (; lines_ < form.ListBox1.Items.size(); ++lines_) {
        transcript_.Write("message", TranscriptFields().Text("text", form.ListBox1.Items[lines_]));
      }
      break;
    case ControlId::kProgressBar1:
      transcript_.Progress(form.ProgressBar1.Position, form.ProgressBar1.Min,
                           form.ProgressBar1.Max);
      break;
    case ControlId::kForm:
      if (form.Caption != caption_) {
        caption_ = form.Caption;
        transcript_.Write("caption", TranscriptFields().Text("text", caption_));
      }
      break;
    case ControlId::kStatusBar1:
      if (form.StatusBar1.Panel0 != panel_) {
        panel_ = form.StatusBar1.Panel0;
        transcript_.Write("panel", TranscriptFields().Text("text", panel_));
      }
      break;
    case ControlId::kEdit1:
      if (form.Edit1.Text != edit1_) {
        edit1_ = form.Edit1.Text;
        transcript_.Write("edit1", TranscriptFields().Text("text", edit1_));
      }
      break;
    case ControlId::kSelDevice:
      if (form.SelDevice.Items != drives_) {
        drives_ = form.SelDevice.Items;
        transcript_.Write("drive_list", TranscriptFields().Texts("items", drives_));
      }
      if (form.SelDevice.ItemIndex != drive_index_) {
        drive_index_ = form.SelDevice.ItemIndex;
        transcript_.Write("select", TranscriptFields().Int("index", drive_index_));
      }
      break;
    default:
      break;
  }
  // For every observed control the enabled flag is compared as well, giving one "enabled" line
  // each time it flips.
  const TControl* control = form.Control(id);
  const auto index = static_cast<std::size_t>(id);
  if (control != nullptr && control->Enabled != enabled_[index]) {
    enabled_[index] = control->Enabled;
    transcript_.Write(
        "enabled",
        TranscriptFields().Text("control", ControlName(id)).Bool("enabled", control->Enabled));
  }
}

// Observed before it is passed on, so the transcript line comes before anything the inner view
// does.
void RecordingView::ControlChanged(ControlId id) {
  Observe(id);
  inner_.ControlChanged(id);
}

void RecordingView::RepaintNow(ControlId id) {
  Observe(id);
  inner_.RepaintNow(id);
}

}  // namespace omra
