#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/card_worker_machine.h"
#include "fixtures/guest_machine.h"
#include "fixtures/indexed_script_data.h"
#include "fixtures/recording_stand_ins.h"
#include "guest/guest_transaction.h"
#include "guest/source_call_router.h"
#include "persist/card_thread_record.h"
#include "persist/original_save_writer.h"
#include "persist/save_module_words.h"

namespace hq7 {
namespace {

using fixtures::CardWorkerMachine;
using fixtures::message_of;
using fixtures::StandInCall;

constexpr std::uint32_t kAutoSaveState = 0x106050;
constexpr std::uint32_t kAutoSaveCard = 0x106090;
constexpr std::uint32_t kAutoSaveOff = 0x106178;
constexpr std::uint32_t kSetUpHeader = 0x1061F0;
constexpr std::uint32_t kAdoptHeader = 0x106558;
constexpr std::uint32_t kSignaturesForward = 0x1066F8;
constexpr std::uint32_t kSignatures = 0x106710;
constexpr std::uint32_t kApplySettings = 0x15E038;
constexpr std::uint32_t kClearSettings = 0x15E0D8;
// Owner word of card mutex A. It holds kFree while nobody has the mutex and the worker's id while
// one does.
constexpr std::uint32_t kMutexOwner = kCardMutexA.address + CardThreadMutexRecord::kOwner;
constexpr std::uint32_t kLiveArguments = SaveHeader::kLive + SaveHeader::kArguments;

std::vector<std::uint8_t> bytes_at(GuestRam& ram, std::uint32_t address, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  ram.read(address, bytes);
  return bytes;
}

// The bytes are first, first + 1 and so on, wrapping after 0xFF, so neighbouring bytes differ and
// a shifted write shows up.
void fill(GuestRam& ram, std::uint32_t address, std::uint32_t size, std::uint8_t first) {
  for (std::uint32_t i = 0; i < size; ++i) {
    ram.store8(address + i, static_cast<std::uint8_t>(first + i));
  }
}

TEST(SaveHeaderWords, AutoSaveAccessorsReadAndClearUnderTheMutex) {
  CardWorkerMachine machine;
  constexpr std::uint32_t kPortWord = 0x250000;
  constexpr std::uint32_t kSlotWord = 0x250004;
  machine.ram().store32(AutoSaveWords::kState, 1);
  machine.ram().store32(AutoSaveWords::kPort, 0);
  machine.ram().store32(AutoSaveWords::kSlot, 7);
  machine.ram().store32(SaveModuleWords::kCardNotice, 2);
  machine.ram().store32(SaveHeader::kLive + SaveHeader::kAutoSaveState, 1);
  // Junk that differs from port 0 and slot 7, so the checks below prove that the routine stored
  // both words through the addresses in its first two arguments.
  machine.ram().store32(kPortWord, 0x55);
  machine.ram().store32(kSlotWord, 0x66);

  EXPECT_EQ(machine.routed(kAutoSaveState), 1u);
  EXPECT_EQ(machine.routed(kAutoSaveCard, kPortWord, kSlotWord), 1u);
  EXPECT_EQ(machine.word(kPortWord), 0u);
  EXPECT_EQ(machine.word(kSlotWord), 7u);
  EXPECT_EQ(machine.word(kMutexOwner), CardThreadMutexRecord::kFree);

  // Turning auto-saving off clears the word, the notice and the header's copy; the card stays.
  machine.routed(kAutoSaveOff);
  EXPECT_EQ(machine.word(AutoSaveWords::kState), 0u);
  EXPECT_EQ(machine.word(SaveModuleWords::kCardNotice), 0u);
  EXPECT_EQ(machine.word(SaveHeader::kLive + SaveHeader::kAutoSaveState), 0u);
  EXPECT_EQ(machine.word(AutoSaveWords::kPort), 0u);
  EXPECT_EQ(machine.word(AutoSaveWords::kSlot), 7u);
  EXPECT_EQ(machine.word(kMutexOwner), CardThreadMutexRecord::kFree);
  EXPECT_EQ(machine.routed(kAutoSaveState), 0u);

  // While a card worker holds the mutex every accessor fails and nothing changes.
  machine.ram().store32(AutoSaveWords::kState, 1);
  // The owner is written straight into guest memory, so no worker has to run. The routines then
  // fail with kSemaphoreOwnedMessage instead of waiting for the mutex.
  machine.ram().store32(kMutexOwner, kCardWorkerB.id);
  for (const std::uint32_t routine : {kAutoSaveState, kAutoSaveCard, kAutoSaveOff}) {
    SCOPED_TRACE(routine);
    EXPECT_EQ(message_of([&] { machine.routed(routine, kPortWord, kSlotWord); }),
              kSemaphoreOwnedMessage);
  }
  // The state was set back to 1 above because the earlier turn-off had zeroed it. Finding 1 here
  // shows that kAutoSaveOff gave up before it cleared the word.
  EXPECT_EQ(machine.word(AutoSaveWords::kState), 1u);
  EXPECT_EQ(machine.word(kPortWord), 0u);

  // The suppression setters.
  machine.routed(0x1061C0);
  EXPECT_EQ(machine.word(SaveModuleWords::kSaveSuppressed), 1u);
  machine.routed(0x1061D0);
  EXPECT_EQ(machine.word(SaveModuleWords::kSaveSuppressed), 0u);
}

// One header address to set up, with an optional edit of one section table entry, so that the two
// builders are also compared on a table other than the default.
struct SetUpCase {
  const char* what;
  std::uint32_t header;
  // A section table entry changed first (its size and free bytes), or none.
  std::uint32_t changed_section;
  std::uint32_t size;
  std::uint32_t free;
};

TEST(SaveHeaderWords, HeaderSetUpMatchesTheNativeBuilder) {
  // Lies outside the section numbers 0 to 7, so it cannot be taken for a real entry.
  constexpr std::uint32_t kNoChange = 0xFF;
  // The third address is 0x1400000 + 396 + 948 = 0x1400540, the header at index 3 with a stride of
  // 316 bytes.
  const std::array<SetUpCase, 4> cases = {{
      {"a header anywhere", 0x250000, kNoChange, 0, 0},
      {"an unaligned one", 0x250102, kNoChange, 0, 0},
      {"a slot table's header", 0x1400000 + 396 + 316 * 3, kNoChange, 0, 0},
      {"another section table", 0x250000, 5, 0x1234, 0x3C},
  }};
  for (const SetUpCase& c : cases) {
    SCOPED_TRACE(c.what);
    CardWorkerMachine translated;
    CardWorkerMachine native;
    // Both machines start from the same bytes, so a byte that one builder writes and the other
    // leaves alone shows as a difference, unless it happens to match the pattern.
    for (CardWorkerMachine* machine : {&translated, &native}) {
      fill(machine->ram(), c.header, SaveHeader::kSize, 0x40);
      fill(machine->ram(), kLiveArguments, 32, 0x90);
      if (c.changed_section != kNoChange) {
        const std::uint32_t entry = CheckpointSources::kSectionTable +
                                    CheckpointSources::kSectionEntrySize * c.changed_section;
        machine->ram().store32(entry + CheckpointSources::kSectionLength, c.size);
        machine->ram().store32(entry + CheckpointSources::kSectionFree, c.free);
      }
    }
    // Taken before the call, because set-up zeroes the 32 argument bytes of the live header but
    // leaves those of the header it was given. The two checks below tell these areas apart.
    const std::vector<std::uint8_t> own_names =
        bytes_at(translated.ram(), c.header + SaveHeader::kArguments, 32);
    translated.routed(kSetUpHeader, c.header);
    {
      GuestTransaction transaction(native.ram());
      build_save_header(native.ram(), c.header);
      transaction.commit();
    }
    EXPECT_EQ(bytes_at(translated.ram(), c.header, SaveHeader::kSize),
              bytes_at(native.ram(), c.header, SaveHeader::kSize));
    EXPECT_EQ(bytes_at(translated.ram(), kLiveArguments, 32), std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(bytes_at(translated.ram(), c.header + SaveHeader::kArguments, 32), own_names);
    EXPECT_EQ(fixtures::read_guest_text(translated.ram(), c.header), "HOLLOWMERE");
    EXPECT_EQ(translated.word(c.header + SaveHeader::kRecordSize), SaveRecord::kFixedPartEnd);
    EXPECT_EQ(translated.word(c.header + SaveHeader::kNewGame), 1u);
    // A zero first byte makes the recorded name an empty string, although the pattern had filled
    // it.
    EXPECT_EQ(translated.ram().load8(c.header + SaveHeader::kRecordedName), 0);
  }
}

class AdoptHeaderTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kHeader = 0x250001;

  AdoptHeaderTest() : machine_({kApplySettings, kClearSettings}) {
    machine_.stand_ins().script(kApplySettings, {1});
    // The given header: the live descriptors, other bytes everywhere else.
    fill(ram(), kHeader, SaveHeader::kSize, 0x11);
    // Has to follow the fill, which would otherwise overwrite the descriptors. With all eight
    // equal to the live ones, a test starts from a layout that adoption accepts.
    for (std::uint32_t offset = 0; offset < 8 * SectionDescriptor::kSize; offset += 4) {
      ram().store32(kHeader + SaveHeader::kDescriptors + offset,
                    ram().load32(SaveHeader::kLive + SaveHeader::kDescriptors + offset));
    }
  }
  GuestRam& ram() { return machine_.ram(); }

  CardWorkerMachine machine_;
};

TEST_F(AdoptHeaderTest, AMatchingLayoutBecomesTheLiveHeaderAfterItsSettings) {
  EXPECT_EQ(machine_.routed(kAdoptHeader, kHeader), 1u);
  EXPECT_EQ(bytes_at(ram(), SaveHeader::kLive, SaveHeader::kSize),
            bytes_at(ram(), kHeader, SaveHeader::kSize));
  const std::vector<StandInCall> applied = machine_.stand_ins().calls_to(kApplySettings);
  ASSERT_EQ(applied.size(), 1u);
  // The settings are taken from the given header, not from the live one.
  EXPECT_EQ(applied[0].a0, kHeader + SaveHeader::kSettings);
  EXPECT_EQ(machine_.stand_ins().targets(),
            (std::vector<std::uint32_t>{kApplySettings, kClearSettings}));
  EXPECT_EQ(machine_.word(kMutexOwner), CardThreadMutexRecord::kFree);
}

TEST_F(AdoptHeaderTest, AnyOtherDescriptorWordOrRefusedSettingsChangeNothing) {
  const std::vector<std::uint8_t> live = bytes_at(ram(), SaveHeader::kLive, SaveHeader::kSize);
  // The first four offsets are the words of descriptor 0. Then 16 * 3 + 8 = 56 is the third word
  // of descriptor 3, and 16 * 7 + 12 = 124 is the last word of descriptor 7. A comparison that
  // stopped early would miss the later ones.
  for (const std::uint32_t offset : {0u, 4u, 8u, 12u, 16u * 3 + 8, 16u * 7 + 12}) {
    SCOPED_TRACE(offset);
    const std::uint32_t word = kHeader + SaveHeader::kDescriptors + offset;
    const std::uint32_t was = ram().load32(word);
    ram().store32(word, was + 1);
    EXPECT_EQ(machine_.routed(kAdoptHeader, kHeader), 0u);
    // 0x106618 answers whether the layout matches without adopting it: 0 here, and 1 below for the
    // restored header, with no settings call in either case.
    EXPECT_EQ(machine_.routed(0x106618, kHeader), 0u);
    // Put back so that the next pass has a single wrong word.
    ram().store32(word, was);
  }
  EXPECT_TRUE(machine_.stand_ins().calls().empty());
  EXPECT_EQ(machine_.routed(0x106618, kHeader), 1u);

  // Settings that the sound module refuses stop the adoption before the clear.
  machine_.stand_ins().script(kApplySettings, {0});
  // The layout matches again, so this 0 comes from the settings call.
  EXPECT_EQ(machine_.routed(kAdoptHeader, kHeader), 0u);
  EXPECT_EQ(machine_.stand_ins().targets(), std::vector<std::uint32_t>{kApplySettings});
  EXPECT_EQ(bytes_at(ram(), SaveHeader::kLive, SaveHeader::kSize), live);
}

TEST(SaveHeaderWords, SignatureCheckNeedsBothBuffersToBeginWithTheSignature) {
  CardWorkerMachine machine;
  constexpr std::uint32_t kFirst = 0x250000;
  constexpr std::uint32_t kSecond = 0x250103;
  struct Case {
    const char* first;
    const char* second;
    std::uint64_t result;
  };
  // The signature is ten letters and a NUL, eleven bytes. "HOLLOWMERE!" therefore fails at its
  // eleventh byte, "HOLLOWMERF" at its tenth and the lower-case h at the first. The bad text sits
  // in the first buffer in some cases and in the second in others, so checking one buffer would
  // not do.
  const std::array<Case, 6> cases = {{
      {"HOLLOWMERE", "HOLLOWMERE", 1},
      {"HOLLOWMERE", "HOLLOWMERE!", 0},
      {"HOLLOWMERF", "HOLLOWMERE", 0},
      {"HOLLOWMERE", "hOLLOWMERE", 0},
      {"HOLLOWMER", "HOLLOWMERE", 0},
      {"", "", 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    fixtures::write_guest_text(machine.ram(), kFirst, c.first);
    fixtures::write_guest_text(machine.ram(), kSecond, c.second);
    EXPECT_EQ(machine.routed(kSignatures, kFirst, kSecond), c.result);
    // The forwarder takes the same two addresses and has to give the same answer.
    EXPECT_EQ(machine.routed(kSignaturesForward, kFirst, kSecond), c.result);
  }
  // Whatever follows the signature's eleven bytes (its NUL included) does not count.
  fixtures::write_guest_text(machine.ram(), kFirst, "HOLLOWMERE");
  fixtures::write_guest_text(machine.ram(), kSecond, "HOLLOWMERE");
  fixtures::write_guest_text(machine.ram(), kFirst + 11, "after");
  fixtures::write_guest_text(machine.ram(), kSecond + 11, "other");
  EXPECT_EQ(machine.routed(kSignatures, kFirst, kSecond), 1u);
}

}  // namespace
}  // namespace hq7
