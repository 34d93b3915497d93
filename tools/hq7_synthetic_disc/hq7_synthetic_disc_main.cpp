// Writes the synthetic game disc and its manifest into a folder. The player built with that
// manifest (HQ7_DISC_MANIFEST) accepts the image, so a session can be tried without a game disc.

#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <string_view>

#include "fixtures/synthetic_disc_openings.h"
#include "fixtures/synthetic_game_disc.h"

namespace {

constexpr char kUsage[] =
    "usage: hq7_synthetic_disc FOLDER [--seed N] [--opening KIND] [--verification]\n"
    "Writes FOLDER/hollowmere.iso (a sparse image) and FOLDER/hollowmere.manifest, with the\n"
    "stories di2, di4 and vi4v (a disc for the player holds all three: --stories naming fewer is\n"
    "refused), the seed 1 to 255 (default 1).\n"
    "--opening actors makes every story's opening page end in an actor selection, memory in the\n"
    "memory panel, culprit in the culprit panel, memory-actors in the memory panel whose\n"
    "targets go on to the actor selection, name-entry in commands that open the name entry\n"
    "screen: the character grid, then the answer list, then the new game's name editor (the\n"
    "default, page, ends in a jump back to the page).\n"
    "--verification adds the places the player's --verify runs look at, and the marker file\n"
    "FOLDER/hollowmere.verification that the fixture player reads beside it.\n";

// Accepts a whole decimal number from 1 to 255 and leaves seed alone otherwise. "12x" fails
// because parsing stops before the end, "-1" because an unsigned parse takes no sign, and 256 on
// the range test, which must come before the narrowing cast.
bool parse_seed(std::string_view text, std::uint8_t& seed) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 255)
    return false;
  seed = static_cast<std::uint8_t>(value);
  return true;
}

// Replaces the set with the comma-separated names in text. An unknown name stops the parse with
// the names before it already stored, so the set is usable only after a true result.
bool parse_stories(std::string_view text, std::set<std::string, std::less<>>& stories) {
  stories.clear();
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    bool known = false;
    for (const hq7::fixtures::SyntheticStory& story : hq7::fixtures::kSyntheticStories)
      known = known || story.name == name;
    if (!known) return false;
    stories.emplace(name);
    // With no comma left the rest becomes empty and the loop ends. "di2,di4" leaves "di4" for the
    // second turn; "di2,,di4" leaves ",di4", whose empty name is then looked up like any other.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return !stories.empty();
}

}  // namespace

int main(int argc, char** argv) {
  hq7::fixtures::SyntheticGameDiscOptions options;
  // An option where the folder goes is a request for help, not a folder named after it.
  if (argc >= 2 && argv[1][0] == '-') {
    const std::string_view first = argv[1];
    (first == "--help" || first == "-h" ? std::cout : std::cerr) << kUsage;
    return first == "--help" || first == "-h" ? 0 : 2;
  }
  // The one flag without a value is taken off the end first, so that the rest splits into pairs.
  // It is recognised only as the last argument.
  if (argc >= 3 && std::string_view(argv[argc - 1]) == "--verification") {
    options.verification = true;
    --argc;
  }
  // The program name and folder make two, and each option adds two more, so a valid count is even.
  // FOLDER --seed 7 --verification gives 5, then 4 once the last flag is removed; FOLDER --seed
  // gives 3 and is refused. This also keeps argv[i + 1] below in range.
  if (argc < 2 || argc % 2 != 0) {
    std::cerr << kUsage;
    return 2;
  }
  for (int i = 2; i < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string_view value = argv[i + 1];
    // An unknown flag counts as a failed parse, so it ends in the usage text like a bad value.
    // Options apply from left to right, and a second --seed overwrites the first.
    const bool parsed = flag == "--seed"      ? parse_seed(value, options.seed)
                        : flag == "--stories" ? parse_stories(value, options.stories)
                        : flag == "--opening" ? hq7::fixtures::set_synthetic_opening(value, options)
                                              : false;
    if (!parsed) {
      std::cerr << kUsage;
      return 2;
    }
  }
  try {
    const hq7::fixtures::WrittenGameDisc written =
        hq7::fixtures::write_synthetic_game_disc(argv[1], options);
    std::cout << "Wrote " << written.game.path().string() << " and " << written.manifest.string()
              << '\n';
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "No synthetic disc written: " << error.what() << '\n';
    return 1;
  }
}
