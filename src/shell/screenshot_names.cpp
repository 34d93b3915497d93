/*
 * Builds the text that names a screenshot, picks the folder it goes to and compares picture files
 * byte by byte. A base name comes from start_screen_name or scene_name, both of which spell their
 * numbers through to_base36, and screenshot_file_name appends the display tags to it. scene_name
 * reads guest memory and returns an empty string when the pointers it finds are out of range, so
 * its result needs a check before use.
 */
#include "shell/screenshot_names.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "guest/manager_record.h"
#include "script/script_data_record.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kLastScriptDataAddress = 0x1FFFF24;
constexpr std::uint32_t kImageEnd = 0x2000000;

}  // namespace

std::string to_base36(std::int32_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Going through unsigned keeps the remainder a valid digit index: -1 becomes 4294967295 and is
  // written "1Z141Z3".
  auto rest = static_cast<std::uint32_t>(value);
  std::string text;
  // The body runs once even for zero, which gives "0" instead of an empty string.
  do {
    text.push_back(kDigits[rest % 36]);
    rest /= 36;
  } while (rest != 0);
  // Digits come out lowest first: 100 yields "S" then "2", reversed to "2S".
  std::reverse(text.begin(), text.end());
  return text;
}

std::string start_screen_name(const PlayerWindowState& state) {
  const bool page = state.start_screen == kContinuePage || state.start_screen == kNewGamePage;
  return "10-" + to_base36(state.start_screen) + "-" +
         to_base36(static_cast<std::int32_t>(state.start_focus)) + "-" +
         to_base36(page ? static_cast<std::int32_t>(state.start_work) : 0);
}

std::string scene_name(GuestRam& ram, std::string_view story, const SystemMenuState& menu) {
  const std::uint32_t script = ram.load32(ram.manager_address() + ManagerRecord::kScriptData);
  // This must precede the loads below, which add field offsets to script.
  if (script < 1 || script > kLastScriptDataAddress) return {};
  const std::uint32_t base = ram.load32(script + ScriptDataRecord::kImageBase);
  const std::uint32_t read = ram.load32(script + ScriptDataRecord::kReadPointer0);
  // Without read >= base the subtraction below would wrap to a huge offset. Equality is allowed
  // and gives offset "0".
  if (base == 0 || read < base || read >= kImageEnd) return {};
  const std::string code = story == "di2" ? "11" : story == "di4" ? "12" : "13";
  const auto word = [&](std::uint32_t offset) {
    return to_base36(static_cast<std::int32_t>(ram.load32(script + offset)));
  };
  std::string name = code + "-" + word(ScriptDataRecord::kCurrentBlock) + "-" +
                     word(ScriptDataRecord::kCurrentLabel) + "-" +
                     to_base36(static_cast<std::int32_t>(read - base));
  // An open menu turns the four-part name into seven parts.
  if (menu.present)
    name += "-" + to_base36(menu.screen) + "-" + to_base36(menu.focus) + "-" +
            to_base36(menu.screen_value);
  return name;
}

std::string screenshot_file_name(std::string_view base, const DisplayOptions& display) {
  const std::string_view language = display.language == 0   ? "ja"
                                    : display.language == 1 ? "zh-Hans"
                                                            : "en";
  // scale2x is tested first, so it decides the tag even when smooth is also set.
  const std::string_view filter = display.scale2x ? "-2x" : display.smooth ? "-smooth" : "-nearest";
  return std::string(base) + "-" + std::string(language) + std::string(filter) +
         (display.scanlines ? "-scan.png" : ".png");
}

std::filesystem::path screenshot_folder(const LaunchOptions& run) {
  if (run.verifying) return run.root / "local" / "pc-core" / "player" / "qa-captures" / "manual";
  return run.root / "captures" / "screenshots";
}

bool files_identical(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(a, error);
  if (error || std::filesystem::file_size(b, error) != size || error) return false;
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) return false;
  constexpr std::size_t kChunk = 64 * 1024;
  std::string left(kChunk, '\0');
  std::string right(kChunk, '\0');
  // Equal sizes are known here, so 150000 bytes compare as 65536, 65536 and 18928. Two empty files
  // skip the loop and count as identical.
  for (std::uintmax_t remaining = size; remaining > 0;) {
    const auto count = static_cast<std::streamsize>(std::min<std::uintmax_t>(remaining, kChunk));
    first.read(left.data(), count);
    second.read(right.data(), count);
    // A short read sets the stream's fail state, so a file that shrank meanwhile counts as
    // different.
    if (!first || !second) return false;
    if (left.compare(0, static_cast<std::size_t>(count), right, 0,
                     static_cast<std::size_t>(count)) != 0)
      return false;
    remaining -= static_cast<std::uintmax_t>(count);
  }
  return true;
}

bool is_guid_sibling(std::string_view stem, std::string_view candidate_stem) {
  constexpr std::size_t kGuidText = 36;
  // The exact length comes first because substr throws when its start lies past the end. The 36
  // characters themselves are not examined.
  if (candidate_stem.size() != stem.size() + 2 + kGuidText + 1) return false;
  return candidate_stem.substr(0, stem.size()) == stem &&
         candidate_stem.substr(stem.size(), 2) == "-{" && candidate_stem.back() == '}';
}

}  // namespace hq7
