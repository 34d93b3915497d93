/*
 * Runs the crash wipe's construct, update, draw and cleanup routines on a guest register context,
 * with CrashWipePort standing in for the memory and the functions around them. Each entry function
 * at the end of the file prepares a port and the argument registers, then calls run, which starts
 * the routine. Calls out of a routine pass through transfer, which looks up the target and lets
 * serve do its work natively. The port also holds the state that links these calls: the bound task
 * and work area, the GS setup stage, the open packet and the triangles collected so far. Construct
 * and update commit their transaction only after the run has passed its checks.
 */
#include "effects/ports/crash_wipe_port.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "effects/ports/crash_wipe_arithmetic.h"
#include "effects/ports/visual_trig.h"
#include "guest/ee_float.h"
#include "guest/effect_task.h"
#include "guest/guest_hex.h"
#include "guest/guest_transaction.h"
#include "script/visual_task_pool.h"
#include "text/guest_random.h"

namespace hq7 {

namespace {

using R = CrashWipeRoutine;
using S = CrashWipeService;
using T = EffectTask;
using P = CrashWipePacket;
using Ee = EeScalarArithmetic;

// Tail jumps the port serves: the release of the work area, and the update's hide and end.
constexpr std::uint32_t kReleaseRoutine = 0x17A5F8;
constexpr std::uint32_t kHideRoutine = 0x17A198;
constexpr std::uint32_t kEndScreenEffect = 0x10C368;

constexpr std::uint64_t kDoubleSign = std::uint64_t{1} << 63;

// The ends are added in 64 bits, so a range near the top of the address space cannot wrap: address
// 0xFFFFFFFC with width 8 ends at 0x100000004 and is not taken for a low address.
bool contains(std::uint32_t base, std::uint32_t size, std::uint32_t address, std::uint32_t width) {
  return address >= base && std::uint64_t{address} + width <= std::uint64_t{base} + size;
}

bool double_finite(std::uint64_t d) { return ((d >> 52) & 0x7FF) != 0x7FF; }
bool double_zero(std::uint64_t d) { return (d & ~kDoubleSign) == 0; }

std::uint64_t little_endian(const std::uint8_t* bytes, std::uint32_t size) {
  std::uint64_t value = 0;
  for (std::uint32_t i = 0; i < size; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

void put_little_endian(std::uint8_t* bytes, std::uint64_t value, std::uint32_t size) {
  for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t task_word(GuestRam& ram, std::uint32_t task, std::uint32_t offset) {
  return ram.load32(task + offset);
}

// Words go through the port because a routine's matrices may lie on the port's own stack, which is
// not part of guest memory.
CrashMatrix read_matrix(CrashWipePort& port, std::uint32_t address) {
  CrashMatrix m{};
  for (std::uint32_t i = 0; i < 16; ++i)
    m[i] = static_cast<std::uint32_t>(port.read(address + 4 * i, 4));
  return m;
}

CrashVector read_vector(CrashWipePort& port, std::uint32_t address) {
  CrashVector v{};
  for (std::uint32_t i = 0; i < 4; ++i)
    v[i] = static_cast<std::uint32_t>(port.read(address + 4 * i, 4));
  return v;
}

template <std::size_t N>
void write_words(CrashWipePort& port, std::uint32_t address,
                 const std::array<std::uint32_t, N>& words) {
  for (std::uint32_t i = 0; i < N; ++i) port.write(address + 4 * i, words[i], 4);
}

void write_fixed4(CrashWipePort& port, std::uint32_t address, const Fixed4& words) {
  for (std::uint32_t i = 0; i < 4; ++i) {
    port.write(address + 4 * i, static_cast<std::uint32_t>(words[i]), 4);
  }
}

RotationCoefficients rotation_coefficients(CrashWipePort& port) {
  RotationCoefficients k{};
  for (std::uint32_t i = 0; i < 4; ++i) {
    k[i] = static_cast<std::uint32_t>(port.read(CrashWipeData::kSineCoefficients + 4 * i, 4));
  }
  return k;
}

// A 32-bit result fills a 64-bit register with copies of its sign bit: 0x80000000 becomes
// 0xFFFFFFFF80000000.
std::uint64_t sign_extended(std::uint32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

}  // namespace

// Does not return. Callers depend on this, as they use a looked-up routine or callee right after
// the check that leads here.
void raise_crash_wipe_edge(std::uint32_t first, std::uint32_t second, std::string_view reason) {
  // The addresses without the "0x" the shared address text leads with.
  throw std::runtime_error("crash-wipe " + guest_address_text(first).substr(2) + " -> " +
                           guest_address_text(second).substr(2) + " " + std::string(reason));
}

// The result points into the constant table and is null for a target that is not listed, which
// transfer turns into an error.
const CrashWipeCallee* crash_wipe_callee(std::uint32_t target) {
  const auto found =
      std::find_if(kCrashWipeCallees.begin(), kCrashWipeCallees.end(),
                   [target](const CrashWipeCallee& callee) { return callee.target == target; });
  return found == kCrashWipeCallees.end() ? nullptr : &*found;
}

// A null writable marks a read-only run: stack and packet writes still work, but writes to guest
// memory are refused. A null pool likewise rules out the services that need one.
CrashWipePort::CrashWipePort(GuestRam& guest, GuestRam* writable, std::uint32_t routine,
                             const VisualTaskPool* pool)
    : ram(guest), writable_ram(writable), entry(routine), pool_(pool) {
  // Ones on the diagonal. Projection does not rely on these values, since serve first demands that
  // a matrix has been loaded.
  for (std::uint32_t i = 0; i < 4; ++i) matrix[5 * i] = 0x3F800000;
}

void CrashWipePort::run(GuestContext& context) {
  const CrashWipeRoutineFunction routine = crash_wipe_routine(entry);
  // crash_wipe_routine also knows inner routines, which are reached through run_nested; only these
  // four may start a run.
  const bool top_level =
      entry == R::kConstruct || entry == R::kUpdate || entry == R::kDraw || entry == R::kCleanup;
  if (routine == nullptr || !top_level) raise_crash_wipe_edge(entry, 0, kCrashWipeUnknownEntry);
  context.pc = entry;
  context.set_w(kSp, kStackTop);
  // The sentinel is the return address of the outermost routine, so finding it in pc afterwards
  // shows that the routine returned and did not stop midway.
  context.set_w(kRa, kReturnSentinel);
  routine(nullptr, context, *this);
  // The stack pointer must be back where it began and no delay slot may be pending; otherwise the
  // register results are not to be used.
  if (context.pc != kReturnSentinel || context.w(kSp) != kStackTop || context.delay_slot != 0) {
    throw std::runtime_error(kCrashWipeReturnMessage);
  }
}

// Runs an inner routine on the caller's registers and stack, so its arguments are already in place
// and its results stay there. The return address was set by the call itself; the routine has to
// leave pc on it.
void CrashWipePort::run_nested(CallerToken data, GuestContext& context, std::uint32_t target,
                               std::uint32_t return_address) {
  const CrashWipeRoutineFunction routine = crash_wipe_routine(target);
  if (routine == nullptr) raise_crash_wipe_edge(target, return_address, kCrashWipeUnknownEntry);
  context.pc = target;
  routine(data, context, *this);
  if (context.pc != return_address) throw std::runtime_error(kCrashWipeNestedReturnMessage);
}

std::uint64_t CrashWipePort::read_declared(std::uint32_t address, std::uint32_t size) {
  if (size != 4 && size != 8) throw std::runtime_error(kCrashWipeReadMessage);
  // The packet queue pointer is answered with a constant and not read from guest memory. The
  // triangle queue service later expects the same constant as its first argument.
  if (address == kPacketQueueWord) {
    if (size != 4) throw std::runtime_error(kCrashWipeReadMessage);
    return kPacketQueue;
  }
  if (contains(kStackBase, kStackSize, address, size)) {
    return little_endian(stack.data() + (address - kStackBase), size);
  }
  // Packet memory exists only between allocation and packet end; outside that span the window is
  // not special and falls through to the ranges below.
  if (packet_open && contains(P::kWindow, P::kSize, address, size)) {
    return little_endian(scratch.data() + (address - P::kWindow), size);
  }
  // Guest memory is readable only in these ranges: the task up to and including its payload word,
  // the work area, and the constant tables. The zero tests keep an unbound task or work area from
  // declaring memory around address 0.
  const bool declared =
      (task != 0 && contains(task, T::kPayload + 4, address, size)) ||
      (work != 0 && contains(work, work_size, address, size)) ||
      contains(CrashWipeData::kConstants, CrashWipeData::kConstantsSize, address, size) ||
      contains(CrashWipeData::kRandomScale, 4, address, size) ||
      contains(CrashWipeData::kSineCoefficients, CrashWipeData::kSineCoefficientsSize, address,
               size);
  if (!declared) throw std::runtime_error(kCrashWipeReadMessage);
  return size == 4 ? ram.load32(address) : ram.load(address, size);
}

// Accepts 1 to 8 bytes, where reads take only 4 or 8. Stack and packet writes land in the port's
// own buffers.
void CrashWipePort::write_declared(std::uint32_t address, std::uint64_t value, std::uint32_t size) {
  if (size == 0 || size > 8) throw std::runtime_error(kCrashWipeWriteMessage);
  if (contains(kStackBase, kStackSize, address, size)) {
    put_little_endian(stack.data() + (address - kStackBase), value, size);
    return;
  }
  if (packet_open && contains(P::kWindow, P::kSize, address, size)) {
    put_little_endian(scratch.data() + (address - P::kWindow), value, size);
    return;
  }
  // The constant tables are left out, so they can be read but not written. Without writable_ram
  // nothing in guest memory can change, which keeps a draw free of side effects there.
  const bool declared =
      writable_ram != nullptr && ((task != 0 && contains(task, T::kPayload + 4, address, size)) ||
                                  (work != 0 && contains(work, work_size, address, size)));
  if (!declared) throw std::runtime_error(kCrashWipeWriteMessage);
  if (size == 4) {
    writable_ram->store32(address, static_cast<std::uint32_t>(value));
  } else {
    writable_ram->store(address, value, size);
  }
}

// Stored as two doublewords, low half at the lower address. The alignment test comes first, so a
// misaligned store writes nothing.
void CrashWipePort::store_quadword(std::uint32_t address, std::uint64_t low, std::uint64_t high) {
  if (address % 16 != 0) throw std::runtime_error(kCrashWipeQuadwordStoreMessage);
  write(address, low, 8);
  write(address + 8, high, 8);
}

std::array<std::uint64_t, 2> CrashWipePort::load_quadword(std::uint32_t address) {
  if (address % 16 != 0) throw std::runtime_error(kCrashWipeQuadwordLoadMessage);
  const std::uint64_t low = read(address, 8);
  return {low, read(address + 8, 8)};
}

// Bounds the loops of a run: a budget of n allows n charges and the next one throws, so corrupt
// loop data ends in an error and not in an endless loop.
void CrashWipePort::charge_loop() {
  if (loop_budget == 0) throw std::runtime_error(kCrashWipeLoopsMessage);
  --loop_budget;
}

// Every jump out of a routine's own code arrives here with pc already on the target and the delay
// slot done. A call is served and yields 1 with pc on the return address; a tail jump or a return
// yields 0.
std::uint64_t CrashWipePort::transfer(CallerToken data, GuestContext& context, std::uint32_t target,
                                      std::uint32_t site, std::uint32_t return_address,
                                      CrashWipeTransfer kind) {
  if (context.delay_slot != 0 || context.pc != target) {
    throw std::runtime_error(kCrashWipeDelaySlotMessage);
  }
  switch (kind) {
    case CrashWipeTransfer::kTailJump: {
      const std::uint32_t a0 = context.w(kA0);
      // The release is only recorded, and only for the bound work area. crash_wipe_cleanup checks
      // the flag after the run.
      if (entry == R::kCleanup && target == kReleaseRoutine && a0 == work && work != 0) {
        work_released = true;
      } else if (entry == R::kUpdate && writable_ram != nullptr && pool_ != nullptr &&
                 (target == kHideRoutine || target == kEndScreenEffect)) {
        // The hide and end helpers change the task pool, so they need a writable update run.
        pool_->run_task_helper_entry(target, a0);
      } else {
        raise_crash_wipe_edge(site, target, kCrashWipeUnknownTailCall);
      }
      // The target of a tail jump returns straight to the caller of the jumping routine, whose
      // address is still in ra.
      context.pc = context.w(kRa);
      return 0;
    }
    case CrashWipeTransfer::kReturn:
      return 0;
    case CrashWipeTransfer::kCall: {
      // A call instruction and its delay slot take 4 bytes each, so a call at 0x1000 must return
      // to 0x1008, and ra has to agree.
      if (return_address != context.w(kRa) || return_address != site + 8) {
        throw std::runtime_error(kCrashWipeCallAbiMessage);
      }
      const CrashWipeCallee* callee = crash_wipe_callee(target);
      if (callee == nullptr) raise_crash_wipe_edge(site, target, kCrashWipeUnrecoveredCall);
      serve(data, context, *callee, site, return_address);
      context.pc = return_address;
      return 1;
    }
  }
  // Reached only when kind is none of the enumerated values.
  throw std::runtime_error(kCrashWipeCallAbiMessage);
}

void CrashWipePort::check_service(bool condition, const char* message) const {
  if (!condition) throw std::runtime_error(message);
}

// Carries out one callee natively: arguments come from the registers, results go to v0, f0 or the
// memory that a0 points to. Many services first check their arguments and the stage of the run, so
// a call out of order throws before it has any effect.
void CrashWipePort::serve(CallerToken data, GuestContext& context, const CrashWipeCallee& callee,
                          std::uint32_t, std::uint32_t return_address) {
  const std::uint32_t a0 = context.w(kA0);
  const std::uint32_t a1 = context.w(kA1);
  const std::uint32_t a2 = context.w(kA2);
  const bool writable = writable_ram != nullptr;
  switch (callee.service) {
    case S::kTaskService:
      check_service(entry == R::kUpdate && writable && pool_ != nullptr,
                    "Unexpected mesh transition service");
      context.r(kV0) = pool_->run_task_helper_entry(callee.target, a0);
      return;
    // Allowed once the GS setup is complete and no other packet is open. The buffer is cleared so
    // that fields left unwritten read as zero and not as the previous triangle's values.
    case S::kPacketAllocation:
      check_service(entry == R::kDraw && gs_stage == 3 && !packet_open,
                    "Unexpected triangle allocation");
      scratch.fill(0);
      packet_open = true;
      context.set_w(kV0, P::kWindow);
      return;
    case S::kPacketEnd:
      check_service(a0 == P::kEnd, "Unexpected triangle packet end");
      close_triangle_packet();
      return;
    // GS setup moves through fixed stages: saved field upload 0 to 1, reset 1 to 2, texture
    // binding 2 to 3. Each step demands the stage before it, so none can be skipped, repeated or
    // reordered.
    case S::kGsReset:
      check_service(a0 == kGsContext && gs_stage == 1, "Unexpected crash-wipe GS reset");
      gs_stage = 2;
      return;
    case S::kTextureBinding:
      check_service(a0 == kGsContext && context.r(kA1) == kFieldTex0 && a2 == 0 && gs_stage == 2,
                    "Unexpected crash-wipe texture binding");
      gs_stage = 3;
      return;
    case S::kTaskAllocation: {
      // The test for an unbound task limits a construct run to one task.
      check_service(
          writable && pool_ != nullptr && a0 == T::kMode2 && task == 0 && entry == R::kConstruct,
          "Unexpected mesh allocation");
      const std::uint32_t taken = pool_->allocate_mode2_task();
      // Bound without its work area, because the payload word that bind_task would check is not
      // filled in yet.
      bind_task(taken, false);
      context.set_w(kV0, taken);
      return;
    }
    case S::kSetUpdate:
    case S::kSetDraw:
    case S::kSetCleanup:
    case S::kSetPhase: {
      // The setters share one body and differ only in the offset that receives a1. They act on the
      // bound task alone.
      check_service(writable && task != 0 && a0 == task, "Unexpected original task setter");
      const std::uint32_t offset = callee.service == S::kSetUpdate  ? T::kUpdateRoutine
                                   : callee.service == S::kSetDraw  ? T::kDrawRoutine
                                   : callee.service == S::kSetPhase ? T::kPhase
                                                                    : T::kCleanupRoutine;
      writable_ram->store32(task + offset, a1);
      return;
    }
    case S::kSavedFieldUpload:
      check_service(a0 == kGsContext && a1 == kSavedFieldBlock && gs_stage == 0,
                    "Unexpected saved field upload");
      gs_stage = 1;
      return;
    case S::kWorkAllocation: {
      // a0 must match the size that crash_wipe_construct worked out from its arguments beforehand.
      check_service(entry == R::kConstruct && writable && task != 0 && work == 0 &&
                        a0 == work_size && a1 == kWorkTag && a2 == kWorkTagNumber &&
                        context.w(kA3) == 0 && context.w(kT0) == kWorkAlignment,
                    "Unexpected crash-wipe allocation ABI");
      // No allocator runs: the address follows from the task's slot. A task two task sizes past
      // the pool start is slot 2 and gets that slot's work area, the same address bind_task later
      // expects in the payload.
      const std::uint32_t slot =
          (task - ram.load32(EffectTaskPool::kAddressWord)) / EffectTaskPool::kTaskSize;
      work = CrashWipeWork::address(slot);
      context.set_w(kV0, work);
      return;
    }
    case S::kRandomNumber:
      check_service(entry == R::kConstruct && writable, "Unexpected mesh RNG");
      context.r(kV0) = sign_extended(GuestRandom::next(*writable_ram));
      return;
    // These three are ported routines themselves and run on the same context, so their own calls
    // come back through transfer.
    case S::kRandomFloat:
    case S::kTransform:
    case S::kEmit:
      run_nested(data, context, callee.target, return_address);
      return;
    // Only checks the arguments. The packet must still be open, so queueing has to come before the
    // packet end, which is where the triangle is recorded.
    case S::kTriangleQueue:
      check_service(a0 == kPacketQueue && a1 == P::kWindow && a2 == 11 && packet_open,
                    "Unexpected original triangle queue");
      return;
    // Each component is stored before the next is converted, which fixed4_vector could not do: if
    // the third is refused, the first two are already written.
    case S::kTexelFixed4: {
      const CrashVector v = read_vector(*this, a1);
      for (std::uint32_t i = 0; i < 4; ++i) {
        write(a0 + 4 * i, static_cast<std::uint32_t>(fixed4_component(v[i])), 4);
      }
      return;
    }
    // The matrix is copied, so later writes to its source do not affect the projections that
    // follow.
    case S::kLoadMatrix:
      matrix = read_matrix(*this, a0);
      matrix_loaded = true;
      return;
    case S::kProject:
      check_service(matrix_loaded, "Projection before original matrix load");
      write_fixed4(*this, a0, project_to_fixed4(matrix, read_vector(*this, a1)));
      return;
    // Both operands are read in full before the result is written, so a0 may equal a1 or a2. The
    // same holds for the other matrix and vector services below, except the texel conversion
    // above.
    case S::kMatrixProduct:
      write_words(*this, a0, matrix_product(read_matrix(*this, a1), read_matrix(*this, a2)));
      return;
    case S::kNormalize:
      write_words(*this, a0, normalize_vector(read_vector(*this, a1)));
      return;
    case S::kTranslate:
      write_words(*this, a0, translate_matrix(read_matrix(*this, a1), read_vector(*this, a2)));
      return;
    case S::kIdentity:
      write_words(*this, a0, identity_matrix());
      return;
    case S::kRotateX:
    case S::kRotateY:
    case S::kRotateZ: {
      const std::uint32_t axis = callee.service == S::kRotateX   ? 0
                                 : callee.service == S::kRotateY ? 1
                                                                 : 2;
      const RotationCoefficients k = rotation_coefficients(*this);
      // The angle travels in f12, apart from the pointers in a0 and a1.
      write_words(*this, a0, rotate_matrix(read_matrix(*this, a1), context.fpr[kF12], axis, k));
      return;
    }
    case S::kProjectionMatrix: {
      std::array<std::uint32_t, 9> p{};
      // Eight of the nine parameters come in registers f12 to f19; the ninth no longer fits and
      // lies at the top of the stack.
      for (std::uint32_t i = 0; i < 8; ++i) p[i] = context.fpr[kF12 + i];
      p[8] = static_cast<std::uint32_t>(read(context.w(kSp), 4));
      write_words(*this, a0, projection_matrix(p));
      return;
    }
    case S::kTangent:
      context.fpr[kF0] = visual_tangent(ram, context.fpr[kF12]);
      return;
    case S::kFloatToDouble:
      context.r(kV0) = Ee::soft_float_to_double(context.fpr[kF12]);
      return;
    case S::kDoubleSubtraction: {
      const std::uint64_t a = context.r(kA0);
      const std::uint64_t b = context.r(kA1);
      check_service(double_finite(a) && double_finite(b), "Nonfinite original double operation");
      // Only zero minus b is supported, which comes down to flipping b's sign bit: 0 - 1.5 gives
      // -1.5. Any other first operand throws.
      check_service(double_zero(a), "Unrecovered general software-double subtraction");
      context.r(kV0) = b ^ kDoubleSign;
      return;
    }
    case S::kDoubleMultiplication: {
      const std::uint64_t a = context.r(kA0);
      const std::uint64_t b = context.r(kA1);
      check_service(double_finite(a) && double_finite(b), "Nonfinite original double operation");
      context.r(kV0) = Ee::soft_double_multiply(a, b);
      return;
    }
    case S::kDoubleComparison: {
      const std::uint64_t a = context.r(kA0);
      const std::uint64_t b = context.r(kA1);
      check_service(double_finite(a) && double_finite(b), "Nonfinite original double comparison");
      const double x = std::bit_cast<double>(a);
      const double y = std::bit_cast<double>(b);
      // Gives -1, 0 or 1 across the whole 64-bit register. The finite check above rules out NaN,
      // so 0 means equal, and the two signed zeros compare as equal.
      context.r(kV0) = x < y ? ~std::uint64_t{0} : x > y ? 1 : 0;
      return;
    }
    case S::kDoubleToFloat:
      context.fpr[kF0] = Ee::soft_double_to_float(context.r(kA0));
      return;
  }
}

// Accepts only the start of one of the pool's ten slots. With with_work set it also ties the port
// to the task's work area, which opens that memory to reads and writes; construct leaves this out
// because the area does not exist yet.
void CrashWipePort::bind_task(std::uint32_t task_address, bool with_work) {
  const std::uint32_t pool = ram.load32(EffectTaskPool::kAddressWord);
  const std::uint64_t offset = std::uint64_t{task_address} - pool;
  // The first test catches an address below the pool, whose 64-bit difference would wrap to a huge
  // offset.
  if (task_address < pool || offset > 9 * EffectTaskPool::kTaskSize ||
      offset % EffectTaskPool::kTaskSize != 0) {
    throw std::runtime_error(kCrashWipeTaskMessage);
  }
  task = task_address;
  if (!with_work) return;
  const auto slot = static_cast<std::uint32_t>(offset / EffectTaskPool::kTaskSize);
  const std::uint32_t payload = task_word(ram, task, T::kPayload);
  if (payload != CrashWipeWork::address(slot)) throw std::runtime_error(kCrashWipeWorkMessage);
  // Read directly from guest memory, since the port cannot declare the work area until this count
  // has given its size. Accepting only the two known counts keeps a damaged value from widening
  // that range.
  const std::uint32_t pieces = ram.load32(payload + CrashWipeWork::kPieceCount);
  if (pieces != 192 && pieces != 400) throw std::runtime_error(kCrashWipeGridMessage);
  work = payload;
  work_size = CrashWipeWork::size(pieces);
}

// Turns the finished packet into one CrashWipeTriangle. Each vertex holds texture coordinates,
// colour and position at 0, 16 and 32 bytes. Whatever the triangle type has no field for, such as
// the colour or a separate alpha per vertex, must have its fixed value, or the packet is refused
// and not silently simplified.
void CrashWipePort::close_triangle_packet() {
  const auto word = [this](std::uint32_t offset) {
    return static_cast<std::uint32_t>(little_endian(scratch.data() + offset, 4));
  };
  if (!packet_open || little_endian(scratch.data() + P::kGifTag, 8) != P::kGifTagValue ||
      little_endian(scratch.data() + P::kRegisters, 8) != P::kRegistersValue) {
    throw std::runtime_error(kCrashWipeGifTagMessage);
  }
  CrashWipeTriangle triangle;
  std::uint32_t alpha = 0;
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint32_t uv = P::kVertices + P::kVertexSize * k;
    const std::uint32_t rgba = uv + 16;
    const std::uint32_t xyz = uv + 32;
    if (word(rgba) != 128 || word(rgba + 4) != 128 || word(rgba + 8) != 128) {
      throw std::runtime_error(kCrashWipeModulationMessage);
    }
    const std::uint32_t a = word(rgba + 12);
    // The first vertex sets the alpha and the other two must repeat it, because the triangle
    // stores a single value.
    if (a > 128 || (k > 0 && a != alpha)) throw std::runtime_error(kCrashWipeAlphaMessage);
    alpha = a;
    CrashWipeVertex& vertex = triangle.vertices[k];
    vertex.u = static_cast<std::int32_t>(word(uv));
    vertex.v = static_cast<std::int32_t>(word(uv + 4));
    vertex.x = static_cast<std::int32_t>(word(xyz));
    vertex.y = static_cast<std::int32_t>(word(xyz + 4));
    vertex.z = static_cast<std::int32_t>(word(xyz + 8));
  }
  triangle.alpha = static_cast<std::int32_t>(alpha);
  triangles.push_back(triangle);
  // Closing comes last: a refused packet stays open, while an accepted one frees the window for
  // the next allocation.
  packet_open = false;
}

// Accepts only the argument sets the port covers and returns the new task's address. An exception
// before the commit leaves the transaction uncommitted.
std::uint32_t crash_wipe_construct(GuestRam& ram, const VisualTaskPool& pool, EffectArguments args,
                                   SourceServices* services) {
  if (args.count() != 6 || args[0] > 180 || (args[1] != 25 && args[1] != 12) || args[2] != 8 ||
      args[3] != 320 || args[4] != 114 || args[5] != 10) {
    throw std::runtime_error(kCrashWipeArgumentsMessage);
  }
  JoinedTransaction transaction(ram);
  CrashWipePort port(ram, &ram, R::kConstruct, &pool);
  port.services = services;
  // Has to be set before the run, as the work allocation compares the requested size with it. For
  // args[1] = 12 the part that grows with the grid is 52224 bytes, for 25 it is 108800.
  port.work_size = 4352 * args[1] + CrashWipeWork::kPieces;
  GuestContext context{};
  const int registers[] = {kA0, kA1, kA2, kA3, kT0, kT1};
  for (std::uint32_t i = 0; i < 6; ++i) context.set_w(registers[i], args[i]);
  port.run(context);
  const std::uint32_t task = context.w(kV0);
  // The returned task must be the one allocated in this run, and its payload must point to the
  // work area handed out, so a routine that skipped either step is not committed.
  if (task == 0 || task != port.task || ram.load32(task + T::kPayload) != port.work ||
      port.work == 0) {
    throw std::runtime_error(kCrashWipeConstructedMessage);
  }
  transaction.commit();
  return task;
}

// The task and its work area are checked before the routine runs. The pool is passed because an
// update may call task helpers or leave through the hide or end routine.
void crash_wipe_update(GuestRam& ram, const VisualTaskPool& pool, std::uint32_t task,
                       SourceServices* services) {
  JoinedTransaction transaction(ram);
  CrashWipePort port(ram, &ram, R::kUpdate, &pool);
  port.services = services;
  port.bind_task(task, true);
  GuestContext context{};
  context.set_w(kA0, task);
  port.run(context);
  transaction.commit();
}

// Succeeds only if the routine ended in the release of its own work area. The port notes that
// release without touching the memory.
void crash_wipe_cleanup(GuestRam& ram, const VisualTaskPool& pool, std::uint32_t task) {
  CrashWipePort port(ram, &ram, R::kCleanup, &pool);
  port.bind_task(task, true);
  GuestContext context{};
  context.set_w(kA0, task);
  port.run(context);
  if (!port.work_released) throw std::runtime_error(kCrashWipeReleaseMessage);
}

// Reads guest memory without changing it and returns the triangles in the order their packets were
// closed.
std::vector<CrashWipeTriangle> crash_wipe_draw(GuestRam& ram, std::uint32_t task) {
  CrashWipePort port(ram, nullptr, R::kDraw);
  port.bind_task(task, true);
  GuestContext context{};
  context.set_w(kA0, task);
  context.set_w(kA1, CrashWipePort::kGsContext);
  port.run(context);
  // The GS setup must have run to its end even when no triangle was drawn, and a packet left open
  // would mean a triangle missing from the result.
  if (port.gs_stage != 3 || port.packet_open) throw std::runtime_error(kCrashWipeDrawMessage);
  return port.triangles;
}

}  // namespace hq7
