/*
 * Ties the update to its services and gives it the small helpers the other update steps lean on.
 * These helpers map a drive-list entry to its drive-table row, build bounded operator messages and
 * read the identity from bank 0 of the current image. Host calls (autorun, restart prompts) are
 * forwarded with the drive picked in the list.
 */
#include "update/updater.h"

#include <array>
#include <cstdio>
#include <memory>

#include "host/restart_prompts.h"
#include "image/identity.h"

namespace omra {

TUpdater::TUpdater(const TUpdateServices& services)
    : atapi_(services.atapi),
      window_(services.window),
      system_(services.system),
      registry_(services.registry),
      restart_(services.restart),
      span_(services.span),
      slots_(services.images) {}

std::optional<std::int32_t> TUpdater::RowOfItem(int index) const {
  // An index such as -1 or 10 gives none, so SelectedDrive returns null.
  if (index < 0 || index >= kComboToDeviceEntries) return std::nullopt;
  return ComboToDevice[static_cast<std::size_t>(index)];
}

const TDriveEntry* TUpdater::SelectedDrive() const {
  const auto row = RowOfItem(window_.SelectedItem());
  return row ? atapi_.Row(*row) : nullptr;
}

TMessageLine FormatMessageLine(const char* format, va_list args) {
  TMessageLine buffer{};
  // A longer result is cut to 99 characters plus the terminator.
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return buffer;
}

void TUpdater::AddMessageF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const TMessageLine line = FormatMessageLine(format, args);
  va_end(args);
  AddMessage(line.data());
}

void TUpdater::LoadImageIdentity() {
  // With no image, the family code and the design flag keep their earlier values.
  if (CurrentImage == nullptr) return;
  auto buffer = std::make_unique<std::array<std::uint8_t, kBankSize>>();
  LoadPlainBank0(CurrentImage, ImageInfo, buffer->data());
  const TImageIdentity identity = ExtractImageIdentity(buffer->data(), buffer->size());
  // Without an identity, the previous family code stays in place.
  if (identity.Found) {
    ImageFamilyCode = identity.FamilyCode;
    window_.ShowImageIdentity(identity.IdentityString);
  }
  // Only ever false -> true: a later image without the marker leaves it set.
  if (identity.DesignMarkerFound) DesignImage = true;
}

AutorunSwitch TUpdater::SwitchAutorun(std::uint8_t expected, std::uint8_t wanted) {
  // The drive may be null when the picked entry maps to no row.
  return omra::SwitchAutorun(registry_, system_, SelectedDrive(), expected, wanted);
}

void TUpdater::PromptRestart() { omra::PromptRestart(window_, restart_); }

void TUpdater::PromptRestartForAutorun() { omra::PromptRestartForAutorun(window_, restart_); }

}  // namespace omra
