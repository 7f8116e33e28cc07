/*
 * Checks, without writing, whether the carried firmware would update any drive on this machine,
 * and writes the result as a report. RunCheck takes the instance guard and routes the system's
 * simple dialogs into a SystemMessages list. It then builds the transport behind a ReadOnlyGate
 * and the form with a view that shows nothing, and hands them to Checker. Checker::Run lists the
 * drives as the program does at start-up, then sends each row through CheckRow, which either
 * explains why the row is not listed or walks the update's read-only steps in CheckListed. Each
 * row starts with an empty message list, so any system text captured during that row marks it as
 * an error, and the gate is checked after the listing and after every row.
 */
#include "programs/check_program.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "atapi/read_only_commands.h"
#include "atapi/tatapi.h"
#include "platform/inquiry.h"
#include "platform/terminal_safe.h"
#include "programs/version.h"

namespace omra {

namespace {

// The window's view while the drives are checked: nothing is drawn, no box is shown.
class SilentView : public IFormView {
 public:
  // Every box is answered with kIdNone, as if no button were pressed, so no step of the update
  // waits on the operator.
  int ShowMessageBox(const TMessageBox& /*box*/) override { return kIdNone; }
  void ShowMessage(const std::string& /*text*/) override {}
  void ProcessMessages() override {}
  void ControlChanged(ControlId /*id*/) override {}
  void RepaintNow(ControlId /*id*/) override {}
  void CloseWindow() override {}
};

// What the system would have shown in its simple dialog goes into the report instead.
class SystemMessages {
 public:
  // The handler captures `this`, so the object must outlive every message the system sends; the
  // destructor removes the handler, and copying is deleted so no copy can carry a stale pointer.
  explicit SystemMessages(ISystem& system) : system_(system) {
    system_.SetMessageHandler([this](const std::string& text) { texts.push_back(text); });
  }
  ~SystemMessages() { system_.SetMessageHandler(nullptr); }
  SystemMessages(const SystemMessages&) = delete;
  SystemMessages& operator=(const SystemMessages&) = delete;

  std::vector<std::string> texts;

 private:
  ISystem& system_;
};

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  // strnlen stops at the first NUL or at N, so a field filled to its end with no terminator still
  // gives all N characters: a char[8] holding ABCDEFGH yields 8 characters.
  return std::string(field, strnlen(field, N));
}

std::string Quoted(const std::string& text) {
  // Drive text passes through TerminalSafe with high bytes escaped before it is quoted, since it
  // comes from the drive.
  return "\"" + TerminalSafe(text, HighBytes::kEscaped) + "\"";
}

// A system message as one line: its line ends become spaces, trailing ones dropped.
std::string OneLine(std::string text) {
  // Example: "Error\r\n" becomes "Error  ", and the trailing spaces are then dropped to leave
  // "Error".
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Hex4(std::uint32_t value) {
  char text[12];
  // The format gives at least four upper-case digits and an h, for example 0xE000 becomes E000h;
  // the 12-byte buffer holds eight digits, the h and the NUL.
  std::snprintf(text, sizeof text, "%04Xh", static_cast<unsigned>(value));
  return text;
}

std::string DriveCountText(int count) {
  // Example: 1 gives "1 drive", while 0 and 2 give "0 drives" and "2 drives".
  return std::to_string(count) + (count == 1 ? " drive" : " drives");
}

// The drive kind as the update tells the kinds apart.
const char* KindText(const TUpdater& update) {
  // The flags are tested in this order and the first one set wins, so a drive flagged both
  // DvdRomDrive and DvdWriter is reported as a DVD-ROM reader.
  if (update.DvdRomDrive) return "DVD-ROM reader";
  if (update.ComboDriveB) return "CD-RW/DVD combo drive of family B";
  if (update.DvdWriter) return "DVD writer";
  return "CD writer or combo drive";
}

std::string RegionText(const TRegionCheck& region) {
  using Result = TRegionCheck::Result;
  const std::string where = "bank " + std::to_string(region.bank) + ", " +
                            std::to_string(region.length) + " bytes at " + Hex4(region.start);
  switch (region.result) {
    case Result::kNoRegion:
      return "none declared by the drive; nothing to bring in line";
    case Result::kEqual:
      return where + " already hold the image's bytes; would not be rewritten";
    case Result::kDiffers:
      return where + " differ from the image; would be rewritten before the banks are sent";
    case Result::kUnreadable:
      return where + " could not be read; would be left as they are";
  }
  return {};
}

enum class Verdict { kFits, kNoFit, kError };

class Checker {
 public:
  Checker(TAtapi& atapi, TForm1& form, const ReadOnlyGate& gate, SystemMessages& messages,
          std::ostream& report)
      : atapi_(atapi), form_(form), update_(form.Updater()), gate_(gate), messages_(messages), report_(report) {}

  int Run() {
    // No listing is tried without a transport; any system texts captured so far are written first,
    // indented.
    if (!atapi_.UsesPassThrough() && !atapi_.HasAspiLibrary()) {
      WriteSystemMessages("  ");
      report_ << "Result: not checked: without the ASPI library (WNASPI32.DLL) no drive can be "
                 "reached.\n";
      return kCheckFailed;
    }
    // The drive list as the program makes it at start-up.
    update_.ListMatchingDrives();
    // The listing itself may send commands, and a refused one ends the check before any drive is
    // judged.
    if (gate_.Refused()) return Refused();
    identity_ = form_.Edit1.Text;
    if (identity_.empty()) {
      report_ << "Carried firmware: the carried image names no drive\n";
    } else {
      // Slot 2 is reported only when CurrentImage equals Slots().Slot2; any other image is
      // reported as slot 1.
      const int slot = update_.CurrentImage == update_.Slots().Slot2 ? 2 : 1;
      report_ << "Carried firmware: " << Quoted(identity_) << " (slot " << slot << ")\n";
    }
    // A drive the system could not talk to while the drives were looked for.
    bool scan_failed = !messages_.texts.empty();
    WriteSystemMessages("");

    // DriveCount is capped at kMaxDrives so that each Drives[row] in CheckRow stays in range.
    const int count = atapi_.DriveCount < kMaxDrives ? atapi_.DriveCount : kMaxDrives;
    report_ << "Drives found: " << count << "\n";
    int fits = 0;
    int errors = 0;
    for (int row = 0; row < count; ++row) {
      const Verdict verdict = CheckRow(row);
      if (gate_.Refused()) return Refused();
      if (verdict == Verdict::kFits) ++fits;
      if (verdict == Verdict::kError) ++errors;
    }

    // The outcomes are ranked: any fit wins over errors, so three drives with one fit and one
    // error still give kCheckFits; errors come next, then no fit. With no drive and no listing
    // message, the result is kCheckNoFit.
    if (fits > 0) {
      report_ << "Result: the carried firmware fits " << fits << " of " << DriveCountText(count)
              << ".\n";
      return kCheckFits;
    }
    if (errors > 0 || (count == 0 && scan_failed)) {
      report_ << "Result: not checked: the system reported an error "
              << (count == 0 ? "while looking for drives" : "on a drive") << ".\n";
      return kCheckFailed;
    }
    if (count == 0) {
      report_ << "Result: no optical drive was found; nothing to update.\n";
    } else {
      report_ << "Result: the carried firmware fits none of the " << DriveCountText(count) << ".\n";
    }
    return kCheckNoFit;
  }

 private:
  // Called only after gate_.Refused() returned true, which is when FirstRefused is dereferenced.
  int Refused() {
    report_ << "Result: not checked: a command that is not a read was about to go out ("
            << CdbText(*gate_.FirstRefused()) << "); it was kept back.\n";
    return kCheckFailed;
  }

  void WriteSystemMessages(const char* indent) {
    for (const std::string& text : messages_.texts) {
      report_ << indent << "system: " << OneLine(text) << "\n";
    }
    // The list is emptied after writing, so later checks see only new texts.
    messages_.texts.clear();
  }

  // The SelDevice item that lists the row; -1 when it is not listed.
  int ItemOfRow(int row) const {
    const int items = static_cast<int>(form_.SelDevice.Items.size());
    // The search stops at kComboToDeviceEntries, so a row listed only past that point gives -1,
    // which WhyNotListed blames on the list's limit.
    for (int i = 0; i < items && i < kComboToDeviceEntries; ++i) {
      if (form_.RowOfItem(i) == row) return i;
    }
    return -1;
  }

  Verdict CheckRow(int row) {
    const TDriveEntry& entry = atapi_.Drives[static_cast<std::size_t>(row)];
    std::string name = atapi_.DeviceName(row);
    // Example: a name "D" becomes "D:", and a name already ending in a colon is kept as it is.
    if (name.empty() || name.back() != ':') name += ':';
    report_ << "Drive " << name << " " << Quoted(FieldText(entry.Description)) << ", revision "
            << Quoted(FieldText(entry.Revision)) << "\n";
    // Emptied here so that only texts raised by this row's commands turn its verdict into kError.
    messages_.texts.clear();
    const int item = ItemOfRow(row);
    std::string verdict_line;
    Verdict verdict = Verdict::kNoFit;
    if (item < 0) {
      // The row is selected even though it is not listed, so the Inquiry in WhyNotListed reaches
      // this drive.
      atapi_.SelectDevice(row);
      verdict_line = "not for this firmware: " + WhyNotListed(entry);
    } else {
      verdict = CheckListed(item, entry, &verdict_line);
    }
    if (!messages_.texts.empty()) {
      // The drive's answers cannot be trusted: whatever the checks concluded is not reported.
      WriteSystemMessages("  ");
      report_ << "  not checked: the system reported an error on this drive\n";
      return Verdict::kError;
    }
    report_ << "  " << verdict_line << "\n";
    return verdict;
  }

  std::string WhyNotListed(const TDriveEntry& entry) {
    if (identity_.empty()) return "the carried image names no drive";
    // The list compares the entry text (description, a space, revision) with the identity on
    // their first 24 characters.
    const std::string text = FieldText(entry.Description) + " " + FieldText(entry.Revision);
    if (std::strncmp(text.c_str(), identity_.c_str(), kIdentityMatchLength) != 0) {
      return "its vendor and product are not " + Quoted(identity_.substr(0, kIdentityMatchLength));
    }
    // The buffer starts zeroed, and the inquiry's result is ignored, so any byte it leaves
    // unwritten is compared as zero.
    DataBuffer<kInquiryLength> inquiry{};
    (void)atapi_.Inquiry(inquiry.data());
    const std::string drive_family{static_cast<char>(inquiry[kInquiryFamilyOffset]),
                                   static_cast<char>(inquiry[kInquiryFamilyOffset + 1])};
    const std::string image_family{static_cast<char>(update_.ImageFamilyCode[0]),
                                   static_cast<char>(update_.ImageFamilyCode[1])};
    if (drive_family != image_family) {
      return "its family code " + Quoted(drive_family) + " is not the firmware's " +
             Quoted(image_family);
    }
    // Reached when the name and the family both match yet the row is not listed, so the list's
    // limit is the remaining reason.
    return "the drive list holds no more than " + std::to_string(kComboToDeviceEntries) + " drives";
  }

  // The reason a step gave, in the operator's words and with the line the update would print.
  std::string NoFit(std::size_t first_line, const std::string& why) {
    std::string line = "would not update: " + why;
    const auto& lines = form_.ListBox1.Items;
    // The form's last line is quoted only when this drive's steps added one: with first_line 5 and
    // six lines, Items.back() is appended.
    if (lines.size() > first_line) line += " (" + Quoted(lines.back()) + ")";
    return line;
  }

  // The steps of the update up to its first write, in the update's order.
  Verdict CheckListed(int item, const TDriveEntry& entry, std::string* verdict_line) {
    // Counted before SelDeviceChange, so every line added while this drive is checked lies past
    // first_line.
    const std::size_t first_line = form_.ListBox1.Items.size();
    form_.SelDevice.ItemIndex = item;
    form_.SelDeviceChange();
    // Each drive as if it were the one picked in a fresh run.
    update_.SpecialModel = false;

    update_.ProbeDrive();
    report_ << "  kind: " << KindText(update_) << "\n";
    // Each failing step returns at once, so later steps, such as the region comparison, run only
    // for drives that passed the earlier ones.
    if (!update_.CheckSupportedDrive()) {
      *verdict_line =
          NoFit(first_line, update_.ModelRefused
                                ? "its model is not on the list of supported drives of family W0"
                                : "its family code is not the one the carried firmware names");
      return Verdict::kNoFit;
    }
    update_.DetectSpecialModel();
    if (!update_.CheckIdentity()) {
      *verdict_line =
          NoFit(first_line, "its vendor and product are not the ones the carried firmware names");
      return Verdict::kNoFit;
    }
    // One bank is allocated on the heap for the region comparison to read into.
    auto bank = std::make_unique<DataBuffer<kBankSize>>();
    report_ << "  region: " << RegionText(update_.CompareDriveRegion(bank->data())) << "\n";
    if (update_.SpecialModel && !update_.CheckDesignMatch()) {
      *verdict_line =
          NoFit(first_line, "its running firmware and the carried one differ in the design marker");
      return Verdict::kNoFit;
    }
    if (!IsImageUsable(update_.ImageInfo)) {
      // The update's own error line is added first, so NoFit quotes it after the reason.
      form_.AddMessage("Err:Image Error, bank count above 8 !!");
      *verdict_line = NoFit(first_line, "the carried image declares more than eight banks");
      return Verdict::kNoFit;
    }
    DataBuffer<kMemoryReadLength> memory{};
    // The memory is read only when the updater says the transfer needs it; otherwise this step
    // passes.
    if (update_.NeedsBank1Memory() && !update_.ReadBank1Memory(memory.data())) {
      *verdict_line = NoFit(first_line,
                            "the drive does not show its memory at E000h of bank 1, which the "
                            "bank transfer needs; an update would stop after the first bank");
      return Verdict::kNoFit;
    }
    if (!atapi_.UsesPassThrough() && update_.LateWFamily) {
      report_ << "  autorun: the update switches the drive's autorun notification off in the "
                 "registry first; when it was on, Windows restarts and the program must run "
                 "again before the drive is flashed\n";
    }
    const std::string from = FieldText(entry.Revision);
    // The characters past kIdentityMatchLength are the target revision; an identity no longer than
    // that gives an empty target, which is then compared with the drive's revision.
    const std::string to = identity_.size() > kIdentityMatchLength
                               ? identity_.substr(kIdentityMatchLength, kIdentityRevisionLength)
                               : std::string();
    // A drive already running the target revision still counts as a fit.
    if (from == to) {
      *verdict_line = "fits: an update would write revision " + Quoted(to) +
                      " again (the drive runs it already)";
    } else {
      *verdict_line = "fits: an update would change revision " + Quoted(from) + " -> " + Quoted(to);
    }
    return Verdict::kFits;
  }

  TAtapi& atapi_;
  TForm1& form_;
  TUpdater& update_;
  const ReadOnlyGate& gate_;
  SystemMessages& messages_;
  std::ostream& report_;
  // Set in Run from Edit1.Text after the listing; WhyNotListed and CheckListed read it.
  std::string identity_;
};

}  // namespace

int RunCheck(const Platform& platform, const TImageSlots& images, std::ostream& report) {
  report << "OMRAFlash " << ProgramVersion()
         << " check: commands that read only; nothing is written to any drive.\n";
  // A copy that runs may be updating a drive: nothing at all goes to the drives meanwhile.
  if (platform.guard.Acquire(kInstanceGuardName) == GuardResult::kAlreadyExists) {
    report << "Result: not checked: another copy of the program is running.\n";
    return kCheckFailed;
  }
  // Declared outside the try, so the handler stays installed until the transport and the form
  // built inside it are gone, and texts from their construction are caught.
  SystemMessages messages(platform.system);
  ReadOnlyGate gate;
  try {
    // The gate is placed in front of the transport here, so every command the form and the updater
    // send passes it.
    TAtapi atapi(platform.system, platform.aspi, platform.nt, {}, gate.AsGate());
    SilentView view;
    TForm1 form(TFormServices{atapi, view, platform.system, platform.registry, platform.restart,
                              platform.span, images});
    Checker checker(atapi, form, gate, messages, report);
    return checker.Run();
  } catch (const std::exception& error) {
    report << "Result: not checked: " << error.what() << "\n";
    return kCheckFailed;
  }
}

}  // namespace omra
