/*
 * Runs the mesh effect on a simulated guest memory and compares the fields it leaves there with
 * values worked out by hand. A construction turns five arguments into a task and a workspace of 10
 * by 10 vertices; updates then move the vertices and the modulation, and a change gives the same
 * task new targets. The last tests convert single vertices for drawing and fill triangles on plain
 * pixel buffers. The fixture keeps the addresses of the latest construction, so a test has to
 * construct before it updates or looks up a vertex.
 */
#include "effects/ports/mesh_effect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "effects/raster/raster_frame_draw.h"
#include "fixtures/effect_machine.h"
#include "fixtures/guest_machine.h"
#include "guest/effect_task.h"
#include "platform/raster_frame.h"
#include "text/guest_random.h"

namespace hq7 {
namespace {

using fixtures::EffectMachine;
using fixtures::message_of;
using M = MeshWorkspace;
using V = MeshVertex;
using T = EffectTask;

EffectArguments args_of(const std::vector<std::uint32_t>& values) {
  return EffectArguments{values};
}

class MeshEffectTest : public testing::Test {
 protected:
  // The arguments are, in order, the number of frames, three modulation targets and the relaxation
  // divisor. The workspace address is read back from the task, so vertex() follows whatever slot
  // the construction took.
  std::uint32_t construct(const std::vector<std::uint32_t>& args) {
    task_ = mesh_construct(ram(), args_of(args), nullptr);
    workspace_ = ram().load32(task_ + T::kPayload);
    return task_;
  }
  GuestRam& ram() { return machine_.ram; }
  float f(std::uint32_t address) { return std::bit_cast<float>(ram().load32(address)); }
  // Vertices lie row by row, ten to a row: row 4, column 5 is record 45. The caller keeps both
  // within 0 to 9.
  std::uint32_t vertex(std::uint32_t row, std::uint32_t column) {
    return workspace_ + M::kVertices + (10 * row + column) * V::kSize;
  }

  EffectMachine machine_{false};
  std::uint32_t task_ = 0;
  std::uint32_t workspace_ = 0;
};

TEST_F(MeshEffectTest, ConstructionLaysTheGridAndTheModulationSteps) {
  // Four arguments are one short. The unchanged snapshot shows that the count is checked before a
  // task is allocated.
  const std::vector<std::uint8_t> before = machine_.snapshot();
  EXPECT_EQ(message_of([&] {
              mesh_construct(ram(), args_of({1, 2, 3, 4}), nullptr);
            }),
            kMeshArgumentsMessage);
  EXPECT_TRUE(machine_.snapshot() == before);

  construct({0, 200, 128, 0xFFFFFFF6u /* -10 */, 4});
  EXPECT_EQ(task_, EffectMachine::task(13));
  EXPECT_EQ(workspace_, kEffectSlotWorkspaces);
  EXPECT_EQ(ram().load32(task_ + T::kUpdateRoutine), MeshRoutine::kWaveUpdate);
  EXPECT_EQ(ram().load32(task_ + T::kChangeRoutine), MeshRoutine::kChange);
  EXPECT_EQ(ram().load32(workspace_ + M::kVertexPointer), workspace_ + M::kVertices);
  EXPECT_EQ(f(workspace_ + M::kCellWidth), 640.0f / 9.0f);
  EXPECT_EQ(ram().load32(workspace_ + M::kFramesLeft), 1u) << "steps 0 taken as 1";
  EXPECT_EQ(ram().load32(workspace_ + M::kModulation), 0x43000000u);
  // A step is (target - 128) / frames: (200 - 128) / 1 = 72. The third target is read as signed,
  // so it gives -10 - 128 = -138.
  EXPECT_EQ(f(workspace_ + M::kSteps), 72.0f);
  EXPECT_EQ(f(workspace_ + M::kSteps + 8), -138.0f);
  // The numerator 0.5 over the fifth argument, 4.
  EXPECT_EQ(f(workspace_ + M::kRelaxation), 0.125f);
  EXPECT_EQ(ram().load32(workspace_ + M::kPeriod), 10u);
  // Border vertices rest where they lie; interior ones are pulled by their phase's sine.
  EXPECT_EQ(f(vertex(0, 9) + V::kDisplacedX), f(vertex(0, 9) + V::kBaseX));
  // Rows are repeated additions of the cell height, not products.
  float y = 0.0f;
  for (int row = 0; row < 9; ++row) y += 224.0f / 9.0f;
  EXPECT_EQ(f(vertex(9, 0) + V::kBaseY), y);
  EXPECT_NE(y, 224.0f);
  const std::uint32_t inner = vertex(4, 5);
  const float s = mesh_sine(ram(), f(inner + V::kPhase));
  // A quarter of a cell is about 17.8 while neighbours lie about 71.1 apart, so displaced vertices
  // of a row cannot pass each other.
  EXPECT_EQ(f(inner + V::kDisplacedX), 0.25f * (640.0f / 9.0f) * s + f(inner + V::kBaseX));
  // Texture coordinates come from the base position. Taken from the displaced one, they would move
  // along with the vertex and cancel the distortion.
  EXPECT_EQ(f(inner + V::kU), f(inner + V::kBaseX) / 1024.0f);
  EXPECT_EQ(f(inner + V::kV), f(inner + V::kBaseY) / 256.0f);
}

// A divisor of 0 used to give a relaxation factor of the largest single, which threw every
// interior vertex to infinity: it keeps the numerator now, as a change does.
TEST_F(MeshEffectTest, ARelaxationDivisorOfZeroKeepsTheNumerator) {
  construct({8, 128, 128, 128, 0});
  EXPECT_EQ(f(workspace_ + M::kRelaxation), 0.5f);
  // Twenty-five updates go past the phase refreshes of the tenth and the twentieth, so the
  // vertices also follow renewed phases before they are converted.
  for (int frame = 0; frame < 25; ++frame) mesh_update(ram(), task_, nullptr);
  const std::uint32_t vertices = mesh_vertices(ram(), task_);
  for (std::uint32_t k = 0; k < 100; ++k) {
    EXPECT_EQ(message_of([&] { mesh_vertex_coordinates(vertices, ram(), k, k % 2 == 1); }), "")
        << k;
  }
}

TEST_F(MeshEffectTest, TheModulationStopsAtItsTargetAndTheMeshIsDoneWhenItsFramesRunOut) {
  // The steps are (200 - 128) / 2 = 36, (100 - 128) / 2 = -14 and 0, so the first update gives 164
  // and 114 and the second lands on the targets.
  construct({2, 200, 100, 128, 4});
  mesh_update(ram(), task_, nullptr);
  EXPECT_EQ(f(workspace_ + M::kModulation), 164.0f);
  EXPECT_EQ(f(workspace_ + M::kModulation + 4), 114.0f);
  EXPECT_EQ(ram().load32(task_ + T::kDone), 0u);
  mesh_update(ram(), task_, nullptr);
  EXPECT_EQ(f(workspace_ + M::kModulation), 200.0f);
  EXPECT_EQ(f(workspace_ + M::kModulation + 4), 100.0f);
  EXPECT_EQ(f(workspace_ + M::kModulation + 8), 128.0f);
  EXPECT_EQ(ram().load32(task_ + T::kDone), 1u);
  EXPECT_EQ(ram().load32(workspace_ + M::kFramesLeft), 0u);
  // With no frames left the modulation stays where it is.
  ram().store32(workspace_ + M::kModulation, std::bit_cast<std::uint32_t>(10.0f));
  // Had the step of 36 still been applied, the 10 would have become 46.
  mesh_update(ram(), task_, nullptr);
  EXPECT_EQ(f(workspace_ + M::kModulation), 10.0f);
}

TEST_F(MeshEffectTest, PhasesAreRefreshedOnEveryTenthUpdateOnlyForInteriorVertices) {
  // The construction's phases: one draw of the generator per vertex, row-major, border vertices
  // included, replayed on a machine in the same state.
  EffectMachine twin{false};
  // The replay needs its own machine: draws taken from machine_ would move its generator on and
  // give the construction below other phases.
  std::vector<float> drawn;
  for (std::uint32_t k = 0; k < 100; ++k) {
    drawn.push_back(GuestRandom::between(
        twin.ram, 0.0f, std::bit_cast<float>(twin.ram.load32(MeshData::kInitialPhaseLimit))));
  }
  construct({1, 128, 128, 128, 2});
  const float phase = f(vertex(3, 3) + V::kPhase);
  EXPECT_EQ(phase, drawn[33]);
  const float border_x = f(vertex(0, 4) + V::kCurrentX);
  // The counter rises by one an update and returns to 0 on the tenth, so nine updates must leave
  // the phase alone.
  for (int frame = 1; frame <= 9; ++frame) mesh_update(ram(), task_, nullptr);
  EXPECT_EQ(f(vertex(3, 3) + V::kPhase), phase);
  EXPECT_EQ(ram().load32(workspace_ + M::kCounter), 9u);
  mesh_update(ram(), task_, nullptr);
  EXPECT_NE(f(vertex(3, 3) + V::kPhase), phase);
  EXPECT_EQ(ram().load32(workspace_ + M::kCounter), 0u);
  EXPECT_EQ(f(vertex(0, 4) + V::kCurrentX), border_x);
  // The border vertices keep the phase the construction drew for them.
  for (std::uint32_t row = 0; row < 10; ++row) {
    for (std::uint32_t column = 0; column < 10; ++column) {
      // Skips the inner 8 by 8 vertices, whose phases the tenth update has refreshed; the 36
      // border vertices remain.
      if (row != 0 && row != 9 && column != 0 && column != 9) continue;
      EXPECT_EQ(f(vertex(row, column) + V::kPhase), drawn[10 * row + column])
          << row << "," << column;
    }
  }

  // The counter is back at 0, so nine updates pass with the radial flag set and the tenth is
  // refused: the flag matters only when the phases are refreshed.
  ram().store32(workspace_ + M::kRadial, 1);
  for (int frame = 1; frame <= 9; ++frame) mesh_update(ram(), task_, nullptr);
  EXPECT_EQ(message_of([&] { mesh_update(ram(), task_, nullptr); }), kMeshRadialMessage);
}

TEST_F(MeshEffectTest, AChangeRetargetsAndADivisorOfZeroReturnsTheVerticesToRest) {
  construct({1, 128, 128, 128, 2});
  // Ten updates use up the construction's single frame and let the waves act on the inner
  // vertices, so the change meets a mesh that has run its course.
  for (int frame = 0; frame < 10; ++frame) mesh_update(ram(), task_, nullptr);
  EXPECT_EQ(message_of([&] {
              mesh_change(ram(), task_, args_of({1, 2, 3}));
            }),
            kMeshChangeArgumentsMessage);
  // Zero frames are not raised to 1 here as in a construction. The steps become the largest single
  // with the sign of the distance: negative for 100 - 128, positive for 200 - 128.
  mesh_change(ram(), task_, args_of({0, 100, 200, 128, 0}));
  EXPECT_EQ(ram().load32(workspace_ + M::kFramesLeft), 0u);
  EXPECT_EQ(f(workspace_ + M::kSteps), -std::numeric_limits<float>::max());
  EXPECT_EQ(f(workspace_ + M::kSteps + 4), std::numeric_limits<float>::max());
  EXPECT_EQ(f(workspace_ + M::kRelaxation), 0.25f);
  EXPECT_EQ(ram().load32(task_ + T::kUpdateRoutine), MeshRoutine::kRestUpdate);
  EXPECT_EQ(ram().load32(task_ + T::kDone), 0u);

  const std::uint32_t inner = vertex(5, 5);
  const float base = f(inner + V::kBaseX);
  const float before = f(inner + V::kCurrentX);
  mesh_update(ram(), task_, nullptr);
  // The rest update halves the distance to the base position, although the relaxation field reads
  // 0.25: a vertex 8 units off would be 4 units off afterwards.
  EXPECT_EQ(f(inner + V::kCurrentX), (base - before) * 0.5f + before);
  EXPECT_EQ(f(workspace_ + M::kModulation), 128.0f) << "no frames: the modulation stays";
  // The done flag follows the frames and not the vertices: it is set after one update, with only
  // half the way to rest covered.
  EXPECT_EQ(ram().load32(task_ + T::kDone), 1u);
}

TEST_F(MeshEffectTest, TheAllocationAndTheTaskAreChecked) {
  construct({1, 128, 128, 128, 2});
  // An address inside a task but not at its start is refused, and so is a slot for which this test
  // constructed no mesh.
  EXPECT_EQ(message_of([&] { mesh_update(ram(), task_ + 4, nullptr); }), kMeshTaskMessage);
  EXPECT_EQ(message_of([&] { mesh_workspace(ram(), EffectMachine::task(23)); }), kMeshTaskMessage);
  ram().store32(workspace_ + M::kRows, 9);
  EXPECT_EQ(message_of([&] { mesh_update(ram(), task_, nullptr); }), kMeshAllocationMessage);
}

TEST_F(MeshEffectTest, TheSineFollowsTheHostsAndRefusesPhasesBeyondPi) {
  // The samples run from -3.141 to 3.138. The tolerance is little more than the spacing of singles
  // just above 1, about 1.2e-7.
  for (int i = -3141; i <= 3141; i += 7) {
    const float x = static_cast<float>(i) / 1000.0f;
    EXPECT_NEAR(mesh_sine(ram(), x), std::sin(x), 1.5e-7) << x;
  }
  // 0x40490FDB is pi rounded to single precision, slightly above the true value, and is still
  // accepted; the very next single is refused.
  EXPECT_NEAR(mesh_sine(ram(), std::bit_cast<float>(0x40490FDBu)), 0.0f, 1e-6);
  EXPECT_EQ(message_of([&] { mesh_sine(ram(), std::bit_cast<float>(0x40490FDCu)); }),
            kMeshPhaseMessage);
  // A NaN compares false with every limit, so a test for phases that are too large would not catch
  // it by itself.
  EXPECT_EQ(message_of([&] { mesh_sine(ram(), std::numeric_limits<float>::quiet_NaN()); }),
            kMeshPhaseMessage);
}

TEST_F(MeshEffectTest, VertexCoordinatesAreCutToSixteenthsAndRefusedBeyondTheirBounds) {
  construct({1, 128, 128, 128, 2});
  const std::uint32_t vertices = mesh_vertices(ram(), task_);
  const std::uint32_t at = vertices + 12 * V::kSize;
  ram().store32(at + V::kCurrentX, std::bit_cast<std::uint32_t>(10.03f));
  ram().store32(at + V::kCurrentY, std::bit_cast<std::uint32_t>(-3.99f));
  const MeshDrawVertex drawn = mesh_vertex_coordinates(vertices, ram(), 12, true);
  // Coordinates are cut towards zero: 10.03 * 16 = 160.48 becomes 160, and -3.99 * 16 = -63.84
  // becomes -63, which is -3.9375. Rounding down would give -4.
  EXPECT_EQ(drawn.x, 10.0);
  EXPECT_EQ(drawn.y, -3.9375);
  EXPECT_EQ(drawn.u, static_cast<double>(f(at + V::kU)) * 1024.0);
  for (const float bad : {4096.5f, -4100.0f, std::numeric_limits<float>::infinity()}) {
    ram().store32(at + V::kCurrentX, std::bit_cast<std::uint32_t>(bad));
    EXPECT_EQ(message_of([&] { mesh_vertex_coordinates(vertices, ram(), 12, false); }),
              kMeshVertexMessage);
  }
}

// Texture coordinates the game never makes reach the draw as damaged guest data: each is refused
// where the vertex is converted, before the fill could clamp a NaN into a texel index.
TEST_F(MeshEffectTest, DamagedTextureCoordinatesAreRefusedAtTheVertex) {
  construct({1, 128, 128, 128, 2});
  const std::uint32_t vertices = mesh_vertices(ram(), task_);
  const std::uint32_t at = vertices + 12 * V::kSize;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const float largest = std::numeric_limits<float>::max();
  struct Row {
    const char* what;
    std::uint32_t offset;
    float value;
    bool right_hand;
  };
  const Row rows[] = {
      {"u NaN", V::kU, nan, false},
      {"v NaN", V::kV, nan, false},
      {"u +infinity", V::kU, infinity, false},
      {"v -infinity", V::kV, -infinity, true},
      {"u the largest single plus the right-hand step", V::kU, largest, true},
  };
  // The right-hand step, as the game's data holds it: added in single precision.
  ram().store32(MeshData::kRightU, std::bit_cast<std::uint32_t>(largest));
  // In the last row the sum of two largest singles overflows to infinity. Added in double
  // precision it would stay finite and the vertex would pass.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Both coordinates are reset for each row; otherwise the damage of an earlier row would remain
    // and could cause the refusal.
    ram().store32(at + V::kU, std::bit_cast<std::uint32_t>(0.25f));
    ram().store32(at + V::kV, std::bit_cast<std::uint32_t>(0.5f));
    ram().store32(at + row.offset, std::bit_cast<std::uint32_t>(row.value));
    const std::vector<std::uint8_t> before = machine_.snapshot();
    EXPECT_EQ(message_of([&] { mesh_vertex_coordinates(vertices, ram(), 12, row.right_hand); }),
              kMeshVertexMessage);
    EXPECT_TRUE(machine_.snapshot() == before);
  }
  // The largest single alone is a coordinate like any other: far outside, clamped to the edge.
  ram().store32(at + V::kU, std::bit_cast<std::uint32_t>(largest));
  // The product with 1024 is finite in double precision, where a single would overflow.
  EXPECT_EQ(mesh_vertex_coordinates(vertices, ram(), 12, false).u,
            static_cast<double>(largest) * 1024.0);
}

TEST(MeshFillTriangle, FillsBothFieldsFromTheSourceAndClipsAtTheEdges) {
  // 640 pixels of 4 bytes make 2560 bytes a row, and 448 rows make 0x118000. The value 7 marks
  // bytes that no triangle has written.
  platform::RasterFrame frame{640, 448, std::vector<std::uint8_t>(0x118000, 7)};
  std::vector<std::uint8_t> source(0x118000);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 13);
  const std::int32_t neutral[3] = {128, 128, 128};
  // A collinear triangle draws nothing.
  mesh_fill_triangle(frame, source, neutral, {0, 0, 0, 0}, {10, 10, 10, 10}, {20, 20, 20, 20});
  EXPECT_EQ(frame.pixels, std::vector<std::uint8_t>(0x118000, 7));

  // A right triangle from (-4, -4) that samples its own place: the covered pixels copy the
  // source, the alpha bytes stay.
  mesh_fill_triangle(frame, source, neutral, {-4, -4, -4, -4}, {20, -4, 20, -4}, {-4, 20, -4, 20});
  const auto pixel = [&](const std::vector<std::uint8_t>& image, std::uint32_t row,
                         std::uint32_t column, std::uint32_t channel) {
    // Rows here are frame rows, while a triangle's y counts lines of one field: line y covers rows
    // 2y and 2y + 1.
    return image[2560 * row + 4 * column + channel];
  };
  EXPECT_EQ(pixel(frame.pixels, 0, 0, 0), pixel(source, 0, 0, 0));
  EXPECT_EQ(pixel(frame.pixels, 1, 0, 1), pixel(source, 1, 0, 1));
  EXPECT_EQ(pixel(frame.pixels, 2 * 5, 3, 2), pixel(source, 2 * 5, 3, 2));
  // The source's alpha byte here is 3 * 13 = 39, so a 7 is the frame's own.
  EXPECT_EQ(pixel(frame.pixels, 0, 0, 3), 7);
  EXPECT_EQ(pixel(frame.pixels, 2 * 15, 15, 0), 7) << "beyond the hypotenuse";

  platform::RasterFrame bright{640, 448, std::vector<std::uint8_t>(0x118000, 0)};
  const std::vector<std::uint8_t> white(0x118000, 255);
  const std::int32_t strong[3] = {255, 255, 64};
  mesh_fill_triangle(bright, white, strong, {0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 8});
  // A factor of 128 is neutral: 255 * 255 / 128 is about 508 and is held at 255, while 255 * 64 /
  // 128 = 127.5 is cut to 127.
  EXPECT_EQ(pixel(bright.pixels, 0, 0, 0), 255);
  EXPECT_EQ(pixel(bright.pixels, 0, 0, 2), 127);
}

}  // namespace
}  // namespace hq7
