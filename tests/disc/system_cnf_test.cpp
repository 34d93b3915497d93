/*
 * Feeds SYSTEM.CNF texts to the boot line parser and checks the executable name it returns or the
 * message of the error it throws. Both tables of cases pass through one helper, and the last test
 * turns such a name into a product code.
 */
#include "disc/system_cnf.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace hq7 {
namespace {

// A name and an error message come back as the same type, so one comparison serves both tables. An
// exception that is not a std::runtime_error passes through and fails the test.
std::string outcome(const std::string& text) {
  try {
    return executable_name_from_system_cnf(std::vector<std::uint8_t>(text.begin(), text.end()));
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

TEST(ExecutableNameFromSystemCnf, TakesTheNameOfTheOneBootLine) {
  struct Case {
    const char* text;
    const char* name;
  };
  // The cases mix both line endings, a last line without one, a BOOT2 line that is not first, and
  // blanks around the key and value.
  const Case cases[] = {
      {"BOOT2 = cdrom0:\\ABCD_123.45;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n", "ABCD_123.45"},
      {"VER = 1.00\nBOOT2=cdrom0:\\WXYZ_000.99;1", "WXYZ_000.99"},
      {"  BOOT2 \t=  cdrom0:\\QRST_999.01;1  \n", "QRST_999.01"},
  };
  for (const Case& test_case : cases) EXPECT_EQ(outcome(test_case.text), test_case.name);
}

TEST(ExecutableNameFromSystemCnf, RefusesEverythingElse) {
  struct Case {
    std::string text;
    const char* message;
  };
  // The boot line with its newline is 30 bytes, so 2048 more spaces exceed the limit. The NUL case
  // needs its explicit length of 32, because a string built from the bare literal would end before
  // the first NUL.
  const Case cases[] = {
      {"", "Invalid SYSTEM.CNF: size outside 1 to 2048 bytes"},
      {"BOOT2 = cdrom0:\\ABCD_123.45;1\n" + std::string(2048, ' '),
       "Invalid SYSTEM.CNF: size outside 1 to 2048 bytes"},
      {std::string("BOOT2 = cdrom0:\\ABCD_123.45;1\n\0", 32), "Invalid SYSTEM.CNF: not plain text"},
      {"VER = 1.00\n", "Invalid SYSTEM.CNF: no BOOT2 line"},
      {"BOOT = cdrom0:\\ABCD_123.45;1\n", "Invalid SYSTEM.CNF: no BOOT2 line"},
      {"BOOT2 = cdrom0:\\ABCD_123.45;1\nBOOT2 = cdrom0:\\ABCD_123.46;1\n",
       "Invalid SYSTEM.CNF: more than one BOOT2 line"},
      {"BOOT2 cdrom0:\\ABCD_123.45;1",
       "Invalid SYSTEM.CNF: BOOT2 line is not BOOT2 = cdrom0:\\NAME;1"},
      {"BOOT2 = cdrom:\\ABCD_123.45;1",
       "Invalid SYSTEM.CNF: BOOT2 line is not BOOT2 = cdrom0:\\NAME;1"},
      {"BOOT2 = cdrom0:\\ABCD_123.45",
       "Invalid SYSTEM.CNF: BOOT2 line is not BOOT2 = cdrom0:\\NAME;1"},
      {"BOOT2 = cdrom0:\\abcd_123.45;1",
       "Invalid SYSTEM.CNF: executable name is not of the form ABCD_123.45"},
      {"BOOT2 = cdrom0:\\ABCD-123.45;1",
       "Invalid SYSTEM.CNF: executable name is not of the form ABCD_123.45"},
      {"BOOT2 = cdrom0:\\ABCD_12.345;1",
       "Invalid SYSTEM.CNF: executable name is not of the form ABCD_123.45"},
      {"BOOT2 = cdrom0:\\DIR\\ABCD_123.45;1",
       "Invalid SYSTEM.CNF: executable name is not of the form ABCD_123.45"},
  };
  for (const Case& test_case : cases) EXPECT_EQ(outcome(test_case.text), test_case.message);
}

TEST(ProductCodeFromExecutable, JoinsTheDigitsWithAHyphen) {
  // The underscore becomes the hyphen and the dot is dropped.
  EXPECT_EQ(product_code_from_executable("ABCD_123.45"), "ABCD-12345");
}

}  // namespace
}  // namespace hq7
