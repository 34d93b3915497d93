// Transactions under faults: random sequences of guest stores, native writes and budget charges,
// spread over many pages and their boundaries and over nested translated calls through the
// dispatcher and the router, fail at a random point; the image must then be byte for byte what
// it was before, and the machine idle again.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/guest_machine.h"
#include "guest/guest_access.h"
#include "guest/guest_ram.h"
#include "guest/guest_transaction.h"
#include "guest/native_access_budget.h"
#include "guest/nested_guest_call.h"
#include "guest/translation_kit.h"

namespace hq7 {
namespace {

using fixtures::GuestMachine;
using fixtures::RecordingRouter;

// The stand-ins: kBlockRoutine performs one block of the sequence's program (its index in a0);
// kRoutedBlock has no translation, so a routing run hands it to the router, which runs
// kBlockRoutine on the next nesting level; kFaultRoutine writes a word and throws.
constexpr std::uint32_t kBlockRoutine = 0x101000;
constexpr std::uint32_t kLoopHead = 0x101010;
constexpr std::uint32_t kDirectSite = 0x101020;
constexpr std::uint32_t kRoutedSite = 0x101028;
constexpr std::uint32_t kFaultSite = 0x101030;
constexpr std::uint32_t kFaultRoutine = 0x101100;
constexpr std::uint32_t kRoutedBlock = 0x160000;
constexpr std::uint32_t kFaultRoutineWord = 0x5FFE;
constexpr std::uint32_t kFrameBytes = 16;

constexpr char kInjectedMessage[] = "Injected fault";
constexpr std::uint64_t kAmpleBudget = 1'000'000'000;
constexpr std::uint64_t kBaseSeed = 0x5EED'7A11'0000;
constexpr int kSequences = 300;
// Every so many sequences the whole image is compared, not only the pages sequences can reach.
constexpr int kFullCompareInterval = 30;
constexpr int kMaxDepth = 4;

// Pages that sequences write: the first and last pages of the image, neighbours whose
// boundaries accesses cross, and pages next to the fixed regions. The nested-call stacks
// (0x1A00000 to 0x1A80000) hold the live frames of the stand-ins and are left to them.
constexpr std::uint32_t kPoolPages[] = {
    0x0000, 0x0001, 0x0002, 0x0005, 0x00FF, 0x0100, 0x0101, 0x01FF, 0x0200, 0x0235,
    0x0236, 0x0300, 0x0301, 0x07FF, 0x0800, 0x0FFF, 0x1000, 0x1001, 0x1234, 0x1357,
    0x19FE, 0x19FF, 0x1A80, 0x1A81, 0x1AA0, 0x1E41, 0x1FFD, 0x1FFE, 0x1FFF};
// Scratchpad stores stay below the stand-ins' frames at the scratchpad's top.
constexpr std::uint32_t kScratchpadStoreEnd = kScratchpadBase + 0x3000;

enum class OpKind {
  kKitStore,      // guest_store8/16/32/64 of translated code
  kGenericStore,  // GuestStore of any size
  kNativeStore,   // GuestRam::store, one to eight bytes
  kNativeWrite,   // GuestRam::write of a run of bytes, up to several pages
  kCharge,        // a bounds check alone: one charge of the budget
  kLoad,          // a load of translated code, or GuestRam::load in native code
  kLoop,          // taken backward branches
  kCall,          // another block, by the op's path
  kFault,
};

enum class CallPath {
  kDirect,  // translated: the dispatcher runs the block's translation in the same run
  kRouted,  // translated, in a routing run: the router runs it nested
  kNested,  // native: NestedGuestCall
  kPlain,   // native: call_guest_plain
  kRouter,  // native: the router, which runs it nested
};

enum class Fault {
  kThrow,
  kOutOfRange,
  kRefusedSize,
  kStrayReturn,
  kBranchBudget,
  kNestedBegin,
  kNestedBudget,
  kFaultRoutine,
};

// Where a block runs.
enum class BlockKind { kNative, kPlainRun, kNestedRun };

// Who opens the sequence's transaction.
enum class Owner { kNativeStep, kRollbackGuard, kPlainRun, kNestedRun };

struct Op {
  OpKind kind = OpKind::kCharge;
  std::uint32_t address = 0;
  std::uint64_t value = 0;
  // Width, length or count.
  std::uint32_t size = 0;
  std::size_t block = 0;
  CallPath path = CallPath::kDirect;
  Fault fault = Fault::kThrow;
};

struct Block {
  BlockKind kind = BlockKind::kNative;
  CallPath entered_by = CallPath::kNested;
  std::vector<Op> ops;
};

struct Program {
  Owner owner = Owner::kNativeStep;
  // Block 0 is the sequence's root.
  std::vector<Block> blocks;
};

// The services record of a sequence's runs: every run started on its behalf carries it, and the
// stand-ins find the program through it.
struct SequenceServices : SourceServices {
  const Program* program = nullptr;
  const GuestCallDispatcher* dispatcher = nullptr;
  SourceCallRouter* router = nullptr;
  // Folds the loaded values, so that the loads are kept.
  std::uint64_t sink = 0;
};

SequenceServices& sequence_of(const GuestMemory& memory) {
  return static_cast<SequenceServices&>(*memory.services);
}

std::vector<std::uint8_t> write_bytes(const Op& op) {
  std::vector<std::uint8_t> bytes(op.size);
  for (std::uint32_t i = 0; i < op.size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(op.value + i * 0x9D);
  }
  return bytes;
}

// The ops that native code and translated code share.
bool perform_ram_op(GuestRam& ram, const Op& op) {
  switch (op.kind) {
    case OpKind::kNativeStore:
      ram.store(op.address, op.value, op.size);
      return true;
    case OpKind::kNativeWrite:
      ram.write(op.address, write_bytes(op));
      return true;
    case OpKind::kCharge:
      ram.check(op.address, op.size);
      return true;
    default:
      break;
  }
  if (op.kind != OpKind::kFault) return false;
  switch (op.fault) {
    case Fault::kThrow:
      throw std::runtime_error(kInjectedMessage);
    case Fault::kNestedBegin: {
      const GuestTransaction nested(ram);
      return true;
    }
    case Fault::kNestedBudget: {
      const NativeAccessBudget nested(ram, 1);
      return true;
    }
    default:
      return false;
  }
}

void kit_store(GuestCode& g, const Op& op) {
  switch (op.size) {
    case 1:
      return g.store8(op.address, static_cast<std::uint8_t>(op.value));
    case 2:
      return g.store16(op.address, static_cast<std::uint16_t>(op.value));
    case 4:
      return g.store32(op.address, static_cast<std::uint32_t>(op.value));
    default:
      return g.store64(op.address, op.value);
  }
}

std::uint64_t kit_load(GuestCode& g, const Op& op) {
  switch (op.size) {
    case 1:
      return g.load8(op.address);
    case 2:
      return g.load16(op.address);
    case 4:
      return g.load32(op.address);
    default:
      return g.load64(op.address);
  }
}

void perform_translated_op(GuestCode& g, const Op& op) {
  GuestMemory& memory = g.memory();
  SequenceServices& sequence = sequence_of(memory);
  if (perform_ram_op(memory.ram, op)) return;
  GuestContext& ctx = g.context();
  switch (op.kind) {
    case OpKind::kKitStore:
      return kit_store(g, op);
    case OpKind::kGenericStore:
      return GuestStore(memory, op.address, op.value, op.size);
    case OpKind::kLoad:
      sequence.sink += kit_load(g, op);
      return;
    case OpKind::kLoop:
      for (std::uint32_t i = 0; i < op.size; ++i) g.loop(kLoopHead);
      return;
    case OpKind::kCall:
      ctx.set_w(kA0, static_cast<std::uint32_t>(op.block));
      if (op.path == CallPath::kDirect) {
        (void)g.call(kBlockRoutine, kDirectSite);
      } else {
        (void)g.call(kRoutedBlock, kRoutedSite);
      }
      return;
    default:
      break;
  }
  switch (op.fault) {
    case Fault::kOutOfRange:
      return kit_store(g, op);
    case Fault::kRefusedSize:
      return GuestStore(memory, op.address, op.value, 3);
    case Fault::kBranchBudget:
      for (;;) g.loop(kLoopHead);
    case Fault::kFaultRoutine:
      (void)g.call(kFaultRoutine, kFaultSite);
      return;
    default:
      throw std::logic_error("Fault without a translated form");
  }
}

// Performs the block whose index is in a0 on a frame of its own.
std::uint64_t perform_block(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const Block& block = sequence_of(memory).program->blocks.at(ctx.w(kA0));
  g.reserve_frame(kFrameBytes);
  g.store32(g.sp(), ctx.w(kRa));
  for (const Op& op : block.ops) {
    if (op.kind == OpKind::kFault && op.fault == Fault::kStrayReturn) {
      ctx.set_w(kRa, g.load32(g.sp()));
      g.release_frame(kFrameBytes);
      ctx.pc = ctx.w(kRa) + 8;
      return 0;
    }
    perform_translated_op(g, op);
  }
  ctx.set_w(kRa, g.load32(g.sp()));
  g.release_frame(kFrameBytes);
  return g.ret();
}

std::uint64_t fault_routine(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(kFaultRoutineWord, 0xFA017);
  throw std::runtime_error(kInjectedMessage);
}

void perform_native_block(GuestRam& ram, SequenceServices& sequence, std::size_t index) {
  const GuestCallDispatcher& dispatcher = *sequence.dispatcher;
  for (const Op& op : sequence.program->blocks.at(index).ops) {
    if (perform_ram_op(ram, op)) continue;
    const auto block = static_cast<std::uint32_t>(op.block);
    switch (op.kind) {
      case OpKind::kLoad:
        sequence.sink += ram.load(op.address, op.size);
        continue;
      case OpKind::kCall:
        if (op.path == CallPath::kNested) {
          NestedGuestCall(dispatcher, ram, kBlockRoutine, block, 0, 0, 0, &sequence);
        } else if (op.path == CallPath::kPlain) {
          call_guest_plain(dispatcher, ram, kBlockRoutine, block, 0, &sequence);
        } else {
          sequence.router->call(dispatcher, ram, kRoutedBlock, block, 0, 0, 0, &sequence);
        }
        continue;
      default:
        break;
    }
    switch (op.fault) {
      case Fault::kOutOfRange:
        ram.store(op.address, op.value, op.size);
        continue;
      case Fault::kFaultRoutine:
        call_guest_plain(dispatcher, ram, kFaultRoutine, 0, 0, &sequence);
        continue;
      default:
        throw std::logic_error("Fault without a native form");
    }
  }
}

// Runs the program's root: with `own_transaction` as its owner says, else inside the caller's.
void run_program(GuestRam& ram, SequenceServices& sequence, bool own_transaction) {
  const GuestCallDispatcher& dispatcher = *sequence.dispatcher;
  switch (sequence.program->owner) {
    case Owner::kNativeStep: {
      GuestTransaction transaction;
      if (own_transaction) transaction.begin(ram);
      perform_native_block(ram, sequence, 0);
      transaction.commit();
      return;
    }
    case Owner::kRollbackGuard: {
      if (!own_transaction) return perform_native_block(ram, sequence, 0);
      ram.begin_transaction();
      TransactionRollback guard(ram);
      perform_native_block(ram, sequence, 0);
      guard.commit();
      return;
    }
    case Owner::kPlainRun:
      call_guest_plain(dispatcher, ram, kBlockRoutine, 0, 0, &sequence);
      return;
    case Owner::kNestedRun:
      NestedGuestCall(dispatcher, ram, kBlockRoutine, 0, 0, 0, 0, &sequence);
      return;
  }
}

// ---- Random programs ------------------------------------------------------------------------

class ProgramBuilder {
 public:
  explicit ProgramBuilder(std::uint64_t seed) : rng_(seed) {}

  // A number in [0, bound).
  std::uint32_t below(std::uint64_t bound) {
    return static_cast<std::uint32_t>(
        std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng_));
  }

  Program build() {
    Program program;
    program.owner = static_cast<Owner>(below(4));
    const BlockKind root = program.owner == Owner::kPlainRun    ? BlockKind::kPlainRun
                           : program.owner == Owner::kNestedRun ? BlockKind::kNestedRun
                                                                : BlockKind::kNative;
    add_block(program, root, CallPath::kNested, 0);
    return program;
  }

  // Puts one fault at a random point of the program; returns the message it raises.
  std::string inject_fault(Program& program) {
    std::size_t points = 0;
    for (const Block& block : program.blocks) points += block.ops.size() + 1;
    std::size_t point = below(points);
    std::size_t index = 0;
    while (point > program.blocks[index].ops.size()) {
      point -= program.blocks[index++].ops.size() + 1;
    }
    Block& block = program.blocks[index];
    static constexpr Fault kNativeFaults[] = {Fault::kThrow, Fault::kOutOfRange,
                                              Fault::kNestedBegin, Fault::kNestedBudget,
                                              Fault::kFaultRoutine};
    static constexpr Fault kTranslatedFaults[] = {
        Fault::kThrow,        Fault::kOutOfRange,  Fault::kRefusedSize,  Fault::kStrayReturn,
        Fault::kBranchBudget, Fault::kNestedBegin, Fault::kNestedBudget, Fault::kFaultRoutine};
    Op fault;
    fault.kind = OpKind::kFault;
    fault.fault = block.kind == BlockKind::kNative
                      ? kNativeFaults[below(std::size(kNativeFaults))]
                      : kTranslatedFaults[below(std::size(kTranslatedFaults))];
    fault.size = std::uint32_t{1} << below(4);
    fault.value = rng_();
    // A store of three bytes is refused in RAM only.
    fault.address =
        fault.fault == Fault::kRefusedSize ? ram_address(4) : refused_address(fault.size);
    // A stray return ends its block.
    if (fault.fault == Fault::kStrayReturn) {
      block.ops.push_back(fault);
    } else {
      block.ops.insert(block.ops.begin() + static_cast<std::ptrdiff_t>(point), fault);
    }
    switch (fault.fault) {
      case Fault::kThrow:
      case Fault::kFaultRoutine:
        return kInjectedMessage;
      case Fault::kOutOfRange:
        return kGuestRamOutOfRangeMessage;
      case Fault::kRefusedSize:
        return kUnsupportedStoreMessage;
      case Fault::kStrayReturn:
        return block.entered_by == CallPath::kDirect ? kIncorrectReturnMessage
                                                     : kIncompleteReturnMessage;
      case Fault::kBranchBudget:
        return "EE branch budget exhausted at 0x101010";
      case Fault::kNestedBegin:
        return kNestedTransactionMessage;
      case Fault::kNestedBudget:
        return kNestedBudgetMessage;
    }
    return "";
  }

 private:
  bool one_in(std::uint32_t n) { return below(n) == 0; }

  std::size_t add_block(Program& program, BlockKind kind, CallPath entered_by, int depth) {
    const std::size_t index = program.blocks.size();
    program.blocks.push_back({kind, entered_by, {}});
    const std::uint32_t count = 1 + below(10);
    for (std::uint32_t i = 0; i < count; ++i) {
      Op op = random_op(kind);
      if (op.kind == OpKind::kCall && depth < kMaxDepth) {
        op.path = call_path(kind);
        op.block = add_block(program, callee_kind(kind, op.path), op.path, depth + 1);
      } else if (op.kind == OpKind::kCall) {
        op.kind = OpKind::kCharge;
      }
      program.blocks[index].ops.push_back(op);
    }
    return index;
  }

  CallPath call_path(BlockKind kind) {
    switch (kind) {
      case BlockKind::kNative: {
        static constexpr CallPath kNativePaths[] = {CallPath::kNested, CallPath::kPlain,
                                                    CallPath::kRouter};
        return kNativePaths[below(std::size(kNativePaths))];
      }
      case BlockKind::kPlainRun:
        return CallPath::kDirect;
      default:
        return one_in(2) ? CallPath::kDirect : CallPath::kRouted;
    }
  }

  static BlockKind callee_kind(BlockKind caller, CallPath path) {
    switch (path) {
      case CallPath::kDirect:
        return caller;
      case CallPath::kPlain:
        return BlockKind::kPlainRun;
      default:
        return BlockKind::kNestedRun;
    }
  }

  Op random_op(BlockKind kind) {
    const bool translated = kind != BlockKind::kNative;
    static constexpr OpKind kNativeOps[] = {OpKind::kNativeStore, OpKind::kNativeWrite,
                                            OpKind::kCharge,      OpKind::kLoad,
                                            OpKind::kCall,        OpKind::kCall};
    static constexpr OpKind kTranslatedOps[] = {
        OpKind::kKitStore,    OpKind::kKitStore, OpKind::kGenericStore, OpKind::kNativeStore,
        OpKind::kNativeWrite, OpKind::kCharge,   OpKind::kLoad,         OpKind::kLoop,
        OpKind::kCall,        OpKind::kCall};
    Op op;
    op.kind = translated ? kTranslatedOps[below(std::size(kTranslatedOps))]
                         : kNativeOps[below(std::size(kNativeOps))];
    op.value = rng_();
    switch (op.kind) {
      case OpKind::kKitStore:
      case OpKind::kLoad:
        op.size = std::uint32_t{1} << below(4);
        if (!translated) op.size = 1 + below(8);
        op.address = translated && one_in(4) ? scratchpad_address(op.size) : ram_address(op.size);
        break;
      case OpKind::kGenericStore:
        op.size = std::uint32_t{1} << below(4);
        if (one_in(4)) {
          op.size = 1 + below(8);
          op.address = scratchpad_address(op.size);
        } else {
          op.address = ram_address(op.size);
        }
        break;
      case OpKind::kNativeStore:
        op.size = 1 + below(8);
        op.address = ram_address(op.size);
        break;
      case OpKind::kNativeWrite:
        op.size = one_in(3) ? below(3 * kGuestPageSize) : 1 + below(64);
        op.address = ram_address(op.size);
        break;
      case OpKind::kCharge:
        op.size = below(0x10000);
        op.address = ram_address(op.size);
        break;
      case OpKind::kLoop:
        op.size = 1 + below(8);
        break;
      default:
        break;
    }
    return op;
  }

  // An address in a pool page for an access of size bytes, often at the page's end so that the
  // access runs into the next page; the access stays inside the image and off the call stacks.
  std::uint32_t ram_address(std::uint32_t size) {
    const std::uint32_t page = kPoolPages[below(std::size(kPoolPages))];
    const std::uint32_t offset = one_in(3) ? kGuestPageSize - 1 - below(8) : below(kGuestPageSize);
    std::uint32_t address = page * kGuestPageSize + offset;
    if (address + std::uint64_t{size} > kGuestRamSize) address = kGuestRamSize - size;
    if (address < kNestedStacksEnd && address + size > kNestedStacksBase) {
      address = kNestedStacksEnd;
    }
    return address;
  }

  std::uint32_t scratchpad_address(std::uint32_t size) {
    return kScratchpadBase + below(kScratchpadStoreEnd - kScratchpadBase - size + 1);
  }

  // An address that a store of size bytes may not reach: past the image or its end, at the
  // scratchpad's edge, below the scratchpad, at the top of the address space.
  std::uint32_t refused_address(std::uint32_t size) {
    const std::uint32_t candidates[] = {
        kGuestRamSize - size + 1,  kGuestRamSize,       kGuestRamSize + below(0x100000),
        kScratchpadEnd - size + 1, kScratchpadBase - 1, 0xFFFFFFF0};
    if (size == 8 && one_in(3)) return kGuestRamSize - 4;
    return candidates[below(std::size(candidates))];
  }

  std::mt19937_64 rng_;
};

const char* owner_name(Owner owner) {
  switch (owner) {
    case Owner::kNativeStep:
      return "native step";
    case Owner::kRollbackGuard:
      return "rollback guard";
    case Owner::kPlainRun:
      return "plain run";
    case Owner::kNestedRun:
      return "nested run";
  }
  return "";
}

std::string describe(const Program& program) {
  static constexpr const char* kOps[] = {"kit store", "GuestStore", "native store",
                                         "write",     "charge",     "load",
                                         "loop",      "call",       "fault"};
  std::ostringstream text;
  text << "owner: " << owner_name(program.owner) << "\n";
  for (std::size_t i = 0; i < program.blocks.size(); ++i) {
    const Block& block = program.blocks[i];
    text << "block " << i << " (kind " << static_cast<int>(block.kind) << ", entered by "
         << static_cast<int>(block.entered_by) << "):";
    for (const Op& op : block.ops) {
      text << " [" << kOps[static_cast<int>(op.kind)] << std::hex << " 0x" << op.address << std::dec
           << " size " << op.size;
      if (op.kind == OpKind::kCall) {
        text << " block " << op.block << " path " << static_cast<int>(op.path);
      }
      if (op.kind == OpKind::kFault) text << " fault " << static_cast<int>(op.fault);
      text << "]";
    }
    text << "\n";
  }
  return text.str();
}

// ---- The property ---------------------------------------------------------------------------

class FaultedSequences {
 public:
  FaultedSequences() {
    machine_.table.add(kBlockRoutine, perform_block);
    machine_.table.add(kFaultRoutine, fault_routine);
    router_.handler = [](const GuestCallDispatcher& dispatcher, GuestRam& ram,
                         const RecordingRouter::Call& call) {
      return NestedGuestCall(dispatcher, ram, kBlockRoutine, call.a0, 0, 0, 0, call.services);
    };
    // Every pool page and its neighbours start with bytes that a rollback must bring back.
    std::mt19937_64 fill(kBaseSeed);
    for (const std::uint32_t page : kPoolPages) {
      for (std::uint32_t p = page == 0 ? 0 : page - 1; p <= page + 1 && p < kGuestPageCount; ++p) {
        for (std::uint32_t i = 0; i < kGuestPageSize; i += 8) {
          const std::uint64_t bytes = fill();
          std::memcpy(machine_.ram.bytes().data() + p * kGuestPageSize + i, &bytes, 8);
        }
      }
    }
    machine_.ram.set_manager_address(0x300100);
    machine_.ram.set_frame_counter(0x1234'5678'9ABC);
    // The pages a sequence can reach: a pool page, the pages its longest write runs into, the
    // page before it (for a rollback that lands one page off), and the call stacks.
    std::vector<bool> reachable(kGuestPageCount);
    const auto mark = [&](std::uint32_t first, std::uint32_t last) {
      for (std::uint32_t p = first; p <= last && p < kGuestPageCount; ++p) reachable[p] = true;
    };
    for (const std::uint32_t page : kPoolPages) mark(page == 0 ? 0 : page - 1, page + 4);
    mark(kNestedStacksBase / kGuestPageSize - 1, kNestedStacksEnd / kGuestPageSize + 4);
    for (std::uint32_t p = 0; p < kGuestPageCount; ++p) {
      if (reachable[p]) reachable_pages_.push_back(p);
    }
    const std::span<const std::uint8_t> image = std::as_const(machine_.ram).bytes();
    remembered_.assign(image.size(), 0);
    std::memcpy(remembered_.data(), image.data(), image.size());
  }

  // Compares the whole image with the remembered one.
  std::string whole_image_fault() const { return first_difference(0, kGuestRamSize); }

  // "" when the sequence of seed holds the property, else what went wrong.
  std::string run(std::uint64_t seed) {
    ProgramBuilder builder(seed);
    router_.calls.clear();
    // Now and then a sequence first commits a program of its own, so that later rollbacks run on
    // a journal and dirty bytes left by a commit.
    if (seed % 5 == 0) {
      const Program committed = builder.build();
      SequenceServices sequence = services_for(committed);
      try {
        const NativeAccessBudget budget(machine_.ram, kAmpleBudget);
        run_program(machine_.ram, sequence, true);
      } catch (const std::exception& error) {
        return std::string("committed program failed: ") + error.what() + "\n" +
               describe(committed);
      }
      if (std::string fault = idle_fault(); !fault.empty()) return "after a commit: " + fault;
      remember_image();
    }

    Program program = builder.build();
    SequenceServices sequence = services_for(program);
    // A dry run inside a transaction of the test's counts the program's checks; rolling it back
    // is the first half of the property.
    std::uint64_t checks = 0;
    try {
      GuestTransaction outer(machine_.ram);
      const NativeAccessBudget budget(machine_.ram, kAmpleBudget);
      run_program(machine_.ram, sequence, false);
      checks = kAmpleBudget - machine_.ram.budget_remaining();
    } catch (const std::exception& error) {
      return std::string("dry run failed: ") + error.what() + "\n" + describe(program);
    }
    if (std::string fault = changed_since_remembered(); !fault.empty()) {
      return "after the dry run's rollback: " + fault + "\n" + describe(program);
    }

    // The fault: a budget that runs out at a random check, or one injected at a random point.
    std::uint64_t budget = kAmpleBudget;
    std::string expected;
    if (checks != 0 && seed % 3 == 0) {
      budget = builder.below(checks);
      expected = kBudgetExhaustedMessage;
    } else {
      expected = builder.inject_fault(program);
    }
    std::string raised;
    try {
      const NativeAccessBudget open(machine_.ram, budget);
      run_program(machine_.ram, sequence, true);
    } catch (const std::exception& error) {
      raised = error.what();
    }
    const std::string context = "expected \"" + expected + "\", budget " + std::to_string(budget) +
                                " of " + std::to_string(checks) + " checks\n" + describe(program);
    if (raised.rfind(expected, 0) != 0) return "raised \"" + raised + "\"; " + context;
    if (expected == kBudgetExhaustedMessage && machine_.ram.budget_remaining() != 0) {
      return "budget left after its exhaustion; " + context;
    }
    if (std::string fault = changed_since_remembered(); !fault.empty()) {
      return fault + "; " + context;
    }
    return "";
  }

 private:
  SequenceServices services_for(const Program& program) {
    SequenceServices sequence;
    sequence.program = &program;
    sequence.dispatcher = &dispatcher_;
    sequence.router = &router_;
    return sequence;
  }

  // Takes the reachable pages of the image as what later rollbacks must restore.
  void remember_image() {
    const std::uint8_t* const image = std::as_const(machine_.ram).bytes().data();
    for (const std::uint32_t page : reachable_pages_) {
      const std::size_t offset = std::size_t{page} * kGuestPageSize;
      std::memcpy(remembered_.data() + offset, image + offset, kGuestPageSize);
    }
  }

  std::string idle_fault() const {
    const GuestRam& ram = machine_.ram;
    if (ram.in_transaction() || !ram.journal().empty()) return "transaction left open";
    if (ram.budget_active()) return "budget left open";
    for (std::uint64_t page = 0; page < kGuestPageCount; ++page) {
      if (ram.page_dirty(page)) return "page " + std::to_string(page) + " left dirty";
    }
    if (nesting_level() != 0) return "nesting level left at " + std::to_string(nesting_level());
    if (ram.manager_address() != 0x300100 || ram.frame_counter() != 0x1234'5678'9ABC) {
      return "manager address or frame counter changed";
    }
    return "";
  }

  std::string changed_since_remembered() const {
    if (std::string fault = idle_fault(); !fault.empty()) return fault;
    for (const std::uint32_t page : reachable_pages_) {
      std::string fault = first_difference(page * kGuestPageSize, kGuestPageSize);
      if (!fault.empty()) return fault;
    }
    return "";
  }

  std::string first_difference(std::uint32_t address, std::uint32_t length) const {
    const std::uint8_t* const image = std::as_const(machine_.ram).bytes().data();
    if (std::memcmp(image + address, remembered_.data() + address, length) == 0) return "";
    std::size_t at = address;
    while (image[at] == remembered_[at]) ++at;
    std::ostringstream text;
    text << "image differs first at 0x" << std::hex << at;
    return text.str();
  }

  GuestMachine machine_;
  RecordingRouter router_;
  GuestCallDispatcher dispatcher_{machine_.table, DispatcherParts{&router_}};
  std::vector<std::uint32_t> reachable_pages_;
  std::vector<std::uint8_t> remembered_;
};

TEST(GuestTransactionFaults, RollbackAfterAnyFaultRestoresTheImage) {
  FaultedSequences property;
  for (int i = 0; i < kSequences; ++i) {
    const std::uint64_t seed = kBaseSeed + static_cast<std::uint64_t>(i);
    std::string failure = property.run(seed);
    if (failure.empty() && ((i + 1) % kFullCompareInterval == 0 || i + 1 == kSequences)) {
      failure = property.whole_image_fault();
    }
    if (!failure.empty()) {
      ADD_FAILURE() << "sequence seed 0x" << std::hex << seed << ": " << failure;
      return;
    }
  }
}

}  // namespace
}  // namespace hq7
