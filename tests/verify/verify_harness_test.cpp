/*
 * Checks the shared parts of the verification runs: the text of their reports, file digests,
 * readers that follow pointers through guest RAM, the snow search and the small state machines
 * that decide when a run presses a key. The report tests compare whole strings, so a change of
 * spacing or key order fails them. The reader tests build the guest's records word by word in an
 * empty RAM and then break one link at a time. The loop tests feed ticks in order to one object,
 * because each decision depends on the calls before it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/ports/particle_effect.h"
#include "fixtures/effect_machine.h"
#include "fixtures/file_contents.h"
#include "fixtures/guest_machine.h"
#include "fixtures/scratch_folder.h"
#include "guest/guest_ram.h"
#include "verify/digests.h"
#include "verify/guest_readers.h"
#include "verify/json_report.h"
#include "verify/list_entry.h"
#include "verify/loop_decisions.h"
#include "verify/reports.h"

namespace hq7 {
namespace {

using fixtures::message_of;

// This is the SHA-256 of zero bytes, which file_sha256 also gives for a file that does not exist.
constexpr char kEmptyDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(VerificationReports, TheWindowReportIsTenLinesInItsOwnLayout) {
  // Fields left unset here still appear in the report with their default, such as an empty capture
  // path or false for prepared_without_active_observed. No key is dropped for being empty.
  WindowReport report;
  report.manager_frames = 310;
  report.script_steps = 12;
  report.selector = 15;
  report.label_id = 7;
  report.script_cursor = 3622;
  report.active_glyph_nodes = 9;
  report.visible_generation = 4;
  report.visible_scene = true;
  report.first_text_frame = 40;
  report.first_text_glyphs = 9;
  report.startup_locale = "en";
  report.first_group_id = "vi4v:0f:pr01_0010:01";
  // The quotation marks here and the backslash in the next value are there to show that both are
  // escaped inside the report.
  report.first_target_text = "Snow \"fell\"";
  report.switched_text = "C:\\x";
  report.fully_visible_frame = 60;
  report.source_prefix_samples = 8;
  report.wait_frame = 90;
  report.wait_group = "vi4v:0f:pr01_0010:01";
  report.wait_location = "pr01";
  report.confirmed_wait = true;
  report.monitor_width = 1280;
  report.monitor_height = 1024;
  report.filtered_pixel_matches = 3;
  // The adapter line has no space after its colons while the other lines do. That difference is
  // part of the expected text, so the lines cannot all be produced with one uniform style.
  EXPECT_EQ(window_report(report),
            "{\n"
            "  \"status\": \"verified-window\", \"scenario\": \"vi4v\", \"source\": \"original "
            "ELF, DI4, FNT and SPK\",\n"
            "  \"manager_frames\": 310, \"script_steps\": 12, \"selector\": 15, \"label_id\": 7, "
            "\"script_cursor\": 3622, \"active_glyph_nodes\": 9,\n"
            "  \"prepared_without_active_observed\": false, \"visible_generation\": 4, "
            "\"visible_scene\": true, \"frontier\": \"\",\n"
            "  \"display_aspect\": \"4:3\", \"stage_top\": 0, \"fullscreen_roundtrip\": true, "
            "\"filter_toggles\": true,\n"
            "  \"first_text_frame\": 40, \"first_text_glyphs\": 9, \"startup_locale\": \"en\", "
            "\"first_group_id\": \"vi4v:0f:pr01_0010:01\", \"first_target_text\": \"Snow "
            "\\\"fell\\\"\", \"switched_text\": \"C:\\\\x\", \"first_text_capture\": \"\", "
            "\"switched_capture\": \"\", \"fully_visible_frame\": 60, \"readable_zh_capture\": "
            "\"\", \"readable_en_capture\": \"\", \"source_prefix_samples\": 8, "
            "\"locale_switch_full_ram_equal\": true,\n"
            "  \"first_source_wait_frame\": 90, \"first_source_wait_group\": "
            "\"vi4v:0f:pr01_0010:01\", \"wait_location\": \"pr01\", \"confirmed_wait_transition\": "
            "true, \"wait_capture\": \"\", \"wait_en_capture\": \"\",\n"
            "  \"fullscreen_adapter\":\"\", \"adapter_id\":\"\", \"monitor_pixels\":[1280,1024], "
            "\"filtered_pixel_matches\":3,\n"
            "  \"capture\": \"\"\n"
            "}\n");
}

TEST(VerificationReports, MenuReportsOpenOnTheirOwnLineAndEndAsTheirRunSays) {
  // Pairs are added by chained calls and come out in the order they were added. The caller
  // supplies even the status, and the layout around the pairs is added by menu_report.
  JsonPairs save = menu_report_pairs();
  save.text("status", "verified-menu-save")
      .integer("cold_menu_frame", 77)
      .boolean("cancel_returned", true);
  // The second argument decides whether the report ends in a newline: true adds it after the
  // closing brace, false leaves the brace as the last character.
  EXPECT_EQ(
      menu_report(save, true),
      "{\n  \"status\": \"verified-menu-save\", \"cold_menu_frame\": 77, \"cancel_returned\": "
      "true}\n");
  JsonPairs charts = menu_report_pairs();
  charts.text("status", "verified-charts").text("zh", "\xE6\x97\xB6");
  EXPECT_EQ(menu_report(charts, false),
            "{\n  \"status\": \"verified-charts\", \"zh\": \"\xE6\x97\xB6\"}");
}

TEST(VerificationReports, EveryStringGoesThroughOneEscapeAndThePreferencesLineIsExact) {
  EXPECT_EQ(json_quoted("a\"b\\c\nd\x01\xC3("), "\"a\\\"b\\\\c\\u000ad\\u0001\xEF\xBF\xBD(\"");
  EXPECT_EQ(preferences_report(3, "vi4v:00:00000e26", "Line \"one\""),
            "{\"status\":\"verified-preferences\",\"tick\":3,\"source_group\":"
            "\"vi4v:00:00000e26\",\"translated_text\":\"Line \\\"one\\\"\",\"language\":\"en\","
            "\"smooth\":false,\"scanlines\":true,\"scale2x\":true,\"original_text_paints\":0}");
}

TEST(VerificationReports, AReportThatCannotBeWrittenRaisesItsRunsMessage) {
  fixtures::ScratchFolder folder("verify-report");
  const auto path = folder / "player-window.json";
  // The older content is longer than the new one, so a write that did not truncate the file would
  // leave its tail behind the two new bytes.
  fixtures::write_file(path, "an older and much longer report");
  write_report(path, "{}");
  EXPECT_EQ(fixtures::read_file(path), fixtures::bytes_of("{}"));
  // The parent folder does not exist and is not created: the write fails with the default message.
  // The optional third argument replaces that message for runs that have their own.
  EXPECT_EQ(message_of([&] { write_report(folder / "missing" / "r.json", "{}"); }),
            kReportWriteMessage);
  EXPECT_EQ(message_of([&] {
              write_report(folder / "missing" / "r.json", "{}", "Could not write player receipt");
            }),
            "Could not write player receipt");
  // The result is relative to the root and uses forward slashes on every platform, which keeps
  // reports comparable between machines.
  EXPECT_EQ(root_relative_path(folder.path(), folder / "local" / "a.png"), "local/a.png");
  EXPECT_EQ(generic_path_string(std::filesystem::path("a") / "b.png"), "a/b.png");
}

TEST(VerificationDigests, MissingFilesDigestAsEmptyOrAbsentAndPresenceCounts) {
  fixtures::ScratchFolder folder("verify-digests");
  // A missing file does not raise here, so this digest alone cannot tell a missing file from an
  // empty one. card_evidence_digest below returns nullopt for that case.
  EXPECT_EQ(file_sha256(folder / "none.bin"), kEmptyDigest);
  fixtures::write_file(folder / "abc.bin", "abc");
  EXPECT_EQ(file_sha256(folder / "abc.bin"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(card_evidence_digest(folder / "none.bin"), std::nullopt);
  EXPECT_EQ(card_evidence_digest(folder / "abc.bin"), file_sha256(folder / "abc.bin"));
  // A folder exists but cannot be read as a file. It must raise, because nullopt would report the
  // card as absent.
  EXPECT_EQ(message_of([&] { card_evidence_digest(folder.path()); }),
            "Cannot open the private card evidence file");
  const std::optional<std::string> none;
  // Two absent files count as equal, and an absent file differs from any present one. A card that
  // appears or vanishes during a run is therefore seen as a change.
  EXPECT_FALSE(digests_differ(none, none));
  EXPECT_TRUE(digests_differ(none, std::string("a")));
  EXPECT_TRUE(digests_differ(std::string("a"), none));
  EXPECT_TRUE(digests_differ(std::string("a"), std::string("b")));
  EXPECT_FALSE(digests_differ(std::string("a"), std::string("a")));
}

TEST(VerificationLists, AnIndexPastTheEndNamesTheList) {
  const std::vector<int> cells{4, 5};
  // Index 1 is the last valid one of two cells. Index 2 equals the size and raises, and the
  // message joins the given name with the index.
  EXPECT_EQ(list_entry(cells, 1, "overlay hit cell"), 5);
  EXPECT_EQ(message_of([&] { list_entry(cells, 2, "overlay hit cell"); }), "No overlay hit cell 2");
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own RAM and
// nothing stored by one can reach another. The records are 0x1000 bytes apart, far more than the
// offsets used in them.
class VerificationGuestReaders : public testing::Test {
 protected:
  static constexpr std::uint32_t kManager = 0x300000;
  static constexpr std::uint32_t kScript = 0x301000;
  static constexpr std::uint32_t kLabel = 0x302000;

  // Writes exactly the bytes of the string and adds no terminator. A test that needs a NUL has to
  // put it into the string itself.
  void put_bytes(std::uint32_t address, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at)
      ram_.store8(address + static_cast<std::uint32_t>(at), static_cast<std::uint8_t>(bytes[at]));
  }

  GuestRam ram_;
};

TEST_F(VerificationGuestReaders, ALabelIsAtMostSixtyThreeBytesBeforeItsNul) {
  // 63 characters and a NUL fill 64 bytes, the longest label that either reader accepts.
  put_bytes(kLabel, std::string(63, 'a') + '\0');
  EXPECT_EQ(read_choice_label(ram_, kLabel), std::string(63, 'a'));
  EXPECT_EQ(read_actor_label(ram_, kLabel), std::string(63, 'a'));
  // The 64th byte is now a letter, so there is no NUL within the limit. Both readers refuse the
  // label instead of cutting it short, each with its own message.
  put_bytes(kLabel, std::string(64, 'b'));
  EXPECT_EQ(message_of([&] { read_choice_label(ram_, kLabel); }), "Invalid original choice label");
  EXPECT_EQ(message_of([&] { read_actor_label(ram_, kLabel); }),
            "Invalid original actor branch label");
  // Only 32 bytes remain before the end of the 32 MiB image. They are all zero, so the label would
  // end at its first byte, yet the read still fails: the whole span a label may take has to lie
  // inside RAM.
  EXPECT_EQ(message_of([&] { read_choice_label(ram_, 0x2000000 - 32); }),
            "Guest RAM access outside the explicitly supported 32 MiB image");
}

TEST_F(VerificationGuestReaders, AChoiceWaitsWhenTheOwnersMethodTableStartsWithTheChoiceHandler) {
  EXPECT_FALSE(choice_waits(ram_, kManager));
  // The owner word holding the handler's address itself is no choice: it holds an object.
  ram_.store32(kManager + 64, verify_words::kChoiceInputHandler);
  EXPECT_FALSE(choice_waits(ram_, kManager));
  // Nor is an object whose first word is the handler: that word is its method table.
  ram_.store32(kManager + 64, 0x310000);
  ram_.store32(0x310000, verify_words::kChoiceInputHandler);
  EXPECT_FALSE(choice_waits(ram_, kManager));
  // The full chain is now in place: the manager's word at 64 points to the object 0x310000, whose
  // first word points to the table 0x318000, whose first word is the handler. The two cases above
  // stop one and two steps short of this.
  ram_.store32(0x310000, 0x318000);
  ram_.store32(0x318000, verify_words::kChoiceInputHandler);
  EXPECT_TRUE(choice_waits(ram_, kManager));
  EXPECT_EQ(wait_context_slot(ram_, kManager), verify_words::kChoiceInputHandler);
  // Nothing was stored at 0x330000, so the table's first word reads as 0 and is returned as it is.
  // wait_context_slot reports whatever word it finds, as 0xABCD shows next; the comparison with
  // the handler belongs to choice_waits.
  ram_.store32(0x310000, 0x330000);
  EXPECT_EQ(wait_context_slot(ram_, kManager), 0u);
  ram_.store32(0x310000, 0x320000);
  ram_.store32(0x320000, 0xABCD);
  EXPECT_EQ(wait_context_slot(ram_, kManager), 0xABCDu);

  EXPECT_FALSE(page_waits(ram_, kManager));
  // The word at this address now holds the same object that the manager's word at 64 points to,
  // and page_waits turns true. The object's table still starts with 0xABCD, so this wait does not
  // depend on the choice handler.
  ram_.store32(verify_words::kTextWaitA, 0x310000);
  EXPECT_TRUE(page_waits(ram_, kManager));
}

TEST_F(VerificationGuestReaders, TheScriptPositionAndLabelNamesComeFromTheScriptRecord) {
  // The manager's word at 56 leads to the script record. That record holds the start of the script
  // at 4, the number of labels at 200, the label table at 204, and the selector, label and cursor
  // from 208 on.
  ram_.store32(kManager + 56, kScript);
  ram_.store32(kScript + 4, 0x400000);
  ram_.store32(kScript + 200, 2);
  ram_.store32(kScript + 204, 0x303000);
  ram_.store32(kScript + 208, 15);
  ram_.store32(kScript + 212, 1);
  // The cursor is stored as an absolute address. The reported offset is the cursor minus the
  // script's start at 0x400000, which leaves 664896.
  ram_.store32(kScript + 216, 0x400000 + 664896);
  // Table entries are four bytes each, so 0x303004 is entry 1. It points to the label's record,
  // and the name starts 8 bytes into that record.
  ram_.store32(0x303004, kLabel);
  put_bytes(kLabel + 8, std::string("pr01_0010") + '\0');
  const ScriptPosition position = read_script_position(ram_, kManager);
  EXPECT_EQ(position.selector, 15u);
  EXPECT_EQ(position.label, 1u);
  EXPECT_EQ(position.offset, 664896u);
  EXPECT_EQ(script_label_name(ram_, kManager, 1), "pr01_0010");
  // Entry 0 of the table was never filled and reads as a null pointer, so there is no name to
  // give. Label 2 equals the count of 2 and lies past the last entry.
  EXPECT_EQ(script_label_name(ram_, kManager, 0), std::nullopt);
  EXPECT_EQ(script_label_name(ram_, kManager, 2), std::nullopt);
}

// Snow: particle tasks in all ten particle slots, each of five particles, and a visual task of
// slot 10 with the snow routine as its draw (it is never read: its particles are not the snow's).
TEST(VerificationSnow, OnlySnowTasksOutsideSlotsTenToTwelveWithParticlesInTheFrameCount) {
  fixtures::EffectMachine machine(false);
  GuestRam& ram = machine.ram;
  std::vector<std::uint32_t> tasks;
  for (int slot = 0; slot < 10; ++slot) tasks.push_back(particle_construct(ram, 5, 0, nullptr));
  // The word at 0x2388BC points to the table of visual tasks, whose records are 48 bytes long, so
  // slot 10 starts 480 bytes in. Its draw word at 24 is set to the snow's routine so that only the
  // slot number can rule it out.
  const std::uint32_t visual = ram.load32(0x2388BC) + 48 * 10;
  ram.store32(visual, 1);
  ram.store32(visual + 24, ParticleRoutine::kDraw);
  // Writes one particle's position and size straight into the task's workspace, found through the
  // task's word at 44. RAM holds 32-bit words, so each float is stored by its bit pattern.
  const auto place = [&](std::uint32_t task, std::uint32_t particle, float x, float y, float size) {
    const std::uint32_t at =
        ram.load32(task + 44) + ParticleWorkspace::kParticles + Particle::kRecordSize * particle;
    ram.store32(at + Particle::kX, std::bit_cast<std::uint32_t>(x));
    ram.store32(at + Particle::kY, std::bit_cast<std::uint32_t>(y));
    ram.store32(at + Particle::kSpriteSize, std::bit_cast<std::uint32_t>(size));
  };
  // Every particle starts one pixel left of the frame, so no task has a visible one until the
  // lines below move some of them in.
  for (const std::uint32_t task : tasks)
    for (std::uint32_t particle = 0; particle < 5; ++particle) place(task, particle, -1, 10, 2);
  // Slot 3: four inside, but one of them too small and one outside the frame's bottom.
  place(tasks[3], 0, 0, 0, 1);
  // This is the last point inside the frame: x 639 and y 447 count, and the next particle's y of
  // 448 does not. Size 1 is accepted and 0.5 is not, so only particles 0 and 1 are visible here,
  // too few for a sample.
  place(tasks[3], 1, 639, 447, 1);
  place(tasks[3], 2, 100, 448, 1);
  place(tasks[3], 3, 100, 100, 0.5f);
  EXPECT_EQ(find_snow_over_text(ram), std::nullopt);
  // With particle 4 moved in and particle 3 enlarged, particles 0, 1, 3 and 4 are visible while 2
  // stays below the frame. That makes the expected 4 of 5.
  place(tasks[3], 4, 320, 200, 24);
  place(tasks[3], 3, 100, 100, 1);
  const std::optional<SnowSample> sample = find_snow_over_text(ram);
  ASSERT_TRUE(sample.has_value());
  // The task at index 3 is reported as 16, which is 13 + 3: the number continues past slots ten to
  // twelve.
  EXPECT_EQ(sample->task, 16u);
  EXPECT_EQ(sample->particles, 5u);
  EXPECT_EQ(sample->visible, 4u);
  // A hidden task does not count.
  ram.store32(tasks[3] + 40, 1);
  EXPECT_EQ(find_snow_over_text(ram), std::nullopt);
}

TEST(VerificationLoops, EnterIsNeverPressedOnTwoTicksRunning) {
  PageConfirmer confirmer;
  std::vector<bool> presses;
  // Both inputs are true on all six ticks, so the gaps come only from the confirmer's memory of
  // its last press. Six ticks give three presses.
  for (int tick = 0; tick < 6; ++tick) presses.push_back(confirmer.decide(true, true));
  EXPECT_EQ(presses, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_EQ(confirmer.confirmations(), 3u);
  // Each input is withheld once, and neither refusal counts as a confirmation. The next tick with
  // both present presses at once and brings the count to 4.
  EXPECT_FALSE(confirmer.decide(false, true));
  EXPECT_FALSE(confirmer.decide(true, false));
  EXPECT_TRUE(confirmer.decide(true, true));
  EXPECT_EQ(confirmer.confirmations(), 4u);
}

TEST(VerificationLoops, TheColourRunWaitsForTheQuotationToBeFullyShown) {
  // The wait applies only when the first argument is true and the key is the quotation's. Then 254
  // is still too early and only 255 passes; any other key, or a run with a false first argument,
  // may press even at 0.
  EXPECT_FALSE(cold_start_enter_allowed(true, kColouredQuotationKey, 254));
  EXPECT_TRUE(cold_start_enter_allowed(true, kColouredQuotationKey, 255));
  EXPECT_TRUE(cold_start_enter_allowed(true, "di4:00:my02_0240:01", 0));
  EXPECT_TRUE(cold_start_enter_allowed(false, kColouredQuotationKey, 0));
}

TEST(VerificationLoops, TheGateReadsItsVariableAndTheBypassNeedsNoChoiceLabel) {
  GateWatch gate;
  // -1 means that the variable has not been read yet, which keeps an unread gate apart from one
  // that was read as 0.
  EXPECT_EQ(gate.value(), -1);
  // Reaching 2488 before the variable was read at 2542 proves nothing, so it does not count as a
  // bypass.
  gate.observe(15, 2488, 0);
  EXPECT_FALSE(gate.first_choice_bypassed());
  // The place is right but the selector is 14 and not 15, so the 9 is ignored and the value stays
  // unread.
  gate.observe(14, 2542, 9);
  EXPECT_EQ(gate.value(), -1);
  gate.observe(15, 2542, 0);
  gate.observe(15, 2488, 0);
  EXPECT_EQ(gate.value(), 0);
  EXPECT_TRUE(gate.first_choice_bypassed());
  // Seeing 2551 takes the bypass back even after it was established, so the answer can change
  // until the run is over and should be read at its end.
  gate.observe(15, 2551, 0);
  EXPECT_FALSE(gate.first_choice_bypassed());

  // The order is the same as above, but the variable reads 1. A bypass needs a value of exactly 0.
  GateWatch open;
  open.observe(15, 2542, 1);
  open.observe(15, 2488, 1);
  EXPECT_EQ(open.value(), 1);
  EXPECT_FALSE(open.first_choice_bypassed());
}

TEST(VerificationLoops, TraceLinesFollowLabelsAndTheCursorInsideTheTracedRange) {
  TraceWatch trace;
  // The context is written in decimal in the line: 0x235F38 appears as 2318136. The first tick
  // always gives a line because there is no earlier label to compare it with.
  TraceTick tick{5, 15, 3, 1000, 0x235F38, true, 2};
  EXPECT_EQ(trace.line(tick),
            "{\"tick\":5,\"selector\":15,\"label\":3,\"file_offset\":1000,"
            "\"context_method\":2318136,\"source_wait\":true,"
            "\"variable_017d\":2}\n");
  tick.offset = 1004;
  EXPECT_EQ(trace.line(tick), std::nullopt);
  // Both offsets lie just outside the traced range. The cursor moves each time, but with the label
  // unchanged that gives no line.
  for (const std::uint32_t offset : {kTracedOffsetFirst - 1, kTracedOffsetLast + 1}) {
    tick.offset = offset;
    EXPECT_EQ(trace.line(tick), std::nullopt) << offset;
  }
  // Both ends of the range are inside it. A line comes when something has changed since the last
  // one, so the same tick given twice prints once.
  tick.offset = kTracedOffsetFirst;
  EXPECT_TRUE(trace.line(tick).has_value());
  EXPECT_EQ(trace.line(tick), std::nullopt);
  // The cursor stands still here, and the changed context alone is enough for a new line while the
  // offset is inside the range.
  tick.context = 0;
  EXPECT_TRUE(trace.line(tick).has_value());
  tick.offset = kTracedOffsetLast;
  EXPECT_TRUE(trace.line(tick).has_value());
  // The offset 7 is outside the range, but a new label gives a line wherever the cursor is.
  tick.label = 4;
  tick.offset = 7;
  EXPECT_TRUE(trace.line(tick).has_value());
}

// A session whose menu never opens: 5,000 iterations, every frame eligible, the same two wait
// targets over and over.
TEST(VerificationLoops, AMenuThatNeverOpensListsThirtyTwoTicksAndEachTargetOnce) {
  MenuOpenLoop loop;
  std::uint64_t tick = 0;
  std::uint32_t sent = 0;
  bool previous = false;
  for (std::uint32_t iteration = 0; iteration < kMenuOpenIterations; ++iteration) {
    // Two targets alternate through all the iterations, and the failure message must still list
    // each of them once, in the order they were first seen.
    loop.note_target(iteration % 2 == 0 ? 0x1A2B3Cu : 0x235F38u);
    // The multiples of 7 from 0 to 4998 number 715, which is the count of uncertain frames in the
    // message below.
    if (iteration % 7 == 0) loop.count_uncertain();
    // eligible counts every call but returns true only when the triangle should be sent, never
    // twice in a row. 5,000 eligible frames therefore give 2,500 requests.
    const bool send = loop.eligible(tick);
    EXPECT_FALSE(send && previous) << iteration;
    previous = send;
    sent += send ? 1 : 0;
    ++tick;
  }
  EXPECT_EQ(sent, kMenuOpenIterations / 2);
  EXPECT_EQ(loop.requests(), sent);
  std::string ticks;
  // Only the first 32 eligible ticks are listed, here 0 to 31, which keeps the message short
  // however long the session ran. The caller's own error text goes at the end.
  for (int listed = 0; listed < 32; ++listed) ticks += " " + std::to_string(listed);
  EXPECT_EQ(loop.failure_message(tick, "Frame failed"),
            "No menu-open transition in 5000 cold frames; triangle requests 2500, eligible frames "
            "5000, uncertain frames 715, wait predicate targets 0x1a2b3c 0x235f38, eligible ticks" +
                ticks + ". Frame failed");
  // Page confirmation is allowed at 63 and refused from 64, so the bound is exclusive.
  EXPECT_TRUE(MenuOpenLoop::confirms_page(63));
  EXPECT_FALSE(MenuOpenLoop::confirms_page(64));
  EXPECT_TRUE(return_to_root_cancels(0));
  EXPECT_TRUE(return_to_root_cancels(6));
  EXPECT_FALSE(return_to_root_cancels(5));
}

}  // namespace
}  // namespace hq7
