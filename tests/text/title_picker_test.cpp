#include "text/title_picker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/title_routine_stand_ins.h"
#include "fixtures/title_tables.h"
#include "guest/guest_transaction.h"
#include "guest/native_services.h"
#include "text/title_picker_tables.h"

namespace hq7 {
namespace {

using fixtures::message_of;
using fixtures::retail_title_tables;
using fixtures::TitleTablesData;

constexpr char kOutOfImage[] = "Guest RAM access outside the explicitly supported 32 MiB image";

constexpr std::uint16_t kRight = fixtures::kTitleStandInRight;
constexpr std::uint16_t kLeft = fixtures::kTitleStandInLeft;
constexpr std::uint16_t kCircle = fixtures::kTitleStandInCircle;
constexpr std::uint16_t kCross = fixtures::kTitleStandInCross;
constexpr std::uint16_t kKeepRunning = fixtures::kTitleStandInKeepRunning;
constexpr std::uint16_t kBadFocus = fixtures::kTitleStandInBadFocus;
constexpr std::uint16_t kOtherWork = fixtures::kTitleStandInOtherWork;

// Copies the whole image, because a view of the live bytes would change along with them and a
// before-and-after comparison would then hold whatever a step did.
std::vector<std::uint8_t> image_of(const GuestRam& ram) {
  return {ram.bytes().begin(), ram.bytes().end()};
}

class TitlePickerTest : public testing::Test {
 protected:
  // The members are built before this body runs, so native_ and tables_ can be used here although
  // they are declared after machine_. The machine gets the address of native_, not a copy of it.
  TitlePickerTest() {
    fixtures::add_title_stand_ins(machine_.table, fixtures::TitleStandInFaults::kOn);
    machine_.parts.native_services = &native_;
    tables_.install(machine_.ram);
  }

  // Steps on the fixture's own image. The test with released storage calls run_title_picker
  // directly instead, since it pairs this machine's dispatcher with another image.
  std::uint32_t step(TitleSelection& selection, std::uint16_t pad, const SourceServices* services) {
    return run_title_picker(machine_.dispatcher(), machine_.ram, selection, pad, services);
  }

  fixtures::GuestMachine machine_;
  DispatcherNativeServices native_;
  TitleTablesData tables_ = retail_title_tables();
};

TEST_F(TitlePickerTest, SelectionFollowsTheTitleTableAndTheCurrentStory) {
  struct Case {
    std::uint8_t variant;
    std::int32_t current;
    std::vector<std::int32_t> works;
    std::vector<std::string> stems;
    // Index into entries of the work that starts out focused, not the work's own number.
    std::uint32_t focus;
  };
  // Both tables list the works in the game's order.
  const std::vector<std::int32_t> works = {2, 0, 1};
  const std::vector<std::string> stems = {"di2", "di4", "vi4v"};
  // The focus is the place of the current work in {2, 0, 1}: work 0 stands at 1, work 1 at 2 and
  // work 2 at 0. A current work that is in no entry, such as 3 or -1, gives 2, the last place.
  const std::vector<Case> cases = {
      {0, 0, works, stems, 1}, {0, 1, works, stems, 2},  {0, 2, works, stems, 0},
      {1, 2, works, stems, 0}, {1, 1, works, stems, 2},  {1, 0, works, stems, 1},
      {0, 3, works, stems, 2}, {1, -1, works, stems, 2},
  };
  for (const Case& c : cases) {
    machine_.ram.store32(kCurrentWorkWord, static_cast<std::uint32_t>(c.current));
    const TitleSelection selection = select_work(machine_.ram, c.variant);
    for (std::size_t i = 0; i < 3; ++i) {
      // The variant is a std::uint8_t, which a stream would print as a character; int{} makes the
      // failure text show 0 or 1.
      EXPECT_EQ(selection.entries[i].work, c.works[i]) << int{c.variant} << " " << i;
      EXPECT_EQ(selection.entries[i].stem, c.stems[i]) << int{c.variant} << " " << i;
    }
    EXPECT_EQ(selection.focus, c.focus) << int{c.variant} << " current " << c.current;
    EXPECT_EQ(selection.variant, c.variant);
  }
}

TEST_F(TitlePickerTest, SelectWorkRefusesDamagedTables) {
  // A name has 64 bytes in which to end, so 64 letters fill them and leave no room for the NUL.
  const std::string long_text(64, 'G');
  struct Case {
    const char* name;
    std::function<void(TitleTablesData&)> damage;
    std::uint8_t variant;
    const char* message;
  };
  // The damage has to lie where the chosen variant looks: a bad count in the second table goes
  // unnoticed when variant 0 is read, hence that case's empty message. The address 0x1FFFFC1
  // leaves 63 bytes before the image ends at 0x2000000, one short of the 64 that a name read
  // needs, so the RAM's own refusal appears instead of a table message. A shown name has to carry
  // the stem with a capital: for the stem di4, "Game di4" is refused.
  const std::vector<Case> cases = {
      {"count 2", [](TitleTablesData& d) { d.variants[0].count = 2; }, 0, kInvalidWorkCountMessage},
      {"count 4", [](TitleTablesData& d) { d.variants[0].count = 4; }, 0, kInvalidWorkCountMessage},
      {"second table's count", [](TitleTablesData& d) { d.variants[1].count = 0; }, 1,
       kInvalidWorkCountMessage},
      {"other table's count", [](TitleTablesData& d) { d.variants[1].count = 0; }, 0, ""},
      {"action 3", [](TitleTablesData& d) { d.variants[0].actions[1] = 3; }, 0,
       kUnknownTitleActionMessage},
      {"action -1", [](TitleTablesData& d) { d.variants[1].actions[2] = 0xFFFFFFFF; }, 1,
       kUnknownTitleActionMessage},
      {"order's work", [](TitleTablesData& d) { d.variants[0].works[2] = 0; }, 0,
       kWorkOrderMismatchMessage},
      {"action of another work", [](TitleTablesData& d) { d.variants[1].actions[0] = 1; }, 1,
       kWorkOrderMismatchMessage},
      {"name without NUL", [&](TitleTablesData& d) { d.variants[0].names[0].text = long_text; }, 0,
       kInvalidWorkNameMessage},
      {"name at the image's end",
       [](TitleTablesData& d) { d.variants[0].name_addresses[1] = 0x1FFFFC1; }, 0, kOutOfImage},
      {"font name without NUL", [&](TitleTablesData& d) { d.stories[1].font.text = long_text; }, 0,
       kInvalidWorkNameMessage},
      {"scene name without NUL", [&](TitleTablesData& d) { d.stories[2].scenes.text = long_text; },
       0, kInvalidWorkNameMessage},
      {"font kind", [](TitleTablesData& d) { d.stories[1].font_kind = 3; }, 0,
       kInvalidFileTableMessage},
      {"scene kind", [](TitleTablesData& d) { d.stories[2].scenes_kind = 0; }, 1,
       kInvalidFileTableMessage},
      {"font prefix", [](TitleTablesData& d) { d.stories[0].font.text = "edit1:SCENARIO/di4.fnt"; },
       0, kInvalidFileTableMessage},
      {"font folder",
       [](TitleTablesData& d) { d.stories[0].font.text = "edit0:SCENARIOS/di4.fnt"; }, 0,
       kInvalidFileTableMessage},
      {"font ending", [](TitleTablesData& d) { d.stories[0].font.text = "edit0:SCENARIO/di4.fon"; },
       0, kInvalidFileTableMessage},
      {"two-character stem",
       [](TitleTablesData& d) {
         // Font, scenes and shown name change together, so a disagreement among the three cannot
         // be what is refused here.
         d.stories[0].font.text = "edit0:SCENARIO/di.fnt";
         d.stories[0].scenes.text = "edit0:SCENARIO/di.spk";
         d.variants[0].names[0].text = "Game Di";
       },
       0, kTitleMismatchMessage},
      {"empty stem", [](TitleTablesData& d) { d.stories[0].font.text = "edit0:SCENARIO/.fnt"; }, 0,
       kTitleMismatchMessage},
      {"scenes of another story",
       [](TitleTablesData& d) { d.stories[0].scenes.text = "edit0:SCENARIO/di2.spk"; }, 0,
       kTitleMismatchMessage},
      {"scene ending",
       [](TitleTablesData& d) { d.stories[1].scenes.text = "edit0:SCENARIO/vi4v.spc"; }, 0,
       kTitleMismatchMessage},
      {"name in lower case", [](TitleTablesData& d) { d.variants[0].names[0].text = "Game di4"; },
       0, kTitleMismatchMessage},
      {"name of another story",
       [](TitleTablesData& d) { d.variants[1].names[2].text = "Game Di4"; }, 1,
       kTitleMismatchMessage},
      {"file record of another story",
       [](TitleTablesData& d) { d.file_table[0] = d.stories[1].record; }, 0, kTitleMismatchMessage},
  };
  for (const Case& c : cases) {
    // A fresh image and fresh tables for each case keep one case's damage out of the next; the
    // fixture's image plays no part.
    GuestRam ram;
    TitleTablesData data = retail_title_tables();
    c.damage(data);
    data.install(ram);
    EXPECT_EQ(message_of([&] { select_work(ram, c.variant); }), c.message) << c.name;
  }
}

TEST_F(TitlePickerTest, WorkNameReadsAtMostSixtyFourBytes) {
  GuestRam& ram = machine_.ram;
  constexpr std::uint32_t kName = 0x260000;
  // Writes the bytes as given and adds no NUL, so a caller that needs one puts it in the string.
  // std::string(1, '\0') does that, where a plain "\0" literal would convert to an empty string.
  const auto place = [&](std::uint32_t address, const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      ram.store8(address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(bytes[i]));
    }
  };
  const std::string longest(63, 'n');
  // Sixty-three letters and the NUL make exactly 64 bytes, the longest name accepted. The word
  // after the NUL must not show in the result.
  place(kName, longest + std::string(1, '\0') + "tail");
  EXPECT_EQ(work_name(ram, kName), longest);
  // The x lands on the NUL at offset 63, so the 64 bytes now hold no terminator.
  place(kName, longest + "x");
  EXPECT_EQ(message_of([&] { work_name(ram, kName); }), kInvalidWorkNameMessage);
  // Ends the same text early, at offset 5. Reading from the NUL itself then gives an empty name,
  // which is no error.
  place(kName + 5, std::string(1, '\0'));
  EXPECT_EQ(work_name(ram, kName), "nnnnn");
  EXPECT_EQ(work_name(ram, kName + 5), "");
  // All 64 bytes must lie in the image, even past the NUL.
  EXPECT_EQ(work_name(ram, 0x1FFFFC0), "");
  // 0x1FFFFC0 + 64 is 0x2000000, exactly the image's end; starting one byte later needs a byte
  // past it.
  EXPECT_EQ(message_of([&] { work_name(ram, 0x1FFFFC1); }), kOutOfImage);
}

TEST_F(TitlePickerTest, StepsKeepTheFocusAndLeaveMemoryAsItWas) {
  struct Case {
    std::uint32_t focus;
    std::uint16_t pad;
    const char* message;
    std::uint32_t result;
    std::uint32_t focus_after;
  };
  // The focus runs from 0 to 2 and wraps: right from 2 gives 0, left from 0 gives 2. A move comes
  // before a button in the same pad word, so kRight | kCircle at focus 0 chooses entry 1. A step
  // that throws drops its move, which is why the last row stays at 0. kOtherWork is refused when
  // the picker finishes, so kKeepRunning lets it pass, while kBadFocus is refused either way.
  const std::vector<Case> cases = {
      {1, 0, "", kTitleRunning, 1},
      {1, kRight, "", kTitleRunning, 2},
      {2, kRight, "", kTitleRunning, 0},
      {0, kLeft, "", kTitleRunning, 2},
      {1, kCircle, "", kTitleChosen, 1},
      {0, kRight | kCircle, "", kTitleChosen, 1},
      {2, kCircle, "", kTitleChosen, 2},
      {1, kCross, "", kTitleLeft, 1},
      {2, kLeft | kCross, "", kTitleLeft, 1},
      {1, kCircle | kKeepRunning, "", kTitleRunning, 1},
      {0, kRight | kCircle | kOtherWork | kKeepRunning, "", kTitleRunning, 1},
      {1, kBadFocus, kInvalidPickerFocusMessage, 0, 1},
      {1, kBadFocus | kKeepRunning, kInvalidPickerFocusMessage, 0, 1},
      {1, kCircle | kOtherWork, kPickerResultMessage, 0, 1},
      {0, kRight | kCircle | kOtherWork, kPickerResultMessage, 0, 0},
  };
  SourceServices services;
  for (std::uint8_t variant = 0; variant < 2; ++variant) {
    TitleSelection selection = select_work(machine_.ram, variant);
    for (const Case& c : cases) {
      // The cases share one selection, and the step before may have moved its focus.
      selection.focus = c.focus;
      const std::vector<std::uint8_t> before = image_of(machine_.ram);
      std::uint32_t result = 0;
      EXPECT_EQ(message_of([&] { result = step(selection, c.pad, &services); }), c.message)
          << int{variant} << " pad 0x" << std::hex << c.pad;
      // After a throw, result still holds its starting 0, so there is no returned value to
      // compare.
      if (*c.message == 0) {
        EXPECT_EQ(result, c.result) << int{variant} << " pad 0x" << std::hex << c.pad;
      }
      EXPECT_EQ(selection.focus, c.focus_after) << int{variant} << " pad 0x" << std::hex << c.pad;
      // These checks run after refused steps too, so a step that throws must also close its
      // transaction and put the bytes back.
      EXPECT_FALSE(machine_.ram.in_transaction());
      EXPECT_TRUE(image_of(machine_.ram) == before)
          << int{variant} << " pad 0x" << std::hex << c.pad;
    }
  }
  // A step may not leave the address of its own pad word here, since that address could dangle
  // once the step has returned. Steps that threw have used the same services by now.
  EXPECT_EQ(services.title_pad_owner, nullptr);
}

TEST_F(TitlePickerTest, TheStepsPadWordOverridesTheCallers) {
  TitleSelection selection = select_work(machine_.ram, 1);
  selection.focus = 0;
  // The two pad words pull apart from focus 0: the caller's right would give 1, the step's left
  // gives 2.
  const std::uint16_t callers_pad = kRight;
  SourceServices services;
  services.title_pad_owner = &callers_pad;
  EXPECT_EQ(step(selection, kLeft, &services), kTitleRunning);
  EXPECT_EQ(selection.focus, 2u);
  EXPECT_EQ(services.title_pad_owner, &callers_pad);
  // Null services are accepted too; circle then chooses the focus that the step before left at 2.
  EXPECT_EQ(step(selection, kCircle, nullptr), kTitleChosen);
  EXPECT_EQ(selection.focus, 2u);
}

TEST_F(TitlePickerTest, RefusesBeforeTouchingTheImage) {
  TitleSelection selection = select_work(machine_.ram, 0);
  // An image every access of which fails.
  GuestRam released;
  released.release_storage();
  // Focus 3 is one past the last entry. Getting the focus message from an image that fails on
  // access shows that this check comes before the first read.
  selection.focus = 3;
  EXPECT_EQ(message_of([&] {
              run_title_picker(machine_.dispatcher(), released, selection, kCircle, nullptr);
            }),
            kTitleFocusMessage);
  // With a valid focus the same call gets as far as the image and fails there, and that failure
  // must not leave a transaction open.
  selection.focus = 0;
  EXPECT_EQ(message_of([&] {
              run_title_picker(machine_.dispatcher(), released, selection, kCircle, nullptr);
            }),
            kOutOfImage);
  EXPECT_FALSE(released.in_transaction());

  // Inside an open transaction: refused, and the outer transaction keeps an empty journal.
  GuestTransaction outer(machine_.ram);
  selection.focus = 1;
  // A refused step changes nothing, so the same step can be tried twice, first for the exception's
  // type and then for its text.
  EXPECT_THROW(step(selection, kRight, nullptr), std::logic_error);
  EXPECT_EQ(message_of([&] { step(selection, kRight, nullptr); }),
            "Nested guest transactions are unsupported");
  EXPECT_EQ(selection.focus, 1u);
  EXPECT_TRUE(machine_.ram.in_transaction());
  EXPECT_TRUE(machine_.ram.journal().empty());
}

}  // namespace
}  // namespace hq7
