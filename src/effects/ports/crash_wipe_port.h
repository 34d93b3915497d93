#pragma once

// The crash wipe: the screen transition in which the displayed field breaks into triangles that
// fly apart, spin and fade. Its seven game routines (construct 0x1904D0, update 0x190ED8, draw
// 0x191168, cleanup 0x191418, and the transform 0x190D98, the triangle emitter 0x1912D8 and the
// random float 0x17A8B0 they call) run as translated code inside a CrashWipePort: a guarded port
// with a private stack and return sentinel, a closed list of guest reads and writes, a closed set
// of callees served natively (the game's task services, its maths library, its software doubles
// and the GS calls of the draw), and a loop budget. The draw writes nothing; the GS packets it
// builds in the scratchpad become a list of CrashWipeTriangles for the frame compositor.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "guest/guest_context.h"
#include "guest/guest_ram.h"
#include "guest/memory_map.h"
#include "guest/source_services.h"
#include "guest/translated_function.h"
#include "script/screen_effect_drivers.h"

namespace hq7 {

class VisualTaskPool;

inline constexpr char kCrashWipeArgumentsMessage[] = "Unsupported original crash-wipe arguments";
inline constexpr char kCrashWipeConstructedMessage[] = "Invalid constructed crash-wipe task";
inline constexpr char kCrashWipeReleaseMessage[] = "Original mesh work was not released";
inline constexpr char kCrashWipeDrawMessage[] = "Incomplete original crash-wipe draw";
inline constexpr char kCrashWipeTaskMessage[] = "Invalid crash-wipe mode-two task";
inline constexpr char kCrashWipeWorkMessage[] = "Mismatched crash-wipe work";
inline constexpr char kCrashWipeGridMessage[] = "Unsupported crash-wipe grid";
inline constexpr char kCrashWipeReturnMessage[] = "Original crash-wipe returned incorrectly";
inline constexpr char kCrashWipeQuadwordStoreMessage[] = "Unaligned crash-wipe SQ";
inline constexpr char kCrashWipeQuadwordLoadMessage[] = "Unaligned crash-wipe LQ";
inline constexpr char kCrashWipeReadMessage[] = "Undeclared crash-wipe guest read";
inline constexpr char kCrashWipeWriteMessage[] = "Undeclared crash-wipe guest write";
inline constexpr char kCrashWipeLoopsMessage[] = "Crash-wipe exceeded original bounded loops";
inline constexpr char kCrashWipeDelaySlotMessage[] = "Crash-wipe call ran before its delay slot";
inline constexpr char kCrashWipeCallAbiMessage[] = "Invalid crash-wipe call ABI";
inline constexpr char kCrashWipeNestedReturnMessage[] = "Invalid original nested return";
inline constexpr char kCrashWipeGifTagMessage[] = "Unexpected original triangle GIFtag";
inline constexpr char kCrashWipeModulationMessage[] = "Unexpected triangle modulation";
inline constexpr char kCrashWipeAlphaMessage[] = "Unexpected triangle alpha";
// The reasons of the port's edge errors.
inline constexpr char kCrashWipeUnknownEntry[] = "Unknown crash-wipe entry";
inline constexpr char kCrashWipeUnknownTailCall[] = "Unknown tail call";
inline constexpr char kCrashWipeUnrecoveredCall[] = "Unrecovered original call";
inline constexpr char kCrashWipeBreak[] = "Original BREAK";

// std::runtime_error "crash-wipe <first> -> <second> <reason>", both numbers in lower-case
// hexadecimal without prefix.
[[noreturn]] void raise_crash_wipe_edge(std::uint32_t first, std::uint32_t second,
                                        std::string_view reason);

// One vertex of a drawn triangle: its texel in the captured field and its GS position, both 12.4
// fixed point, and its GS depth.
struct CrashWipeVertex {
  std::int32_t u = 0;
  std::int32_t v = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;

  friend bool operator==(const CrashWipeVertex&, const CrashWipeVertex&) = default;
};

// One triangle of the draw, sixteen words in the order the game's packet gives them; alpha 0 to
// 128 (opaque), the same for the three vertices.
struct CrashWipeTriangle {
  std::array<CrashWipeVertex, 3> vertices{};
  std::int32_t alpha = 0;

  friend bool operator==(const CrashWipeTriangle&, const CrashWipeTriangle&) = default;
};
static_assert(sizeof(CrashWipeTriangle) == 64);

// The crash wipe's routines and the game's constants they read.
struct CrashWipeRoutine {
  static constexpr std::uint32_t kConstruct = 0x1904D0;
  static constexpr std::uint32_t kUpdate = 0x190ED8;
  static constexpr std::uint32_t kDraw = 0x191168;
  static constexpr std::uint32_t kCleanup = 0x191418;
  static constexpr std::uint32_t kTransform = 0x190D98;
  static constexpr std::uint32_t kEmit = 0x1912D8;
  static constexpr std::uint32_t kRandomFloat = 0x17A8B0;
};

struct CrashWipeData {
  // The crash wipe's constants: 88 bytes of singles, the depth speed factor a double at the first.
  static constexpr std::uint32_t kConstants = 0x237C98;
  static constexpr std::uint32_t kConstantsSize = 88;
  static constexpr std::uint32_t kDepthSpeedFactor = 0x237C98;
  static constexpr std::uint32_t kCameraAngle = 0x237CA0;
  static constexpr std::uint32_t kCameraNumerator = 0x237CA4;
  static constexpr std::uint32_t kProjectionScale = 0x237CA8;
  static constexpr std::uint32_t kProjectionOffset = 0x237CAC;
  static constexpr std::uint32_t kProjectionNear = 0x237CB0;
  static constexpr std::uint32_t kProjectionFar = 0x237CB4;
  static constexpr std::uint32_t kFadeStart = 0x237CB8;
  static constexpr std::uint32_t kSpeedReference = 0x237CBC;
  static constexpr std::uint32_t kTextureSScale = 0x237CC0;
  static constexpr std::uint32_t kDistanceWeight = 0x237CC4;
  static constexpr std::uint32_t kHorizontalSpeed = 0x237CC8;
  static constexpr std::uint32_t kVerticalSpeed = 0x237CCC;
  static constexpr std::uint32_t kSecondCentroid = 0x237CD0;
  static constexpr std::uint32_t kSecondTextureTScale = 0x237CD4;
  static constexpr std::uint32_t kPositionOffsetX = 0x237CD8;
  static constexpr std::uint32_t kPositionOffsetY = 0x237CDC;
  static constexpr std::uint32_t kFullTurn = 0x237CE0;
  static constexpr std::uint32_t kRelaxation = 0x237CE4;
  static constexpr std::uint32_t kAngleHigh = 0x237CE8;
  static constexpr std::uint32_t kAngleLow = 0x237CEC;
  // The random generator's scale and the rotation's sine coefficients.
  static constexpr std::uint32_t kRandomScale = 0x237290;
  static constexpr std::uint32_t kSineCoefficients = 0x211EF0;
  static constexpr std::uint32_t kSineCoefficientsSize = 16;
};

// The work area: the view matrix, the grid's words and the pieces.
struct CrashWipeWork {
  static constexpr std::uint32_t kViewProjection = 0;
  static constexpr std::uint32_t kFadeStep = 64;
  static constexpr std::uint32_t kPieceCount = 68;
  static constexpr std::uint32_t kCentreX = 72;
  static constexpr std::uint32_t kCentreY = 76;
  static constexpr std::uint32_t kDepth = 80;
  static constexpr std::uint32_t kPieces = 96;
  static constexpr std::uint32_t kPieceSize = 272;

  static constexpr std::uint32_t size(std::uint32_t pieces) {
    return kPieces + kPieceSize * pieces;
  }
  static constexpr std::uint32_t address(std::uint32_t slot) {
    return kCrashWipeWork + kCrashWipeWorkStride * slot;
  }
};

// One piece, one triangle of the mesh.
struct CrashWipePiece {
  static constexpr std::uint32_t kFade = 0;
  static constexpr std::uint32_t kScreenVertices = 16;    // three vectors
  static constexpr std::uint32_t kRelativeVertices = 64;  // three vectors
  static constexpr std::uint32_t kProjected = 112;        // three 12.4 quadruples
  static constexpr std::uint32_t kVelocity = 160;
  static constexpr std::uint32_t kBaseVelocity = 176;
  static constexpr std::uint32_t kPosition = 192;
  static constexpr std::uint32_t kAngles = 208;
  static constexpr std::uint32_t kAngularVelocity = 224;
  static constexpr std::uint32_t kTextureS = 240;
  static constexpr std::uint32_t kTextureT = 252;
  static constexpr std::uint32_t kFinished = 264;
};

// The triangle packet in the scratchpad window.
struct CrashWipePacket {
  static constexpr std::uint32_t kWindow = 0x70001000;
  static constexpr std::uint32_t kSize = 176;
  static constexpr std::uint32_t kEnd = kWindow + kSize - 16;  // 0x700010B0
  static constexpr std::uint32_t kGifTag = 16;
  static constexpr std::uint32_t kRegisters = 24;
  static constexpr std::uint32_t kVertices = 32;
  static constexpr std::uint32_t kVertexSize = 48;
  static constexpr std::uint64_t kGifTagValue = 0x30A9C00000008003;
  static constexpr std::uint64_t kRegistersValue = 0x413;
  static constexpr std::array<std::uint32_t, 4> kHeader = {0, 0, 0x13000000, 0x5100000A};
};

// The callees the port serves, by guest address.
enum class CrashWipeService : std::uint8_t {
  kTaskService,
  kPacketAllocation,
  kPacketEnd,
  kGsReset,
  kTextureBinding,
  kTaskAllocation,
  kSetUpdate,
  kSetDraw,
  kSetCleanup,
  kSetPhase,
  kSavedFieldUpload,
  kWorkAllocation,
  kRandomNumber,
  kRandomFloat,
  kTriangleQueue,
  kTexelFixed4,
  kLoadMatrix,
  kProject,
  kTransform,
  kEmit,
  kMatrixProduct,
  kNormalize,
  kTranslate,
  kIdentity,
  kRotateX,
  kRotateY,
  kRotateZ,
  kProjectionMatrix,
  kTangent,
  kFloatToDouble,
  kDoubleSubtraction,
  kDoubleMultiplication,
  kDoubleComparison,
  kDoubleToFloat,
};

struct CrashWipeCallee {
  std::uint32_t target;
  CrashWipeService service;
};

inline constexpr std::array<CrashWipeCallee, 36> kCrashWipeCallees = {{
    {0x13D098, CrashWipeService::kTaskService},
    {0x179C80, CrashWipeService::kTaskService},
    {0x17A1A8, CrashWipeService::kTaskService},
    {0x150B00, CrashWipeService::kPacketAllocation},
    {0x150B18, CrashWipeService::kPacketEnd},
    {0x176C48, CrashWipeService::kGsReset},
    {0x177038, CrashWipeService::kTextureBinding},
    {0x179B58, CrashWipeService::kTaskAllocation},
    {0x179C40, CrashWipeService::kSetUpdate},
    {0x179C48, CrashWipeService::kSetDraw},
    {0x179C58, CrashWipeService::kSetCleanup},
    {0x179C60, CrashWipeService::kSetPhase},
    {0x179DE0, CrashWipeService::kSavedFieldUpload},
    {0x17A560, CrashWipeService::kWorkAllocation},
    {0x17A6E8, CrashWipeService::kRandomNumber},
    {0x17A8B0, CrashWipeService::kRandomFloat},
    {0x17AB78, CrashWipeService::kTriangleQueue},
    {0x17ACF8, CrashWipeService::kTexelFixed4},
    {0x17AD38, CrashWipeService::kLoadMatrix},
    {0x17AD50, CrashWipeService::kProject},
    {0x190D98, CrashWipeService::kTransform},
    {0x1912D8, CrashWipeService::kEmit},
    {0x1C1590, CrashWipeService::kMatrixProduct},
    {0x1C1620, CrashWipeService::kNormalize},
    {0x1C17E0, CrashWipeService::kTranslate},
    {0x1C1888, CrashWipeService::kIdentity},
    {0x1C19D0, CrashWipeService::kRotateX},
    {0x1C1A78, CrashWipeService::kRotateY},
    {0x1C1928, CrashWipeService::kRotateZ},
    {0x1C1D70, CrashWipeService::kProjectionMatrix},
    {0x1F08F0, CrashWipeService::kTangent},
    {0x1F90A0, CrashWipeService::kFloatToDouble},
    {0x1F93F8, CrashWipeService::kDoubleSubtraction},
    {0x1F9460, CrashWipeService::kDoubleMultiplication},
    {0x1F9800, CrashWipeService::kDoubleComparison},
    {0x1F99D0, CrashWipeService::kDoubleToFloat},
}};

// The service of a callee, or null for a target outside the closed set.
const CrashWipeCallee* crash_wipe_callee(std::uint32_t target);

class CrashWipePort;

// A translated routine of the port: starts at its entry (its context's PC) and leaves with PC =
// its return address.
using CrashWipeRoutineFunction = std::uint64_t (*)(CallerToken data, GuestContext& context,
                                                   CrashWipePort& port);

// The routine of one of the seven entries, or null.
CrashWipeRoutineFunction crash_wipe_routine(std::uint32_t entry);

// The kinds of transfer a routine hands the port.
enum class CrashWipeTransfer : std::uint32_t {
  kCall = 0,
  kTailJump = 1,
  kReturn = 3,
};

// The record of one operation call; nothing survives it.
class CrashWipePort {
 public:
  static constexpr std::uint32_t kStackBase = 0x1FFF000;
  static constexpr std::uint32_t kStackSize = 1024;
  static constexpr std::uint32_t kStackTop = kStackBase + kStackSize;
  static constexpr std::uint32_t kReturnSentinel = 0x3FF000;
  static constexpr std::int32_t kLoopBudget = 20000;
  // The GS drawing context the draw passes, and its packet queue word, which reads as the queue.
  static constexpr std::uint32_t kGsContext = 0x70000100;
  static constexpr std::uint32_t kPacketQueueWord = 0x70000108;
  static constexpr std::uint32_t kPacketQueue = 0x70000200;
  // The draw's texture: the captured field at GS block 0x1680, 640 wide, 32-bit, 1024 x 256.
  static constexpr std::uint64_t kFieldTex0 = 0x628029680;
  static constexpr std::uint32_t kSavedFieldBlock = 0x1680;
  // The argument words the work allocation passes with its size.
  static constexpr std::uint32_t kWorkTag = 0x22F488;
  static constexpr std::uint32_t kWorkTagNumber = 231;
  static constexpr std::uint32_t kWorkAlignment = 13;

  // A record for entry; writable (construct, update and cleanup) when writable_ram is given.
  // pool serves the mode-2 allocation and the task services of the construct and the update.
  CrashWipePort(GuestRam& ram, GuestRam* writable_ram, std::uint32_t entry,
                const VisualTaskPool* pool = nullptr);
  CrashWipePort(const CrashWipePort&) = delete;
  CrashWipePort& operator=(const CrashWipePort&) = delete;

  // Runs the entry's routine from PC = entry, $sp at the stack's top and $ra the sentinel;
  // "Original crash-wipe returned incorrectly" unless it came back to the sentinel with $sp
  // restored, outside a delay slot. An entry that is none of the four raises the edge error
  // "Unknown crash-wipe entry".
  void run(GuestContext& context);
  // Runs one of the port's own callees (transform, emit, random float) on the caller's context;
  // "Invalid original nested return" unless it comes back to return_address.
  void run_nested(CallerToken data, GuestContext& context, std::uint32_t target,
                  std::uint32_t return_address);

  // The only guest accesses of the routines: 4 or 8 bytes read, 1 to 8 bytes written, little-
  // endian, each inside a declared range.
  std::uint64_t read(std::uint32_t address, std::uint32_t size) {
    // The private stack, where the routines keep their registers and matrices, first.
    if (size == 4 && address - kStackBase <= kStackSize - 4) {
      std::uint32_t value = 0;
      std::memcpy(&value, stack.data() + (address - kStackBase), 4);
      return value;
    }
    return read_declared(address, size);
  }
  void write(std::uint32_t address, std::uint64_t value, std::uint32_t size) {
    if (size == 4 && address - kStackBase <= kStackSize - 4) {
      const auto word = static_cast<std::uint32_t>(value);
      std::memcpy(stack.data() + (address - kStackBase), &word, 4);
      return;
    }
    write_declared(address, value, size);
  }
  // 16-byte accesses as two halves, low first, at a 16-aligned address.
  void store_quadword(std::uint32_t address, std::uint64_t low, std::uint64_t high);
  std::array<std::uint64_t, 2> load_quadword(std::uint32_t address);
  // One backward branch; "Crash-wipe exceeded original bounded loops" past the budget.
  void charge_loop();
  // Every call, tail jump and return, after its delay slot: low byte 1 when the caller continues
  // at return_address, 0 when it returns at once.
  std::uint64_t transfer(CallerToken data, GuestContext& context, std::uint32_t target,
                         std::uint32_t site, std::uint32_t return_address, CrashWipeTransfer kind);

  // Binds the task (one of the pool's slots 0 to 9) and, with work, its work area.
  void bind_task(std::uint32_t task_address, bool with_work);
  // Checks the open packet and appends its triangle.
  void close_triangle_packet();

  GuestRam& ram;
  GuestRam* const writable_ram;
  const std::uint32_t entry;
  std::uint32_t task = 0;
  std::uint32_t work = 0;
  std::uint32_t work_size = 0;
  std::int32_t gs_stage = 0;
  SourceServices* services = nullptr;
  bool work_released = false;
  bool packet_open = false;
  bool matrix_loaded = false;
  std::array<std::uint8_t, kStackSize> stack{};
  std::array<std::uint8_t, CrashWipePacket::kSize> scratch{};
  std::array<std::uint32_t, 16> matrix{};
  std::vector<CrashWipeTriangle> triangles;
  std::int32_t loop_budget = kLoopBudget;

 private:
  std::uint64_t read_declared(std::uint32_t address, std::uint32_t size);
  void write_declared(std::uint32_t address, std::uint64_t value, std::uint32_t size);
  void serve(CallerToken data, GuestContext& context, const CrashWipeCallee& callee,
             std::uint32_t site, std::uint32_t return_address);
  void check_service(bool condition, const char* message) const;

  const VisualTaskPool* pool_;
};

// The four operations.
std::uint32_t crash_wipe_construct(GuestRam& ram, const VisualTaskPool& pool, EffectArguments args,
                                   SourceServices* services);
void crash_wipe_update(GuestRam& ram, const VisualTaskPool& pool, std::uint32_t task,
                       SourceServices* services);
void crash_wipe_cleanup(GuestRam& ram, const VisualTaskPool& pool, std::uint32_t task);
std::vector<CrashWipeTriangle> crash_wipe_draw(GuestRam& ram, std::uint32_t task);

}  // namespace hq7
