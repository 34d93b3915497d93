#pragma once

// The mesh effect, natively: a 10 x 10 grid of vertices over the 640 x 224 field whose interior
// vertices sway with the sine of a randomly advancing phase, while the picture's colour
// modulation slides toward its targets. Its task lives in a mode-zero slot and its state in the
// slot's workspace; every routine works on those records in guest memory inside the caller's
// transaction, reading the game's constants when it uses them. Arithmetic is the host's single
// precision.

#include <cstdint>
#include <span>

#include "guest/guest_ram.h"
#include "guest/source_services.h"
#include "platform/raster_frame.h"
#include "script/screen_effect_drivers.h"

namespace hq7 {

inline constexpr char kMeshArgumentsMessage[] = "17BA58 invalid original effect arguments";
inline constexpr char kMeshTaskMessage[] = "17BA58 invalid mesh task";
inline constexpr char kMeshAllocationMessage[] = "17C698 invalid original mesh allocation";
inline constexpr char kMeshChangeArgumentsMessage[] = "17C960 invalid mesh change arguments";
inline constexpr char kMeshRadialMessage[] = "17C31C radial mesh behavior unavailable";
inline constexpr char kMeshPhaseMessage[] = "1F0838 mesh phase outside bounded source reduction";
inline constexpr char kMeshVertexMessage[] = "17C698 invalid source vertex coordinates";

struct MeshRoutine {
  static constexpr std::uint32_t kConstructor = 0x17BA58;
  static constexpr std::uint32_t kWaveUpdate = 0x17C498;
  static constexpr std::uint32_t kRestUpdate = 0x17C598;
  static constexpr std::uint32_t kDraw = 0x17C698;
  static constexpr std::uint32_t kChange = 0x17C960;
  static constexpr std::uint32_t kCleanup = 0x17CA80;
};

// The mesh's state in its task's slot workspace.
struct MeshWorkspace {
  static constexpr std::uint32_t kColumns = 0;
  static constexpr std::uint32_t kRows = 4;
  static constexpr std::uint32_t kCellWidth = 8;
  static constexpr std::uint32_t kCellHeight = 12;
  // Three floats each, red, green, blue: the modulation now, its targets and its step per frame.
  static constexpr std::uint32_t kModulation = 16;
  static constexpr std::uint32_t kTargets = 28;
  static constexpr std::uint32_t kSteps = 40;
  static constexpr std::uint32_t kFramesLeft = 52;
  static constexpr std::uint32_t kRelaxation = 56;
  static constexpr std::uint32_t kPeriod = 60;
  static constexpr std::uint32_t kCounter = 64;
  static constexpr std::uint32_t kRadial = 68;
  static constexpr std::uint32_t kVertexPointer = 84;
  static constexpr std::uint32_t kVertices = 128;

  static constexpr std::uint32_t kGrid = 10;
  static constexpr std::uint32_t kVertexCount = kGrid * kGrid;
  static constexpr std::uint32_t kDefaultPeriod = 10;
};

// One vertex, nine floats: rest, drawn and pulled positions, phase and texture coordinates.
struct MeshVertex {
  static constexpr std::uint32_t kSize = 36;
  static constexpr std::uint32_t kBaseX = 0;
  static constexpr std::uint32_t kBaseY = 4;
  static constexpr std::uint32_t kCurrentX = 8;
  static constexpr std::uint32_t kCurrentY = 12;
  static constexpr std::uint32_t kDisplacedX = 16;
  static constexpr std::uint32_t kDisplacedY = 20;
  static constexpr std::uint32_t kPhase = 24;
  static constexpr std::uint32_t kU = 28;
  static constexpr std::uint32_t kV = 32;
};

// The game's constants the mesh reads.
struct MeshData {
  static constexpr std::uint32_t kRelaxationNumerator = 0x2372E4;
  static constexpr std::uint32_t kInitialModulation = 0x2372E8;
  static constexpr std::uint32_t kConstructAmplitude = 0x2372EC;
  static constexpr std::uint32_t kUPerPixel = 0x2372F0;
  static constexpr std::uint32_t kVPerPixel = 0x2372F4;
  static constexpr std::uint32_t kInitialPhaseLimit = 0x2372F8;
  static constexpr std::uint32_t kPhaseWrapThreshold = 0x2372FC;
  static constexpr std::uint32_t kPhaseWrap = 0x237300;
  static constexpr std::uint32_t kUpdateAmplitude = 0x237304;
  static constexpr std::uint32_t kPhaseRandomStep = 0x237308;
  static constexpr std::uint32_t kPhaseFixedStep = 0x23730C;
  static constexpr std::uint32_t kRestRelaxation = 0x237314;
  static constexpr std::uint32_t kRightU = 0x237318;
  static constexpr std::uint32_t kRightV = 0x23731C;
  static constexpr std::uint32_t kChangeRelaxationNumerator = 0x237320;
};

// A vertex as the triangle fill takes it: field pixels in 1/16 steps, texel column and row.
struct MeshDrawVertex {
  double x = 0.0;
  double y = 0.0;
  double u = 0.0;
  double v = 0.0;
};

// A new mesh task from EFFECT_ON's five arguments (steps, target red, green, blue, relaxation
// divisor).
std::uint32_t mesh_construct(GuestRam& ram, EffectArguments args, SourceServices* services);
// One frame of the mesh: the modulation steps, then the wave or the return to rest.
void mesh_update(GuestRam& ram, std::uint32_t task, SourceServices* services);
// EFFECT_CHANGE's five arguments: new targets and steps, the wave or (divisor 0) the rest.
void mesh_change(GuestRam& ram, std::uint32_t task, EffectArguments args);
// The workspace of the mode-zero task; "17BA58 invalid mesh task" for any other address.
std::uint32_t mesh_workspace(GuestRam& ram, std::uint32_t task);
// The first vertex of the task's mesh, after the check of its allocation.
std::uint32_t mesh_vertices(GuestRam& ram, std::uint32_t task);
// The game's sine of a phase in [-pi, pi], from its constants, in host single precision.
float mesh_sine(GuestRam& ram, float x);
// Vertex index (0 to 99) of the mesh at vertex_base, as the draw takes its left or right corners.
MeshDrawVertex mesh_vertex_coordinates(std::uint32_t vertex_base, GuestRam& ram,
                                       std::uint32_t index, bool right_hand);
// Fills one textured triangle of the mesh into both fields of target from source, a copy of the
// frame's 0x118000 bytes, modulated by red, green and blue.
void mesh_fill_triangle(platform::RasterFrame& target, std::span<const std::uint8_t> source,
                        const std::int32_t (&modulation)[3], const MeshDrawVertex& a,
                        const MeshDrawVertex& b, const MeshDrawVertex& c);

}  // namespace hq7
