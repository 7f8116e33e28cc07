/*
 * Writes a run as JSON lines, one event per line with its time in milliseconds. It also wraps a
 * program view so that dialogs, closes and window changes are recorded as they pass through. The
 * recording view keeps the last values it reported for the caption, panel, identity field, drive
 * list, selection, message count and each control's enabled flag, and writes an event only when
 * one of them differs. Progress is held back and written only when the shown percentage or range
 * changes. A held position is written before the next event or at Flush.
 */
#include "app/program/transcript.h"

#include <ostream>

#include "app/form1.h"

namespace omra {

namespace {

using Json = nlohmann::ordered_json;

// The span is taken in long long so extreme bounds cannot overflow. An empty or inverted range
// gives 0. Value 37 in 0..200 gives 3700/200 = 18.
int Percent(int value, int min, int max) {
  const long long span = static_cast<long long>(max) - min;
  if (span <= 0) return 0;
  return static_cast<int>((static_cast<long long>(value) - min) * 100 / span);
}

// Any other answer, such as kIdNone, is written as "none".
const char* AnswerName(int answer) {
  if (answer == kIdOk) return "ok";
  if (answer == kIdCancel) return "cancel";
  return "none";
}

// The same mapping as TForm1::Control. kForm has no control, so no enabled event is ever written
// for it.
const TControl* ControlOf(TForm1& form, ControlId id) {
  switch (id) {
    case ControlId::kForm:
      return nullptr;
    case ControlId::kGroupBox1:
      return &form.GroupBox1;
    case ControlId::kSelDevice:
      return &form.SelDevice;
    case ControlId::kGroupBox2:
      return &form.GroupBox2;
    case ControlId::kEdit1:
      return &form.Edit1;
    case ControlId::kBitBtn1:
      return &form.BitBtn1;
    case ControlId::kBitBtn2:
      return &form.BitBtn2;
    case ControlId::kSpeedButton1:
      return &form.SpeedButton1;
    case ControlId::kBitBtn3:
      return &form.BitBtn3;
    case ControlId::kListBox1:
      return &form.ListBox1;
    case ControlId::kStatusBar1:
      return &form.StatusBar1;
    case ControlId::kProgressBar1:
      return &form.ProgressBar1;
  }
  return nullptr;
}

// One enabled slot per enumerator, indexed by the id's value.
constexpr std::size_t kControlCount = static_cast<std::size_t>(ControlId::kProgressBar1) + 1;

}  // namespace

// An empty clock stamps every line with 0.
Transcript::Transcript(std::ostream& out, Clock now_ms) : out_(out), now_ms_(std::move(now_ms)) {}

void Transcript::WriteLine(std::uint64_t t_ms, const std::string& event, const Json& fields) {
  Json line = Json::object();
  line["t_ms"] = t_ms;
  line["ev"] = event;
  // The fields are added after t_ms and ev, so with ordered_json those two keys come first on each
  // line.
  for (const auto& [key, value] : fields.items()) line[key] = value;
  // Drive texts are bytes, not necessarily UTF-8: replace what cannot be written.
  out_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

void Transcript::FlushProgress() {
  if (!pending_) return;
  // The pending state is cleared and then remembered as written, so later Progress calls compare
  // against it.
  const ProgressState state = *pending_;
  pending_.reset();
  WriteLine(state.t_ms, "progress",
            Json{{"value", state.value}, {"min", state.min}, {"max", state.max}});
  written_ = state;
}

void Transcript::Write(const std::string& event, Json fields) {
  // A held progress state was taken earlier, so writing it first keeps the lines in time order.
  FlushProgress();
  WriteLine(now_ms_ ? now_ms_() : 0, event, fields);
}

void Transcript::Progress(int value, int min, int max) {
  // The state is stamped now, so a later flush carries the time the position was reached, not the
  // time it was written.
  const ProgressState state{value, min, max, now_ms_ ? now_ms_() : 0};
  const bool same_as_written =
      written_ && written_->value == value && written_->min == min && written_->max == max;
  // In 0..1000 with 400 written, a 401 is held (both 40%). A following 400 drops that held 401 and
  // writes nothing.
  if (same_as_written) {
    pending_.reset();
    return;
  }
  pending_ = state;
  // With 400 written in 0..1000, 405 stays held because both are 40%, while 410 is written because
  // it shows 41%.
  const bool visible_change = !written_ || written_->min != min || written_->max != max ||
                              Percent(written_->value, min, max) != Percent(value, min, max);
  if (visible_change) FlushProgress();
}

void Transcript::Exit(int code) {
  Write("exit", Json{{"code", code}});
  // Flush also writes any held progress, so the exit line is the last line and reaches the stream.
  Flush();
}

void Transcript::Flush() {
  FlushProgress();
  out_.flush();
}

RecordingView::RecordingView(IProgramView& inner, Transcript& transcript)
    : inner_(inner), transcript_(transcript), enabled_(kControlCount, true) {}

int RecordingView::ShowMessageBox(const TMessageBox& box) {
  // The box is shown first so that its line can carry the answer. Its time is therefore when the
  // box closed.
  const int answer = inner_.ShowMessageBox(box);
  transcript_.Write("box",
                    Json{{"caption", box.Caption},
                         {"text", box.Text},
                         {"buttons", box.Buttons == MbButtons::kOkCancel ? "okcancel" : "ok"},
                         {"icon", box.Icon == MbIcon::kError ? "error" : "warning"},
                         {"system_modal", box.SystemModal},
                         {"answer", AnswerName(answer)}});
  return answer;
}

void RecordingView::ShowMessage(const std::string& text) {
  // Written before showing, so the line's time is when the dialog opened.
  transcript_.Write("show_message", Json{{"text", text}});
  inner_.ShowMessage(text);
}

void RecordingView::ShowErrorBox(const std::string& text) {
  transcript_.Write("error_box", Json{{"text", text}});
  inner_.ShowErrorBox(text);
}

void RecordingView::SetApplicationTitle(const std::string& title) {
  transcript_.Write("title", Json{{"text", title}});
  inner_.SetApplicationTitle(title);
}

void RecordingView::Attach(TForm1& form) {
  // The snapshot means only changes after Attach become events; the starting state itself is not
  // written.
  form_ = &form;
  lines_ = form.ListBox1.Items.size();
  caption_ = form.Caption;
  panel_ = form.StatusBar1.Panel0;
  edit1_ = form.Edit1.Text;
  drives_ = form.SelDevice.Items;
  drive_index_ = form.SelDevice.ItemIndex;
  for (std::size_t i = 0; i < kControlCount; ++i) {
    const TControl* control = ControlOf(form, static_cast<ControlId>(i));
    // kForm has no control, so its slot stays true.
    enabled_[i] = control == nullptr || control->Enabled;
  }
  inner_.Attach(form);
}

void RecordingView::Detach() {
  form_ = nullptr;
  inner_.Detach();
}

void RecordingView::CloseWindow() {
  // Without an attached form the close is recorded as allowed.
  const bool allowed = form_ == nullptr || form_->CanClose();
  transcript_.Write("close", Json{{"allowed", allowed}});
  inner_.CloseWindow();
}

void RecordingView::Observe(ControlId id) {
  if (form_ == nullptr) return;
  TForm1& form = *form_;
  switch (id) {
    case ControlId::kListBox1:
      // lines_ counts the lines already written, so several lines added between two notifications
      // are each written once, in order.
      for (; lines_ < form.ListBox1.Items.size(); ++lines_) {
        transcript_.Write("message", Json{{"text", form.ListBox1.Items[lines_]}});
      }
      break;
    case ControlId::kProgressBar1:
      // Progress goes through the Transcript's hold-back instead of being written directly.
      transcript_.Progress(form.ProgressBar1.Position, form.ProgressBar1.Min,
                           form.ProgressBar1.Max);
      break;
    case ControlId::kForm:
      if (form.Caption != caption_) {
        caption_ = form.Caption;
        transcript_.Write("caption", Json{{"text", caption_}});
      }
      break;
    case ControlId::kStatusBar1:
      if (form.StatusBar1.Panel0 != panel_) {
        panel_ = form.StatusBar1.Panel0;
        transcript_.Write("panel", Json{{"text", panel_}});
      }
      break;
    case ControlId::kEdit1:
      if (form.Edit1.Text != edit1_) {
        edit1_ = form.Edit1.Text;
        transcript_.Write("edit1", Json{{"text", edit1_}});
      }
      break;
    case ControlId::kSelDevice:
      // Any change to the list writes the whole list. A selection reset by the clear is then
      // written as a separate event.
      if (form.SelDevice.Items != drives_) {
        drives_ = form.SelDevice.Items;
        transcript_.Write("drive_list", Json{{"items", drives_}});
      }
      if (form.SelDevice.ItemIndex != drive_index_) {
        drive_index_ = form.SelDevice.ItemIndex;
        transcript_.Write("select", Json{{"index", drive_index_}});
      }
      break;
    default:
      break;
  }
  // The enabled flag is checked for every id, so a SetEnabled on any control is reported through
  // its ControlChanged.
  const TControl* control = ControlOf(form, id);
  const auto index = static_cast<std::size_t>(id);
  if (control != nullptr && control->Enabled != enabled_[index]) {
    enabled_[index] = control->Enabled;
    transcript_.Write("enabled", Json{{"control", ControlName(id)}, {"enabled", control->Enabled}});
  }
}

void RecordingView::ControlChanged(ControlId id) {
  // The event is written before the inner view acts on the change.
  Observe(id);
  inner_.ControlChanged(id);
}

void RecordingView::RepaintNow(ControlId id) {
  // AddMessage notifies through RepaintNow, not ControlChanged, so new message lines are recorded
  // here.
  Observe(id);
  inner_.RepaintNow(id);
}

}  // namespace omra
