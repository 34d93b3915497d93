// The game's save record builder and its checksums: the builder has the eight section writers
// fill the pending save buffer and switches to the other buffer; the writer-side checksum sums a
// record in batches with a yield of the card thread after each; the reader-side checksum sums it
// in one pass; and the checkpoint request goes to the checkpoint routine only when an option
// query allows it.

#include <array>
#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "translated/save/save_module.h"
#include "translated/save/save_request_copy.h"

namespace hq7 {

namespace {

constexpr int kS1 = 17;
constexpr int kS2 = 18;
constexpr int kS3 = 19;

struct Routine {
  static constexpr std::uint32_t kCheckpointRequest = 0x1050B8;
  static constexpr std::uint32_t kBuild = 0x1050E0;
  static constexpr std::uint32_t kChecksum = 0x105410;
  static constexpr std::uint32_t kStoreChecksum = 0x105458;
};

// Routines of other modules these call.
struct Callee {
  // Worker A's busy query: non-zero while it has not finished its request.
  static constexpr std::uint32_t kWorkerBusy = 0x104B90;
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
  static constexpr std::uint32_t kCheckpoint = 0x104E10;
  static constexpr std::uint32_t kYield = 0x14F0F0;
};

// The option numbers the checksum and the checkpoint request ask about.
constexpr std::uint32_t kChecksumOption = 25;
constexpr std::uint32_t kCheckpointOption = 30;

// ---- the checkpoint request ----------------------------------------------------------------

struct CheckpointRequest {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kOptionSite = 0x1050C4;
  static constexpr std::uint32_t kCheckpointJumpSite = 0x1050D4;
};

// v0 = the option query's answer; when it is non-zero the checkpoint routine goes on in its place.
std::uint64_t guest_1050B8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CheckpointRequest;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kOptionSite + 8:
      goto after_option;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.set_w(kA0, kCheckpointOption);
  if (!g.call(Callee::kOptionQuery, F::kOptionSite)) return 0;
after_option:
  F::kFrame.close(g);
  if (ctx.w(kV0) == 0) return g.ret();
  return g.tail_jump(Callee::kCheckpoint, F::kCheckpointJumpSite);
}

// ---- the builder ---------------------------------------------------------------------------

// A section's writer and the site of its call; the builder writes them in this order.
struct SectionWrite {
  std::uint32_t section;
  std::uint32_t writer;
  std::uint32_t site;
};
constexpr std::array<SectionWrite, SaveHeader::kSectionCount> kSectionWrites = {{
    {1, 0x10BD50, 0x105174},
    {2, 0x101080, 0x1051B0},
    {3, 0x19CE48, 0x1051EC},
    {4, 0x1ABFA0, 0x105228},
    {5, 0x1ADAB0, 0x105264},
    {6, 0x1AF4B0, 0x1052A0},
    {7, 0x106690, 0x1052E4},
    {0, 0x106338, 0x105320},
}};
// Before section 7 the live header's new-game word is cleared.
constexpr std::uint32_t kSignatureSection = 7;

struct Build {
  // The copy of the pending save request at sp+0.
  static constexpr GuestFrame kFrame{64, {{kRa, 48}}};
  static constexpr std::uint32_t kRequestCopy = 0;
  static constexpr std::uint32_t kWorkerBusySite = 0x1050EC;
};

// The base of the save buffer that the copy of the pending request on the frame names.
std::uint32_t pending_buffer(GuestCode& g) {
  return request_buffer(g, g.sp() + Build::kRequestCopy);
}

// The call of the writer of the step-th section to write, with a0 its place in the buffer and a1
// its extra data's, or 0 when it has none.
bool call_section_writer(GuestCode& g, std::uint32_t step) {
  GuestContext& ctx = g.context();
  const SectionWrite& write = kSectionWrites[step];
  const std::uint32_t base = pending_buffer(g);
  ctx.set_w(kA1, section_save_area(g, base, write.section));
  ctx.set_w(kA0, base + SaveRecord::kSectionOffsets[write.section]);
  if (write.section == kSignatureSection) g.store32(SaveHeader::kLive + SaveHeader::kNewGame, 0);
  return g.call(write.writer, write.site);
}

std::uint64_t leave_build(GuestCode& g, std::uint32_t result) {
  g.context().set_w(kV0, result);
  Build::kFrame.close(g);
  return g.ret();
}

// The last posted request names the buffer just written (state 0, the builder's code), the
// pending request is cleared and the next save uses the other buffer.
void post_built_save(GuestCode& g) {
  constexpr std::uint32_t kPending = SaveRequest::kPendingSystemRecord;
  constexpr std::uint32_t kLast = SaveRequest::kLastPosted;
  copy_save_request(g, kLast, kPending);
  g.store32(kLast + SaveRequest::kState, 0);
  const auto index = static_cast<std::int32_t>(g.load32(kPending + SaveRequest::kBuffer));
  g.store32(kPending + SaveRequest::kState, 0);
  g.store32(kLast + SaveRequest::kCode, SaveRequest::kBuiltSaveCode);
  g.store32(kPending + SaveRequest::kCode, 0);
  g.store32(kPending + SaveRequest::kBuffer, static_cast<std::uint32_t>((index + 1) % 2));
}

// v0 = 1 when the sections were written into the pending buffer (or saves are suppressed), 0
// while worker A is busy, while a save waits that was not built here, or when a writer failed.
std::uint64_t guest_1050E0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case Build::kWorkerBusySite + 8:
      goto after_worker_busy;
    case kSectionWrites[0].site + 8:
      goto after_section_1;
    case kSectionWrites[1].site + 8:
      goto after_section_2;
    case kSectionWrites[2].site + 8:
      goto after_section_3;
    case kSectionWrites[3].site + 8:
      goto after_section_4;
    case kSectionWrites[4].site + 8:
      goto after_section_5;
    case kSectionWrites[5].site + 8:
      goto after_section_6;
    case kSectionWrites[6].site + 8:
      goto after_section_7;
    case kSectionWrites[7].site + 8:
      goto after_section_0;
    default:
      break;
  }
  Build::kFrame.open(g);
  if (!g.call(Callee::kWorkerBusy, Build::kWorkerBusySite)) return 0;
after_worker_busy:
  if (ctx.w(kV0) != 0) return leave_build(g, 0);
  if (g.load32(SaveModuleWords::kSaveSuppressed) != 0) return leave_build(g, 1);
  if (g.load32(SaveRequest::kPendingSystemRecord + SaveRequest::kCode) >= 2) {
    return leave_build(g, 0);
  }
  copy_save_request(g, g.sp() + Build::kRequestCopy, SaveRequest::kPendingSystemRecord);

  if (!call_section_writer(g, 0)) return 0;
after_section_1:
  if (ctx.w(kV0) == 0) return leave_build(g, 0);
  if (!call_section_writer(g, 1)) return 0;
after_section_2:
  if (ctx.w(kV0) == 0) return leave_build(g, 0);
  if (!call_section_writer(g, 2)) return 0;
after_section_3:
  if (ctx.w(kV0) == 0) return leave_build(g, 0);
  if (!call_section_writer(g, 3)) return 0;
after_section_4:
  if (ctx.w(kV0) == 0) return leave_build(g, 0);
  if (!call_section_writer(g, 4)) return 0;
after_section_5:
  if (ctx.w(kV0) == 0) return leave_build(g, 0);
  if (!call_section_writer(g, 5)) return 0;
after_section_6:
  if (ctx.w(kV0) == 0) return leave_build(g, 0);
  if (!call_section_writer(g, 6)) return 0;
after_section_7:
  if (ctx.w(kV0) == 0) return leave_build(g, 0);
  if (!call_section_writer(g, 7)) return 0;
after_section_0:
  if (ctx.w(kV0) == 0) return leave_build(g, 0);

  post_built_save(g);
  return leave_build(g, 1);
}

// ---- the checksums -------------------------------------------------------------------------

// The words a record's checksum covers, by its size word; false for a size below the header or
// beyond the save buffer, which no record of the game has: such a record fails its checksum.
bool checksummed_words(GuestCode& g, std::uint32_t record, std::uint32_t& words) {
  const std::uint32_t size = g.load32(record + SaveHeader::kRecordSize);
  if (size < SaveRecord::kChecksummed || size > SaveRecord::kBufferSize) return false;
  words = (size - SaveRecord::kChecksummed) >> 2;
  return true;
}

// A checksum that no record's stored checksum equals.
std::uint32_t failing_checksum(GuestCode& g, std::uint32_t record) {
  return g.load32(record + SaveHeader::kChecksum) + 1;
}

// The wrapping sum of count words from address.
std::uint32_t sum_words(GuestCode& g, std::uint32_t address, std::uint32_t count,
                        std::uint32_t loop_head) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i != 0) g.loop(loop_head);
    sum += g.load32(address + 4 * i);
  }
  return sum;
}

constexpr std::uint32_t kChecksumLoop = 0x105428;

// a0 record: v0 = the sum of the record's words after its header, sign-extended.
std::uint64_t guest_105410(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t record = ctx.w(kA0);
  std::uint32_t words = 0;
  const std::uint32_t sum =
      checksummed_words(g, record, words)
          ? sum_words(g, record + SaveRecord::kChecksummed, words, kChecksumLoop)
          : failing_checksum(g, record);
  ctx.r(kV0) =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(sum)));
  return g.ret();
}

struct StoreChecksum {
  // s0 the sum, s1 the cursor, s2 the words left, s3 the record.
  static constexpr GuestFrame kFrame{48, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kS3, 24}, {kRa, 32}}};
  static constexpr std::uint32_t kOptionSite = 0x105474;
  static constexpr std::uint32_t kBatchLoop = 0x1054A0;
  static constexpr std::uint32_t kWordLoop = 0x1054A8;
  static constexpr std::uint32_t kBatchYieldSite = 0x1054C4;
  static constexpr std::uint32_t kLastYieldSite = 0x105500;
  static constexpr std::uint32_t kBatchWords = 2048;
};

// s0 += the s2 (at most a batch) words at s1; s1 moves past them.
void add_to_checksum(GuestCode& g, std::uint32_t count) {
  GuestContext& ctx = g.context();
  ctx.set_w(kS0, ctx.w(kS0) + sum_words(g, ctx.w(kS1), count, StoreChecksum::kWordLoop));
  ctx.set_w(kS1, ctx.w(kS1) + 4 * count);
}

// a0 record: its checksum word := the sum of its words after the header, added a batch of words
// per run of the card thread with a yield after each; v0 = 1.
std::uint64_t guest_105458(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = StoreChecksum;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kOptionSite + 8:
      goto after_option;
    case F::kBatchYieldSite + 8:
      goto after_batch_yield;
    case F::kLastYieldSite + 8:
      goto after_last_yield;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS3) = ctx.r(kA0);
  ctx.set_w(kA0, kChecksumOption);
  if (!g.call(Callee::kOptionQuery, F::kOptionSite)) return 0;
after_option:
  if (ctx.w(kV0) != 0) {
    g.store32(ctx.w(kS3) + SaveHeader::kChecksum, 0);
    ctx.set_w(kV0, 0);
    F::kFrame.close(g);
    return g.ret();
  }
  {
    std::uint32_t words = 0;
    if (!checksummed_words(g, ctx.w(kS3), words)) {
      ctx.set_w(kS0, failing_checksum(g, ctx.w(kS3)));
      goto last_yield;
    }
    ctx.set_w(kS0, 0);
    ctx.set_w(kS1, ctx.w(kS3) + SaveRecord::kChecksummed);
    ctx.set_w(kS2, words);
  }
  if (ctx.w(kS2) <= F::kBatchWords) {
    add_to_checksum(g, ctx.w(kS2));
    goto last_yield;
  }
  for (;;) {
    add_to_checksum(g, F::kBatchWords);
    ctx.set_w(kS2, ctx.w(kS2) - F::kBatchWords);
    if (!g.call(Callee::kYield, F::kBatchYieldSite)) return 0;
  after_batch_yield:
    if (ctx.w(kS2) <= F::kBatchWords) break;
    g.loop(F::kBatchLoop);
  }
  add_to_checksum(g, ctx.w(kS2));
last_yield:
  if (!g.call(Callee::kYield, F::kLastYieldSite)) return 0;
after_last_yield:
  g.store32(ctx.w(kS3) + SaveHeader::kChecksum, ctx.w(kS0));
  ctx.set_w(kV0, 1);
  F::kFrame.close(g);
  return g.ret();
}

constexpr std::array<std::uint32_t, 2> kStoreChecksumResumePoints = {
    StoreChecksum::kBatchYieldSite + 8, StoreChecksum::kLastYieldSite + 8};
static_assert(kStoreChecksumResumePoints[0] == 0x1054CC &&
              kStoreChecksumResumePoints[1] == 0x105508);

}  // namespace

void register_save_record_builder(TranslatedFunctionTable& table,
                                  CardThreadResumePoints& resume_points) {
  table.add(Routine::kCheckpointRequest, guest_1050B8);
  table.add(Routine::kBuild, guest_1050E0);
  table.add(Routine::kChecksum, guest_105410);
  table.add(Routine::kStoreChecksum, guest_105458);
  resume_points.add(Routine::kStoreChecksum, kStoreChecksumResumePoints);
}

}  // namespace hq7
