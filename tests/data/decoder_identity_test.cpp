/*
 * Tests the text form of the decoder identity, which is a header line and a single record of a
 * digest and a size. The value goes through the formatter and back through the parser, then a
 * table of bad texts is matched against whole messages, and last the identity built into the
 * program is checked if there is one.
 */
#include "data/decoder_identity.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace hq7::data {
namespace {

// Gives the refusal's text, or "accepted" when the parser does not throw, so that a row whose text
// wrongly parses shows up as a mismatch.
std::string message_of(const std::string& text) {
  try {
    parse_decoder_identity(text);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "accepted";
}

TEST(ParseDecoderIdentity, ReadsWhatFormatWrites) {
  const DecoderIdentity identity{kDecoderProgramSize, std::string(64, 'b')};
  EXPECT_EQ(parse_decoder_identity(format_decoder_identity(identity)), identity);
  EXPECT_EQ(kDecoderProgramSize, 87'638'016u);
  // A comment line may stand before the header, and carriage returns are dropped.
  EXPECT_EQ(parse_decoder_identity("# mine\r\nhq7-decoder-identity 1\r\ndecoder " +
                                   std::string(64, '0') + " 87638016\r\n"),
            (DecoderIdentity{kDecoderProgramSize, std::string(64, '0')}));
}

TEST(ParseDecoderIdentity, RefusesAnythingButOneDecoderRecordOfTheBuildsSize) {
  const std::string digest(64, 'c');
  const std::string header = "hq7-decoder-identity 1\n";
  struct Case {
    std::string text;
    const char* message;
  };
  // Two rows differ from a good record in the size alone: 087638016 has the right value but is
  // refused for its leading zero, and 87638017 is well formed but one byte too large.
  const Case cases[] = {
      {"", "Invalid decoder identity: no \"hq7-decoder-identity 1\" line"},
      {header, "Invalid decoder identity: no decoder record"},
      {"hq7-decoder-identity 2\n",
       "Invalid decoder identity: line 1: expected \"hq7-decoder-identity 1\""},
      {header + "decoder " + digest + "\n",
       "Invalid decoder identity: line 2: expected decoder <sha256> <size>"},
      {header + "program " + digest + " 87638016\n",
       "Invalid decoder identity: line 2: expected decoder <sha256> <size>"},
      {header + "decoder " + std::string(64, 'C') + " 87638016\n",
       "Invalid decoder identity: line 2: digest is not 64 lower-case hexadecimal digits"},
      {header + "decoder " + digest + " 087638016\n",
       "Invalid decoder identity: line 2: size is not a decimal byte count"},
      {header + "decoder " + digest + " 87638017\n",
       "Invalid decoder identity: line 2: decoder size differs from 87638016"},
      {header + "decoder " + digest + " 87638016\ndecoder " + digest + " 87638016\n",
       "Invalid decoder identity: line 3: repeated decoder record"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(c.text), c.message) << c.text;
}

// A product build carries an identity that parses; any other build carries none.
TEST(BuiltInDecoderIdentity, IsOfTheBuildsSizeOrNone) {
  const std::optional<DecoderIdentity>& identity = built_in_decoder_identity();
  if (identity) {
    EXPECT_EQ(identity->size, kDecoderProgramSize);
  }
}

}  // namespace
}  // namespace hq7::data
