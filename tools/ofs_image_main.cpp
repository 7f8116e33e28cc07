// ofs-image: inspects, packs and unpacks OFS images, and writes the empty template and the demo
// image. A hidden sub-command turns two slot images into the C++ source the program carries.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "image/identity.h"
#include "image/ofs_builder.h"
#include "image/ofs_image.h"
#include "image/transform.h"
#include "omra_version.h"
#include "platform/standard_streams.h"
#include "platform/terminal_safe.h"
#include "tools/file_io.h"

namespace omra::tool {
namespace {

namespace fs = std::filesystem;

bool HasMagic(const ByteVector& image, const char* magic) {
  return image.size() >= 16 && std::equal(image.begin(), image.begin() + 16, magic);
}

std::string SizeError(const fs::path& path, std::uint64_t size) {
  return "'" + path.string() + "' is " + std::to_string(size) + " bytes; an OFS image is exactly " +
         std::to_string(kImageSize) + " bytes";
}

// An image file of the right size. The magic is checked by the caller.
ByteVector ReadImageFile(const fs::path& path) {
  const auto size_error = [&path](std::uint64_t size) { return SizeError(path, size); };
  ByteVector image = ReadFileBytes(path, kImageSize, size_error);
  if (image.size() != kImageSize) throw ToolError(size_error(image.size()));
  return image;
}

ByteVector ReadSlotImage(int slot, const fs::path& path) {
  try {
    return ReadImageFile(path);
  } catch (const ToolError& error) {
    throw ToolError("slot " + std::to_string(slot) + ": " + error.what());
  }
}

// An image with banks: magic "OMRA FILE SYSTEM" and 1 to 8 banks.
TImageInfo CheckImage(const fs::path& path, const ByteVector& image) {
  if (!HasImageMagic(image.data())) {
    throw ToolError("'" + path.string() + "' has no OFS image magic \"OMRA FILE SYSTEM\"");
  }
  TImageInfo info;
  LoadImageHeader(image.data(), info);
  if (info.BankCount == 0 || info.BankCount > kBankSlots) {
    throw ToolError("'" + path.string() + "' declares " + std::to_string(info.BankCount) +
                    " banks; an image holds 1 to 8");
  }
  return info;
}

std::string Hex16(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

void PrintTemplateInfo(const fs::path& path, const ByteVector& image) {
  const bool intact = image == BuildTemplate();
  std::cout << "file:           " << path.string() << "\n"
            << "kind:           empty template (\"OMRA FILE TEMP2M\"): holds no image\n"
            << "content:        "
            << (intact ? "the standard template" : "differs from the standard template") << "\n";
}

void RunInfo(const fs::path& path) {
  const ByteVector image = ReadImageFile(path);
  if (HasMagic(image, kTemplateMagic)) {
    PrintTemplateInfo(path, image);
    return;
  }
  const TImageInfo info = CheckImage(path, image);
  const std::uint16_t plain_sum = ImagePlainChecksum(image.data());
  std::string scramble = "stored plain";
  if (info.ScrambleFlag == 1) scramble = "stored scrambled";
  char flag[8];
  std::snprintf(flag, sizeof flag, "0x%02X", info.ScrambleFlag);

  std::array<std::uint8_t, kBankSize> bank0{};
  LoadPlainBank0(image.data(), info, bank0.data());
  const TImageIdentity identity = ExtractImageIdentity(bank0.data(), bank0.size());

  char type[8];
  std::snprintf(type, sizeof type, "0x%02X", info.ImageType);
  std::cout << "file:           " << path.string() << "\n"
            << "kind:           OFS image\n"
            << "magic:          "
            << TerminalSafe(std::string(image.begin(), image.begin() + 16), HighBytes::kEscaped)
            << "\n"
            << "label:          \""
            << TerminalSafe(std::string(info.Label, std::find(info.Label, info.Label + 24, '\0')),
                            HighBytes::kEscaped)
            << "\"\n"
            << "image type:     " << type << "\n"
            << "scramble flag:  " << flag << " (" << scramble << ")\n"
            << "checksum:       " << Hex16(info.Checksum) << " in the header, " << Hex16(plain_sum)
            << " over the plain bank data: "
            << (info.Checksum == plain_sum ? "they agree" : "MISMATCH") << "\n"
            << "bank count:     " << info.BankCount << "\n";
  for (std::size_t b = 0; b < info.BankCount; ++b) {
    std::cout << "bank " << b << " length:  " << Hex16(info.BankLength[b]) << " ("
              << info.BankLength[b] << " bytes)\n";
  }
  if (identity.Found) {
    std::cout << "identity:       \"" << TerminalSafe(identity.IdentityString, HighBytes::kEscaped)
              << "\"\n"
              << "family code:    \""
              << TerminalSafe(std::string(identity.FamilyCode.begin(), identity.FamilyCode.end()),
                              HighBytes::kEscaped)
              << "\"\n";
  } else {
    std::cout << "identity:       none found (no drive will match this image)\n";
  }
  std::cout << "design marker:  " << (identity.DesignMarkerFound ? "present" : "absent") << "\n";
}

void RunPack(const std::vector<fs::path>& inputs, const fs::path& output, bool scramble) {
  if (inputs.empty() || inputs.size() > kBankSlots) {
    throw ToolError("pack takes 1 to 8 bank files, got " + std::to_string(inputs.size()));
  }
  std::vector<ByteVector> banks;
  for (const auto& input : inputs) {
    ByteVector bank = ReadFileBytes(input, kMaxBankLength, [&input](std::uint64_t size) {
      return "'" + input.string() + "' is " + std::to_string(size) +
             " bytes; a bank holds at most 65535 bytes";
    });
    if (scramble && !bank.empty() && bank[0] != kTransformStartOffset) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "begins with 0x%02X; a bank to scramble must begin with 0x%02X so that its "
                    "stored bytes transform back into the plain ones",
                    bank[0], kTransformStartOffset);
      throw ToolError("'" + input.string() + "' " + text);
    }
    banks.push_back(std::move(bank));
  }
  std::string error;
  const ByteVector image = BuildOfsImage(banks, scramble, std::nullopt, &error);
  if (image.empty()) throw ToolError("cannot pack: " + error);
  WriteFileAtomically(output, image);
}

void RunUnpack(const fs::path& path, const fs::path& dir) {
  const ByteVector image = ReadImageFile(path);
  const TImageInfo info = CheckImage(path, image);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) throw ToolError("cannot create the directory '" + dir.string() + "': " + ec.message());
  }
  std::vector<std::pair<fs::path, ByteVector>> files;
  for (std::size_t b = 0; b < info.BankCount; ++b) {
    files.emplace_back(dir / ("bank" + std::to_string(b) + ".bin"), PlainBankData(image.data(), b));
  }
  WriteFilesAtomically(files);
}

// The C++ source with the two slots, for the build. Decimal bytes keep the file small enough
// and compile with any C++ compiler.
std::string SlotSource(const ByteVector& slot1, const ByteVector& slot2, const fs::path& name1,
                       const fs::path& name2) {
  std::string out;
  out.reserve(5 * kImageSize);
  out += "// Generated by ofs-image emit-slots from " + name1.filename().string() + " and " +
         name2.filename().string() + "; do not edit.\n";
  out += "#include \"image/ofs_image.h\"\n\nnamespace omra {\nnamespace {\n";
  auto emit = [&out](const char* name, const ByteVector& bytes) {
    out += "alignas(16) const std::uint8_t ";
    out += name;
    out += "[kImageSize] = {\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      out += std::to_string(bytes[i]);
      out += (i % 32 == 31) ? ",\n" : ",";
    }
    out += "};\n";
  };
  emit("kSlot1", slot1);
  emit("kSlot2", slot2);
  out += "}  // namespace\n\nTImageSlots BuiltInSlots() { return TImageSlots{kSlot1, kSlot2}; }\n";
  out += "\n}  // namespace omra\n";
  return out;
}

void RunEmitSlots(const fs::path& path1, const fs::path& path2, const fs::path& output) {
  const ByteVector slot1 = ReadSlotImage(1, path1);
  const ByteVector slot2 = ReadSlotImage(2, path2);
  const std::string source = SlotSource(slot1, slot2, path1, path2);
  WriteFileAtomically(output, ByteVector(source.begin(), source.end()));
}

int Run(int argc, char** argv) {
  CLI::App app{"ofs-image: inspect, pack and unpack OFS firmware images"};
  app.require_subcommand(1);
  app.footer("Exit code 0 when done; 1 on any error, which is one line on stderr.");
  // The tool carries no firmware: its version and licence only.
  app.set_version_flag("--version", std::string("ofs-image " OMRA_VERSION "\n" OMRA_LICENSE_TEXT),
                       "Print the version, then end");

  fs::path info_image;
  auto* info = app.add_subcommand("info", "Show the header, checksums and identity of an image");
  info->add_option("IMAGE", info_image, "OFS image file")->required();

  std::vector<fs::path> pack_inputs;
  fs::path pack_output;
  bool pack_scramble = false;
  auto* pack = app.add_subcommand("pack", "Build an OFS image from 1 to 8 plain bank files");
  pack->add_option("BANKS", pack_inputs,
                   "plain bank files, bank 0 first (at most 65535 bytes each)")
      ->required();
  pack->add_option("-o,--output", pack_output, "output image file")->required();
  pack->add_flag("--scramble", pack_scramble,
                 "store the banks scrambled (each bank must begin with the transform's starting "
                 "offset)");

  fs::path unpack_image;
  fs::path unpack_dir;
  auto* unpack = app.add_subcommand("unpack", "Write the plain banks of an image as bank0.bin ...");
  unpack->add_option("IMAGE", unpack_image, "OFS image file")->required();
  unpack->add_option("DIR", unpack_dir, "output directory")->required();

  fs::path template_output;
  auto* tmpl = app.add_subcommand("template", "Write the empty template");
  tmpl->add_option("FILE", template_output, "output file")->required();

  fs::path demo_output;
  auto* demo = app.add_subcommand("demo", "Write the demo image (the default image of slot 1)");
  demo->add_option("FILE", demo_output, "output file")->required();

  fs::path emit_slot1;
  fs::path emit_slot2;
  fs::path emit_output;
  auto* emit = app.add_subcommand("emit-slots", "Write the C++ source of the two image slots");
  emit->group("");  // for the build only
  emit->add_option("SLOT1", emit_slot1, "image of slot 1")->required();
  emit->add_option("SLOT2", emit_slot2, "image of slot 2")->required();
  emit->add_option("OUTPUT", emit_output, "C++ source to write")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version print and succeed.
    if (error.get_exit_code() == 0) return app.exit(error);
    // A mistake on the command line is one line and exit code 1, like every other error.
    std::string what = error.what();
    const std::vector<std::string> left = app.remaining();
    if (app.get_subcommands().empty() && !left.empty()) {
      // The parser only knows that no sub-command came: name the word it did not know.
      const bool option = left.front().rfind('-', 0) == 0;
      what = std::string(option ? "unknown option '" : "unknown sub-command '") +
             TerminalSafe(left.front(), HighBytes::kEscaped) + "'" +
             (option ? "" : "; the sub-commands are info, pack, unpack, template and demo");
    }
    std::cerr << "ofs-image: " << what << " (see --help)\n";
    return 1;
  }

  if (*info) RunInfo(info_image);
  if (*pack) RunPack(pack_inputs, pack_output, pack_scramble);
  if (*unpack) RunUnpack(unpack_image, unpack_dir);
  if (*tmpl) WriteFileAtomically(template_output, BuildTemplate());
  if (*demo) WriteFileAtomically(demo_output, BuildDemoImage());
  if (*emit) RunEmitSlots(emit_slot1, emit_slot2, emit_output);
  return 0;
}

}  // namespace
}  // namespace omra::tool

int main(int argc, char** argv) {
  if (!omra::EnsureStandardDescriptors()) return 1;
  try {
    return omra::tool::Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "ofs-image: " << e.what() << "\n";
    return 1;
  }
}
