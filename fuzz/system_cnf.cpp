// SYSTEM.CNF as the disc's root holds it: the executable's name, or one of the reader's refusals.

#include "disc/system_cnf.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "harness.h"

// Feeds the raw input to the parser and checks a returned name against the input itself; a
// runtime_error must carry one of the listed messages, and other exception types are not caught.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using hq7::fuzz::require;
  try {
    const std::string name = hq7::executable_name_from_system_cnf({data, size});
    require(hq7::is_game_executable_name(name), "bad executable name");
    // The explicit size matters because the input has no terminating NUL.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // For ABCD_123.45 this looks for cdrom0:\ABCD_123.45;1, so a name altered in letter case would
    // fail.
    require(text.find("cdrom0:\\" + name + ";1") != std::string_view::npos,
            "name not taken from a BOOT2 value");
    // One character shorter than the 11 of a name like ABCD_123.45.
    require(hq7::product_code_from_executable(name).size() == 10, "bad product code");
  } catch (const std::runtime_error& error) {
    hq7::fuzz::expect_message(
        error,
        {"Invalid SYSTEM.CNF: size outside 1 to 2048 bytes", "Invalid SYSTEM.CNF: not plain text",
         "Invalid SYSTEM.CNF: no BOOT2 line", "Invalid SYSTEM.CNF: more than one BOOT2 line",
         "Invalid SYSTEM.CNF: BOOT2 line is not BOOT2 = cdrom0:\\NAME;1",
         "Invalid SYSTEM.CNF: executable name is not of the form ABCD_123.45"});
  }
  return 0;
}
