// The crash wipe through its port: the construct's arguments and grid, the pieces' geometry, the
// update's fade and motion, the draw's triangles, the cleanup's release, and the port's rules
// (declared reads and writes, the callee set, call ABI, loop budget, packet checks).

#include "effects/ports/crash_wipe_port.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/effect_task_pool.h"
#include "fixtures/executable_data.h"
#include "fixtures/generated_effect_machine.h"
#include "fixtures/guest_machine.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "script/effect_command_launch.h"
#include "script/visual_task_pool.h"

namespace hq7 {
namespace {

using T = EffectTask;
using K = CrashWipeWork;
using Pc = CrashWipePiece;
using fixtures::GeneratedEffectMachine;
using fixtures::message_of;
using Index = fixtures::SyntheticEffectTaskPool::Index;

// The made-up address that the calls below come from. The refusal messages print it in hexadecimal
// without a prefix, as 190600, so changing it means changing those texts too.
constexpr std::uint32_t kCallSite = 0x190600;

// GoogleTest builds a new fixture for each test, so the guest memory one test alters is not seen
// by the next. The piece accessors read the work at address 0, so they fit a task that was
// constructed in the first slot.
class CrashWipePortTest : public testing::Test {
 protected:
  std::uint32_t construct(std::vector<std::uint32_t> args) {
    return machine_.run([&] {
      const VisualTaskPool pool = machine_.pool();
      return crash_wipe_construct(ram(), pool, EffectArguments{args}, nullptr);
    });
  }
  // The arguments are the frame count, the columns, the 8 rows and three values that stay fixed
  // here. The construct takes 25 or 12 columns in these tests, and a grid has two pieces per cell:
  // 25 x 8 x 2 = 400 or 12 x 8 x 2 = 192.
  std::uint32_t construct_grid(std::uint32_t columns, std::uint32_t frames = 10) {
    return construct({frames, columns, 8, 320, 114, 10});
  }
  void update(std::uint32_t task) {
    machine_.run([&] {
      const VisualTaskPool pool = machine_.pool();
      crash_wipe_update(ram(), pool, task, nullptr);
    });
  }
  // Pieces lie one after another behind the work's header, so the address is the work's base, the
  // offset of the piece array, the piece's index times its size, and the field's offset within the
  // piece.
  float piece_float(std::uint32_t piece, std::uint32_t offset) {
    return machine_.float_at(K::address(0) + K::kPieces + K::kPieceSize * piece + offset);
  }
  std::uint32_t piece_word(std::uint32_t piece, std::uint32_t offset) {
    return ram().load32(K::address(0) + K::kPieces + K::kPieceSize * piece + offset);
  }
  GuestRam& ram() { return machine_.ram; }

  GeneratedEffectMachine machine_;
};

TEST_F(CrashWipePortTest, TheConstructSizesItsWorkByTheGridAndRefusesOtherArgumentsFirst) {
  struct Grid {
    std::uint32_t columns;
    std::uint32_t pieces;
    std::uint32_t work_bytes;
    float cell_width;
  };
  // The two work sizes differ by 56576 bytes for 208 pieces, which is 272 bytes a piece and leaves
  // 96 bytes for the rest: 96 + 272 x 400 = 108896 and 96 + 272 x 192 = 52320.
  for (const Grid grid : {Grid{25, 400, 108896, 25.0f}, Grid{12, 192, 52320, 53.0f}}) {
    SCOPED_TRACE(grid.columns);
    const std::uint32_t task = construct_grid(grid.columns);
    EXPECT_EQ(task, GeneratedEffectMachine::task(0));
    EXPECT_EQ(ram().load32(task + T::kPayload), K::address(0));
    EXPECT_EQ(ram().load32(task + T::kUpdateRoutine), CrashWipeRoutine::kUpdate);
    EXPECT_EQ(ram().load32(task + T::kDrawRoutine), CrashWipeRoutine::kDraw);
    EXPECT_EQ(ram().load32(task + T::kCleanupRoutine), CrashWipeRoutine::kCleanup);
    EXPECT_EQ(ram().load32(task + T::kMode), T::kMode2);
    EXPECT_EQ(ram().load32(K::address(0) + K::kPieceCount), grid.pieces);
    EXPECT_EQ(K::size(grid.pieces), grid.work_bytes);
    // The last cell of the first row ends at the columns' whole width; rows are 28 high.
    const std::uint32_t last_a = 2 * (grid.columns - 1);
    // Vertices are 16 bytes apart with x first and y 4 bytes later, so + 16 is the second vertex's
    // x. The widths come to 25 x 25 = 625 and 53 x 12 = 636.
    EXPECT_EQ(piece_float(last_a, Pc::kScreenVertices + 16), grid.cell_width * grid.columns);
    EXPECT_EQ(piece_float(last_a, Pc::kScreenVertices + 32 + 4), 28.0f);
    EXPECT_EQ(piece_float(2 * grid.columns, Pc::kScreenVertices + 4), 28.0f);  // second row
    // The last piece is the lower one of the last cell, and its third vertex lies on the bottom
    // edge: 8 rows of 28 make 224.
    EXPECT_EQ(piece_float(grid.pieces - 1, Pc::kScreenVertices + 32 + 4), 224.0f);
    // Frees the slot, so that the second grid's construct gets task 0 and work 0 again, as the
    // checks at the top of the loop expect.
    ram().store32(task + T::kActive, 0);
  }

  // Taken before the refusals and compared after them: a refused construct must throw before it
  // claims a slot or writes any work.
  const std::vector<std::uint8_t> before = machine_.snapshot();
  // Each list breaks one rule: the columns, the rows, a frame count of 181, one argument too few,
  // one too many, and a changed fourth argument.
  const std::vector<std::vector<std::uint32_t>> refused = {
      {10, 24, 8, 320, 114, 10}, {10, 25, 7, 320, 114, 10},    {181, 25, 8, 320, 114, 10},
      {10, 25, 8, 320, 114},     {10, 25, 8, 320, 114, 10, 0}, {10, 25, 8, 321, 114, 10}};
  for (const std::vector<std::uint32_t>& args : refused) {
    EXPECT_EQ(machine_.failure_of([&] {
      crash_wipe_construct(ram(), machine_.pool(), EffectArguments{args}, nullptr);
    }),
              "Unsupported original crash-wipe arguments");
  }
  EXPECT_EQ(machine_.snapshot(), before);
}

TEST_F(CrashWipePortTest, ACellsTwoPiecesShareTheirDiagonalAndTheirSpins) {
  construct_grid(25);
  // Piece A: (x0, y0), (x1, y0), (x1, y1); piece B: (x0, y0), (x1, y1), (x0, y1).
  const float a[3][2] = {{0, 0}, {25, 0}, {25, 28}};
  // The two triangles have (0, 0) and (25, 28) in common, the ends of the diagonal, so together
  // they cover the cell without a gap.
  const float b[3][2] = {{0, 0}, {25, 28}, {0, 28}};
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(piece_float(0, Pc::kScreenVertices + 16 * k), a[k][0]);
    EXPECT_EQ(piece_float(0, Pc::kScreenVertices + 16 * k + 4), a[k][1]);
    EXPECT_EQ(piece_float(1, Pc::kScreenVertices + 16 * k), b[k][0]);
    EXPECT_EQ(piece_float(1, Pc::kScreenVertices + 16 * k + 4), b[k][1]);
    // The vertices relative to the centroid, which is the position.
    EXPECT_EQ(piece_float(0, Pc::kRelativeVertices + 16 * k),
              a[k][0] - piece_float(0, Pc::kPosition));
  }
  // The odd step lands on even and odd indices in turn, so both the upper and the lower pieces of
  // cells are sampled.
  for (std::uint32_t piece = 0; piece < 400; piece += 37) {
    // The first two components of the spin hold the same bits; the third is checked separately
    // below.
    EXPECT_EQ(piece_word(piece, Pc::kAngularVelocity), piece_word(piece, Pc::kAngularVelocity + 4));
    EXPECT_EQ(piece_float(piece, Pc::kFade), 128.0f);
    EXPECT_EQ(piece_word(piece, Pc::kFinished), 0u);
    EXPECT_EQ(piece_word(piece, Pc::kVelocity), piece_word(piece, Pc::kBaseVelocity));
  }
  // The spin about z comes from a draw of its own.
  EXPECT_NE(piece_word(0, Pc::kAngularVelocity + 8), piece_word(0, Pc::kAngularVelocity));
  // A piece left of the burst centre flies left.
  EXPECT_LT(piece_float(0, Pc::kVelocity), 0.0f);
  // Piece 399 belongs to the last cell, whose x runs from 600 to 625, so it is on the other side
  // of the burst centre from piece 0.
  EXPECT_GT(piece_float(399, Pc::kVelocity), 0.0f);
}

TEST_F(CrashWipePortTest, WithOneFrameTheFadesReachZeroThenAllFinishTogether) {
  const std::uint32_t task = construct_grid(12, 1);
  // The step is the full fade of 128 divided by the frame count, here 128 / 1. One update
  // therefore brings the fade to 0, but the finished flag and the stop request come with the
  // update after it, so the task lives one update longer than its frame count.
  EXPECT_EQ(machine_.float_at(K::address(0) + K::kFadeStep), 128.0f);
  update(task);
  for (std::uint32_t piece = 0; piece < 192; ++piece) {
    ASSERT_EQ(piece_word(piece, Pc::kFade), 0u) << piece;
    ASSERT_EQ(piece_word(piece, Pc::kFinished), 0u) << piece;
  }
  EXPECT_EQ(ram().load32(task + T::kStopRequest), 0u);
  const float x_after_one = piece_float(5, Pc::kPosition);
  update(task);
  for (std::uint32_t piece = 0; piece < 192; ++piece) {
    ASSERT_EQ(piece_word(piece, Pc::kFinished), 1u) << piece;
  }
  EXPECT_EQ(ram().load32(task + T::kStopRequest), 1u);
  EXPECT_EQ(piece_float(5, Pc::kPosition), x_after_one);  // finished pieces no longer move
  // A draw after the end is complete and has no triangles.
  EXPECT_TRUE(crash_wipe_draw(ram(), task).empty());
}

TEST_F(CrashWipePortTest, AnUpdateDuringACaptureHidesTheTaskAndMovesNothing) {
  const std::uint32_t task = construct_grid(25);
  ram().store32(DisplayCaptureWords::kCountdown, 2);
  // Copies the whole work of 400 pieces. The copy matters because the span refers to live guest
  // memory and would follow the change that the comparison is meant to find.
  const auto work = [this] {
    const auto bytes = ram().bytes().subspan(K::address(0), K::size(400));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  const std::vector<std::uint8_t> before = work();
  const float x = piece_float(0, Pc::kPosition);
  update(task);
  EXPECT_EQ(ram().load32(task + T::kHidden), 1u);
  EXPECT_EQ(work(), before);
  // With both capture words at 0 the next update shows the task again and moves the pieces, which
  // proves that the hidden update had only paused the effect.
  ram().store32(DisplayCaptureWords::kCountdown, 0);
  ram().store32(DisplayCaptureWords::kCountdownAtFrameStart, 0);
  update(task);
  EXPECT_EQ(ram().load32(task + T::kHidden), 0u);
  EXPECT_NE(piece_float(0, Pc::kPosition), x);
}

TEST_F(CrashWipePortTest, UpdatesMoveFadeAndProjectThePiecesAndTheDrawWritesNothing) {
  const std::uint32_t task = construct_grid(25, 4);
  const float x0 = piece_float(7, Pc::kPosition);
  update(task);
  // The transform ran before this frame's motion: at rest the projection is the piece's own
  // place in the field, in 12.4 window coordinates.
  for (std::uint32_t k = 0; k < 3; ++k) {
    // Piece 7 is the lower piece of the fourth cell, so its first x is 75 and the projection
    // should be (75 + 1728) x 16 = 28848. The tolerance of 1 is a sixteenth of a pixel, for the
    // truncating arithmetic.
    const float x = piece_float(7, Pc::kScreenVertices + 16 * k);
    const auto projected = static_cast<std::int32_t>(piece_word(7, Pc::kProjected + 16 * k));
    EXPECT_NEAR(projected, (x + 1728.0f) * 16.0f, 1.0f);
  }
  // Four frames give a step of 128 / 4 = 32, so the fade is 96 after this update and 64 after the
  // next, which is the alpha the triangle carries below.
  EXPECT_EQ(piece_float(7, Pc::kFade), 96.0f);
  EXPECT_NE(piece_float(7, Pc::kPosition), x0);
  update(task);

  const std::vector<std::uint8_t> before = machine_.snapshot();
  const std::vector<CrashWipeTriangle> triangles = crash_wipe_draw(ram(), task);
  EXPECT_EQ(machine_.snapshot(), before);
  ASSERT_EQ(triangles.size(), 400u);
  // No piece has finished yet, so there are as many triangles as pieces and index 7 names the same
  // piece in both.
  const CrashWipeTriangle& first = triangles[7];
  EXPECT_EQ(first.alpha, 64);
  // Texels are in sixteenths, so an x of 75 becomes a u of 1200. They come from the resting
  // vertices, which do not move with the piece, so a flying piece keeps its own part of the
  // picture.
  for (std::uint32_t k = 0; k < 3; ++k) {
    // The texel is the vertex's place in the captured field; the position its projection.
    EXPECT_EQ(first.vertices[k].u,
              static_cast<std::int32_t>(piece_float(7, Pc::kScreenVertices + 16 * k) * 16));
    EXPECT_EQ(first.vertices[k].v,
              static_cast<std::int32_t>(piece_float(7, Pc::kScreenVertices + 16 * k + 4) * 16));
    EXPECT_EQ(first.vertices[k].x,
              static_cast<std::int32_t>(piece_word(7, Pc::kProjected + 16 * k)));
  }
}

TEST_F(CrashWipePortTest, TheLifeRunsThroughTheVisualTaskPoolAndTheCleanupReleasesTheWork) {
  const std::uint32_t args[] = {2, 12, 8, 320, 114, 10};
  const std::uint32_t task = machine_.run([&] {
    return launch_command_effect(machine_.pool(), Index::kCrashWipe, EffectArguments{args},
                                 GeneratedEffectMachine::kHeap);
  });
  // With two frames the step is 64: the fade goes to 64, then to 0, and the third update finishes
  // the pieces and requests the stop. The pool acts on that request in the following frame, where
  // it frees the slot.
  for (int frame = 0; frame < 3; ++frame) {
    machine_.run([&] { machine_.pool().update_frame(GeneratedEffectMachine::kHeap); });
  }
  EXPECT_EQ(ram().load32(task + T::kStopRequest), 1u);
  machine_.run([&] { machine_.pool().update_frame(GeneratedEffectMachine::kHeap); });
  EXPECT_EQ(ram().load32(task + T::kActive), 0u);

  // A cleanup that does not reach the release is refused.
  const std::uint32_t again = construct_grid(12);
  machine_.run([&] { crash_wipe_cleanup(ram(), machine_.pool(), again); });
  // The payload now points at the work of another slot. The cleanup checks that the work belongs
  // to its task before it releases anything.
  ram().store32(again + T::kPayload, K::address(1));
  EXPECT_EQ(machine_.failure_of([&] { crash_wipe_cleanup(ram(), machine_.pool(), again); }),
            "Mismatched crash-wipe work");
}

TEST_F(CrashWipePortTest, BindingNeedsAModeTwoSlotItsWorkAndAKnownGrid) {
  const std::uint32_t task = construct_grid(25);
  CrashWipePort port(ram(), nullptr, CrashWipeRoutine::kDraw);
  EXPECT_EQ(message_of([&] { port.bind_task(GeneratedEffectMachine::task(10), true); }),
            "Invalid crash-wipe mode-two task");
  // An address 4 bytes into a valid slot is refused like a wrong slot, so a task address must be
  // the start of one.
  EXPECT_EQ(message_of([&] { port.bind_task(task + 4, true); }),
            "Invalid crash-wipe mode-two task");
  // 401 matches neither grid. Each altered word is put back before the next check, so that a
  // refusal has a single possible cause.
  ram().store32(K::address(0) + K::kPieceCount, 401);
  EXPECT_EQ(message_of([&] { port.bind_task(task, true); }), "Unsupported crash-wipe grid");
  ram().store32(K::address(0) + K::kPieceCount, 400);
  ram().store32(task + T::kPayload, K::address(0) + 16);
  EXPECT_EQ(message_of([&] { port.bind_task(task, true); }), "Mismatched crash-wipe work");
  ram().store32(task + T::kPayload, K::address(0));
  // The same port binds after its refusals, and takes the work size from the piece count in guest
  // memory.
  port.bind_task(task, true);
  EXPECT_EQ(port.work_size, K::size(400));
}

TEST_F(CrashWipePortTest, ReadsAndWritesReachOnlyTheirDeclaredRanges) {
  const std::uint32_t task = construct_grid(25);
  CrashWipePort draw(ram(), nullptr, CrashWipeRoutine::kDraw);
  draw.bind_task(task, true);
  EXPECT_EQ(draw.read(CrashWipePort::kPacketQueueWord, 4), CrashWipePort::kPacketQueue);
  // The width of a read counts as well as its address: the word itself is declared, the eight
  // bytes starting there are not.
  EXPECT_EQ(message_of([&] { draw.read(CrashWipePort::kPacketQueueWord, 8); }),
            "Undeclared crash-wipe guest read");
  EXPECT_EQ(draw.read(0x237CEC, 4), ram().load32(0x237CEC));
  EXPECT_EQ(message_of([&] { draw.read(0x237CF0, 4); }), "Undeclared crash-wipe guest read");
  EXPECT_EQ(message_of([&] { draw.read(0x237290, 8); }), "Undeclared crash-wipe guest read");
  EXPECT_EQ(draw.read(0x211EFC, 4), ram().load32(0x211EFC));
  // Offset 44 holds the task's payload pointer, which the draw needs to find its work; the word
  // after it is not declared.
  EXPECT_EQ(draw.read(task + 44, 4), K::address(0));
  EXPECT_EQ(message_of([&] { draw.read(task + 48, 4); }), "Undeclared crash-wipe guest read");
  EXPECT_EQ(message_of([&] { draw.read(CrashWipePacket::kWindow, 4); }),
            "Undeclared crash-wipe guest read");  // no packet open

  // The stack and the packet window never reach guest memory; the draw writes nothing else.
  draw.write(CrashWipePort::kStackBase + 1020, 0xA1B2C3D4, 4);
  EXPECT_EQ(draw.read(CrashWipePort::kStackBase + 1020, 4), 0xA1B2C3D4u);
  // The port keeps the stack in storage of its own, so guest memory at the same address still
  // holds 0.
  EXPECT_EQ(ram().load32(CrashWipePort::kStackBase + 1020), 0u);
  EXPECT_EQ(message_of([&] { draw.write(CrashWipePort::kStackBase + 1021, 0, 4); }),
            "Undeclared crash-wipe guest write");
  EXPECT_EQ(message_of([&] { draw.write(K::address(0), 0, 4); }),
            "Undeclared crash-wipe guest write");
  // Quadword accesses must start on a multiple of 16, so offsets 8 and 4 are refused although both
  // lie within the stack.
  EXPECT_EQ(message_of([&] { draw.store_quadword(CrashWipePort::kStackBase + 8, 0, 0); }),
            "Unaligned crash-wipe SQ");
  EXPECT_EQ(message_of([&] { draw.load_quadword(CrashWipePort::kStackBase + 4); }),
            "Unaligned crash-wipe LQ");
}

// A call of target from kCallSite as a translated routine makes it.
std::uint64_t call(CrashWipePort& port, GuestContext& context, std::uint32_t target,
                   std::uint32_t return_address = kCallSite + 8) {
  // Sets up what the port checks on a call: the return address in its register and the program
  // counter at the target. The default return address is 8 past the call, because the instruction
  // in the delay slot comes between.
  context.set_w(kRa, return_address);
  context.pc = target;
  return port.transfer(nullptr, context, target, kCallSite, return_address,
                       CrashWipeTransfer::kCall);
}

TEST_F(CrashWipePortTest, CallsNeedTheirAbiAndATargetOfTheClosedSet) {
  const std::uint32_t task = construct_grid(25);
  CrashWipePort port(ram(), nullptr, CrashWipeRoutine::kDraw);
  port.bind_task(task, true);
  GuestContext context{};
  EXPECT_EQ(message_of([&] { call(port, context, 0x150B00, kCallSite + 12); }),
            "Invalid crash-wipe call ABI");
  EXPECT_EQ(message_of([&] { call(port, context, 0x1C1000); }),
            "crash-wipe 190600 -> 1c1000 Unrecovered original call");
  // Marks the delay slot as still pending. A MIPS call runs that instruction before its target, so
  // the port refuses a call made too early; the flag is cleared again for the checks that follow.
  context.delay_slot = 1;
  EXPECT_EQ(message_of([&] { call(port, context, 0x150B00); }),
            "Crash-wipe call ran before its delay slot");
  context.delay_slot = 0;
  // The packet allocation comes only after the texture binding.
  EXPECT_EQ(message_of([&] { call(port, context, 0x150B00); }), "Unexpected triangle allocation");
  // The helper makes only calls, so the program counter for this tail jump is set by hand.
  context.pc = 0x17A5F8;
  EXPECT_EQ(message_of([&] {
              port.transfer(nullptr, context, 0x17A5F8, kCallSite, 0, CrashWipeTransfer::kTailJump);
            }),
            "crash-wipe 190600 -> 17a5f8 Unknown tail call");
  // The random number serves only the construct.
  EXPECT_EQ(message_of([&] { call(port, context, 0x17A6E8); }), "Unexpected mesh RNG");
  // Pins the size of the closed set, so that adding or removing a callee has to be a deliberate
  // change here too.
  EXPECT_EQ(kCrashWipeCallees.size(), 36u);
  EXPECT_EQ(crash_wipe_callee(0x1F99D0)->service, CrashWipeService::kDoubleToFloat);

  CrashWipePort unknown(ram(), &ram(), 0x190000);
  GuestContext fresh{};
  EXPECT_EQ(message_of([&] { unknown.run(fresh); }),
            "crash-wipe 190000 -> 0 Unknown crash-wipe entry");
}

TEST_F(CrashWipePortTest, TheLoopBudgetAllowsTwentyThousandBranches) {
  CrashWipePort port(ram(), nullptr, CrashWipeRoutine::kDraw);
  // The count builds up over the port's life: 20000 charges pass and the next one throws.
  for (int i = 0; i < 20000; ++i) port.charge_loop();
  EXPECT_EQ(message_of([&] { port.charge_loop(); }), "Crash-wipe exceeded original bounded loops");
}

TEST_F(CrashWipePortTest, APacketMustCarryTheGifTagFullModulationAndOneAlpha) {
  const std::uint32_t task = construct_grid(25);
  CrashWipePort port(ram(), nullptr, CrashWipeRoutine::kDraw);
  port.bind_task(task, true);
  // Puts the port at the stage that lets it allocate packets, in place of the texture binding
  // calls a real draw makes first.
  port.gs_stage = 3;
  GuestContext context{};
  // Runs one packet from allocation to submission. The first call returns the window's address;
  // the tag and registers follow at 16 and 24, then 48 bytes per vertex from 32: u at 0, the
  // colour at 16 with alpha at 28, and x at 32. The second call takes the packet's end in kA0 and
  // checks the contents.
  const auto packet = [&](std::uint32_t red, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2) {
    call(port, context, 0x150B00);
    EXPECT_EQ(context.w(kV0), CrashWipePacket::kWindow);
    port.write(CrashWipePacket::kWindow + 16, CrashWipePacket::kGifTagValue, 8);
    port.write(CrashWipePacket::kWindow + 24, CrashWipePacket::kRegistersValue, 8);
    const std::uint32_t alphas[] = {a0, a1, a2};
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint32_t vertex = CrashWipePacket::kWindow + 32 + 48 * k;
      port.write(vertex, 16 * k, 4);
      // The red value under test goes into the middle vertex alone, so a check of just the first
      // vertex would not find it.
      port.write(vertex + 16, k == 1 ? red : 128, 4);
      port.write(vertex + 20, 128, 4);
      port.write(vertex + 24, 128, 4);
      port.write(vertex + 28, alphas[k], 4);
      port.write(vertex + 32, 27648 + 16 * k, 4);
    }
    context.set_w(kA0, CrashWipePacket::kEnd);
    call(port, context, 0x150B18);
  };
  packet(128, 64, 64, 64);
  ASSERT_EQ(port.triangles.size(), 1u);
  EXPECT_EQ(port.triangles[0].alpha, 64);
  // Vertex 2 was written with u = 16 x 2 = 32 and x = 27648 + 32, where 27648 is the window offset
  // of 1728 in sixteenths.
  EXPECT_EQ(port.triangles[0].vertices[2].u, 32);
  EXPECT_EQ(port.triangles[0].vertices[2].x, 27648 + 32);
  EXPECT_FALSE(port.packet_open);
  EXPECT_EQ(message_of([&] { packet(128, 64, 64, 63); }), "Unexpected triangle alpha");
  // The refusal interrupted the submission, so the test closes the packet by hand before it opens
  // another.
  port.packet_open = false;
  EXPECT_EQ(message_of([&] { packet(127, 64, 64, 64); }), "Unexpected triangle modulation");
  port.packet_open = false;
  // Three equal alphas are still refused here, since 129 is above the full fade of 128.
  EXPECT_EQ(message_of([&] { packet(128, 129, 129, 129); }), "Unexpected triangle alpha");
}

}  // namespace
}  // namespace hq7
