#include "guest/glyph_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/guest_machine.h"
#include "fixtures/synthetic_glyph_pool.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::HandRun;
using fixtures::message_of;
using Pool = fixtures::SyntheticGlyphPool;
using Sites = GlyphCaptureSites;

constexpr std::uint32_t kLoopStep = 0x113100;
constexpr std::uint32_t kLoopStepSite = 0x113120;
// Passed in a1 to the glyph lookup and expected back as the glyph's fnt_record.
constexpr std::uint32_t kFntRecord = 0x600000;
// Guest word in which loop_step leaves the number of glyphs still held by the capture once the
// driver has returned.
constexpr std::uint32_t kGlyphsLeft = 0x200300;
// The insertion stand-in's behaviour, read from guest memory.
constexpr std::uint32_t kBehaviour = 0x200200;
// The flags are single bits and combine: kLookUp | kTakeNode is 3. The word at kBehaviour governs
// insertion A and the word 4 bytes on governs insertion B.
constexpr std::uint32_t kLookUp = 1;
constexpr std::uint32_t kTakeNode = 2;
constexpr std::uint32_t kTakeTwoNodes = 4;
constexpr std::uint32_t kSetMode = 8;
constexpr std::uint32_t kReturnAstray = 16;
constexpr std::uint32_t kLayOutSpace = 32;

// Returns at once without touching registers, for routines where only the call itself matters.
std::uint64_t returns(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  return GuestCode(token, ctx, memory).ret();
}

// Reads character A and inserts it, then reads character B and inserts it.
std::uint64_t text_driver(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  // Entry with pc at a call site + 8 continues just after that call. The labels lie past
  // reserve_frame, so a resumed run doesn't reserve its frame twice, and nothing but g is kept in
  // host locals: everything else lives in guest registers or on the guest stack.
  switch (ctx.pc) {
    case Sites::kReadASite + 8:
      goto after_read_a;
    case Sites::kInsertASite + 8:
      goto after_insert_a;
    case Sites::kReadBSite + 8:
      goto after_read_b;
    case Sites::kInsertBSite + 8:
      goto after_insert_b;
    default:
      break;
  }
  g.reserve_frame(16);
  // The nested calls need ra for their own return, so the driver's value waits in the frame until
  // after_insert_b reloads it.
  g.store32(g.sp(), ctx.w(kRa));
  // The manager is set once, ahead of the first read, and serves both characters; both expected
  // glyphs carry it.
  ctx.set_w(kS0 + 2, Pool::kManager);
  ctx.set_w(kA0, Pool::kScriptData);
  if (!g.call(Sites::kReadA, Sites::kReadASite)) return 0;
after_read_a:
  ctx.set_w(kA0, Pool::kFont);
  ctx.set_w(kA1, Pool::kCodeA);
  if (!g.call(Sites::kInsertA, Sites::kInsertASite)) return 0;
after_insert_a:
  ctx.set_w(kA0, Pool::kScriptData);
  if (!g.call(Sites::kReadB, Sites::kReadBSite)) return 0;
after_read_b:
  ctx.set_w(kA0, Pool::kFont);
  ctx.set_w(kA1, Pool::kCodeB);
  if (!g.call(Sites::kInsertB, Sites::kInsertBSite)) return 0;
after_insert_b:
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

// A main-loop step that calls the text driver once.
std::uint64_t loop_step(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(16);
  g.store32(g.sp(), ctx.w(kRa));
  if (!g.call(Sites::kTextDriver, kLoopStepSite)) return 0;
  // Counted after the driver returns but before the step ends, so a 0 here shows that the glyphs
  // were handed over at the driver call and not at the end of the step.
  g.store32(kGlyphsLeft, static_cast<std::uint32_t>(memory.glyph_capture->glyphs.size()));
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  return g.ret();
}

// An insertion routine doing what kBehaviour asks, in the order of the game's.
std::uint64_t insertion(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.reserve_frame(16);
  g.store32(g.sp(), ctx.w(kRa));
  g.store32(g.sp() + 4, ctx.w(kA0));
  // One function serves both entry addresses, and pc tells them apart only until a nested call
  // moves it, so the choice is made here and also kept in the frame.
  const bool record_b = ctx.pc == Sites::kInsertB;
  g.store32(g.sp() + 8, record_b ? 1 : 0);
  const std::uint32_t behaviour = g.load32(kBehaviour + (record_b ? 4 : 0));
  if (behaviour & kLookUp) {
    ctx.set_w(kA1, kFntRecord);
    // With no earlier call, pc is still the entry address, so the site is 0x20 into whichever
    // insertion is running.
    if (!g.call(Sites::kPlaceGlyph, ctx.pc + 0x20)) return 0;
  }
  if (behaviour & kSetMode) {
    // This site is fixed inside insertion A, and the one for kLayOutSpace inside insertion B, so
    // the tests use kSetMode with record A and kLayOutSpace with record B.
    if (!g.call(Sites::kAddSymbolCell, Sites::kInsertA + 0x40)) return 0;
  }
  if (behaviour & kLayOutSpace) {
    ctx.set_w(kA0, Pool::kSpaceOwner);
    ctx.set_w(kA1, 0x8140);
    if (!g.call(Sites::kAddCharacter, Sites::kInsertB + 0x40)) return 0;
  }
  const std::uint32_t pool = g.load32(g.sp() + 8) != 0 ? Pool::kPoolB : Pool::kPoolA;
  // The last four numbers are left, top, right and bottom. Either node flag takes the first node
  // and only kTakeTwoNodes takes the second, so setting both flags still gives two.
  if (behaviour & (kTakeNode | kTakeTwoNodes)) Pool::take_node(memory.ram, pool, 10, 20, 34, 52);
  if (behaviour & kTakeTwoNodes) Pool::take_node(memory.ram, pool, 10, 20, 34, 52);
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(16);
  // Applied after ra is reloaded, so the routine returns 4 bytes past the address its caller
  // expects.
  if (behaviour & kReturnAstray) ctx.set_w(kRa, ctx.w(kRa) + 4);
  return g.ret();
}

class GlyphCaptureTest : public testing::Test {
 protected:
  GlyphCaptureTest() : pool_(machine_.ram) {
    for (const std::uint32_t leaf : {Sites::kReadA, Sites::kReadB, Sites::kPlaceGlyph,
                                     Sites::kAddSymbolCell, Sites::kAddCharacter}) {
      machine_.table.add(leaf, returns);
    }
    machine_.table.add(Sites::kInsertA, insertion);
    machine_.table.add(Sites::kInsertB, insertion);
    machine_.table.add(Sites::kTextDriver, text_driver);
    machine_.table.add(kLoopStep, loop_step);
  }

  // Runs read A and insertion A by hand with the given insertion behaviour.
  std::string insert_a(std::uint32_t behaviour) {
    // Yields the message of the error raised by the insertion, or an empty string when it
    // succeeds. The read is made outside message_of, so an error there isn't mistaken for an
    // insertion fault.
    machine_.ram.store32(kBehaviour, behaviour);
    // A fresh run for each call keeps captures and registers of an earlier insertion out of this
    // one. It stays in run_ so that the test can inspect its capture afterwards.
    run_.emplace(machine_);
    run_->context.set_w(kS0 + 2, Pool::kManager);
    run_->context.set_w(kA0, Pool::kScriptData);
    run_->call(Sites::kReadA, Sites::kReadASite);
    run_->context.set_w(kA0, Pool::kFont);
    run_->context.set_w(kA1, Pool::kCodeA);
    return message_of([&] { EXPECT_EQ(run_->call(Sites::kInsertA, Sites::kInsertASite), 1u); });
  }

  // The glyph that insertion A should yield after one lookup and one node; tests for other
  // behaviours change only the fields that differ.
  PresentedGlyph expected_a() const {
    PresentedGlyph glyph;
    glyph.routine = Sites::kInsertA;
    glyph.manager = Pool::kManager;
    glyph.font = Pool::kFont;
    glyph.script_char = Pool::kCharA;
    glyph.script_code = Pool::kCodeA;
    glyph.inserted_code = Pool::kCodeA;
    glyph.kind = 0;
    glyph.node = Pool::kNodesA;
    glyph.fnt_record = kFntRecord;
    glyph.list_word = Pool::kListWordA;
    glyph.left = 10;
    glyph.top = 20;
    // Extents are differences of the node's edges: 34 - 10 = 24 wide and 52 - 20 = 32 high.
    glyph.width = 24;
    glyph.height = 32;
    return glyph;
  }

  // Must stay declared before pool_, which is constructed from machine_.ram.
  GuestMachine machine_;
  Pool pool_;
  std::optional<HandRun> run_;
};

TEST_F(GlyphCaptureTest, TextDriverGlyphsReachTheBackendAfterEachDriverCall) {
  // Character A takes a node after its lookup; the full-width space B takes none.
  machine_.ram.store32(kBehaviour, kLookUp | kTakeNode);
  machine_.ram.store32(kBehaviour + 4, kLayOutSpace);
  FrameGlyphs backend;
  SourceServices services;
  services.text_backend = &backend;
  const GuestCallDispatcher dispatcher = machine_.dispatcher();
  call_guest_plain(dispatcher, machine_.ram, kLoopStep, 0, 0, &services);

  // The node and fnt_record fields keep their defaults, because B neither looks a glyph up nor
  // takes a node.
  PresentedGlyph space;
  space.routine = Sites::kInsertB;
  space.manager = Pool::kManager;
  space.font = Pool::kFont;
  space.script_char = Pool::kCharB;
  space.script_code = Pool::kCodeB;
  space.inserted_code = Pool::kCodeB;
  space.kind = 1;
  space.list_word = Pool::kListWordB;
  // With no node taken, these can't be take_node's numbers; as all four differ, swapped fields
  // would show.
  space.left = 301;
  space.top = 302;
  space.width = 303;
  space.height = 203;
  EXPECT_EQ(backend.glyphs, (std::vector<PresentedGlyph>{expected_a(), space}));
  // The capture's list was already empty when the loop step counted it.
  EXPECT_EQ(machine_.ram.load32(kGlyphsLeft), 0u);
  EXPECT_FALSE(backend.glyph_count.has_value());
}

TEST_F(GlyphCaptureTest, FullWidthSpaceWithoutANodeKeepsItsLayoutPlacement) {
  machine_.ram.store32(kBehaviour + 4, kLayOutSpace);
  HandRun run(machine_);
  run.context.set_w(kS0 + 2, Pool::kManager);
  run.context.set_w(kA0, Pool::kScriptData);
  run.call(Sites::kReadB, Sites::kReadBSite);
  run.context.set_w(kA0, Pool::kFont);
  run.context.set_w(kA1, Pool::kCodeB);
  EXPECT_EQ(run.call(Sites::kInsertB, Sites::kInsertBSite), 1u);

  ASSERT_EQ(run.capture.glyphs.size(), 1u);
  const PresentedGlyph& glyph = run.capture.glyphs[0];
  EXPECT_EQ(glyph.routine, Sites::kInsertB);
  EXPECT_EQ(glyph.script_char, Pool::kCharB);
  EXPECT_EQ(glyph.script_code, 0x8140);
  EXPECT_EQ(glyph.inserted_code, 0x8140);
  EXPECT_EQ(glyph.kind, 1);
  EXPECT_EQ(glyph.node, 0u);
  EXPECT_EQ(glyph.fnt_record, 0u);
  EXPECT_EQ(glyph.list_word, Pool::kListWordB);
  EXPECT_EQ(glyph.left, 301u);
  EXPECT_EQ(glyph.top, 302u);
  EXPECT_EQ(glyph.width, 303u);
  EXPECT_EQ(glyph.height, 203u);
  EXPECT_EQ(glyph.mode, -1);
  // Once the insertion has returned, no glyph may be left open.
  EXPECT_EQ(run.capture.current_glyph, nullptr);
}

TEST_F(GlyphCaptureTest, ModeRoutineClearsTheListWordOfANewNode) {
  // No lookup is made, yet the node is accepted: after the mode routine a glyph may have no font
  // record, whereas kTakeNode alone is refused in InsertionFaultsRaiseTheirMessages.
  ASSERT_EQ(insert_a(kSetMode | kTakeNode), "");
  PresentedGlyph expected = expected_a();
  expected.fnt_record = 0;
  expected.list_word = 0;
  expected.mode = 4;
  EXPECT_EQ(run_->capture.glyphs, std::vector<PresentedGlyph>{expected});
}

TEST_F(GlyphCaptureTest, ControlByteOfTheReturnBlockIsNotedForRecordA) {
  pool_.arm_control_byte();
  HandRun run(machine_);
  run.context.set_w(kS0 + 2, Pool::kManager);
  run.context.set_w(kA0, Pool::kScriptData);
  run.call(Sites::kReadA, Sites::kReadASite);
  EXPECT_EQ(run.capture.insertion_a.control_byte, Pool::kControlByte);
  EXPECT_EQ(run.capture.insertion_a.routine, Sites::kInsertA);
  EXPECT_EQ(run.capture.insertion_a.script_code, Pool::kCodeA);

  // control_byte holds the address of the byte, or 0. With another value stored there, a second
  // read must clear the address noted by the first.
  machine_.ram.store8(Pool::kControlByte, 13);
  run.call(Sites::kReadA, Sites::kReadASite);
  EXPECT_EQ(run.capture.insertion_a.control_byte, 0u);
}

TEST_F(GlyphCaptureTest, InsertionFaultsRaiseTheirMessages) {
  // After a lookup exactly one node must be taken: two nodes and none raise the same message.
  EXPECT_EQ(insert_a(kLookUp | kTakeTwoNodes), kGlyphPoolUpdateMessage);
  EXPECT_EQ(insert_a(kLookUp), kGlyphPoolUpdateMessage);
  EXPECT_EQ(insert_a(kTakeNode), kGlyphNodeWithoutFntMessage);
  EXPECT_EQ(insert_a(kLookUp | kTakeNode | kReturnAstray), kGlyphCallReturnMessage);

  // No read precedes this insertion, so there is no source character for it. kBehaviour still
  // holds kReturnAstray from the last insert_a, so getting this message also shows that the source
  // is checked before the return address.
  HandRun run(machine_);
  run.context.set_w(kA0, Pool::kFont);
  EXPECT_EQ(message_of([&] { run.call(Sites::kInsertA, Sites::kInsertASite); }),
            kInsertionLostSourceMessage);
  run.context.set_w(kS0 + 2, Pool::kManager);
  run.context.set_w(kA0, Pool::kScriptData);
  run.call(Sites::kReadA, Sites::kReadASite);
  // A read alone isn't enough: with a0 4 bytes off the font, the insertion is refused with the
  // same message.
  run.context.set_w(kA0, Pool::kFont + 4);
  EXPECT_EQ(message_of([&] { run.call(Sites::kInsertA, Sites::kInsertASite); }),
            kInsertionLostSourceMessage);
}

}  // namespace
}  // namespace hq7
