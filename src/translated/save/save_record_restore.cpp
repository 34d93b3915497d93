// The check and the restore of a save that worker A has read from the card into a save buffer:
// the quick check (the record's section layout is the running game's, and its signature section
// and that section's save area begin with the save signature), and the restore (the record's size
// and checksum, then the section readers in the order 0, 7, 1 to 6, a new game's record stopping
// after 0 and 7).

#include <array>
#include <cstdint>

#include "guest/translation_kit.h"
#include "persist/card_threads.h"
#include "persist/save_module_words.h"
#include "translated/save/save_module.h"
#include "translated/save/save_request_copy.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kCheck = 0x1059D8;
  static constexpr std::uint32_t kRestore = 0x105AA8;
};

struct Callee {
  static constexpr std::uint32_t kSameLayout = 0x106618;
  static constexpr std::uint32_t kSignatures = 0x106710;
  static constexpr std::uint32_t kOptionQuery = 0x175F78;
  static constexpr std::uint32_t kChecksum = 0x105410;
};

using S = CheckpointSections;

// The option that, were it ever set, would let a record skip its checksum.
constexpr std::uint32_t kChecksumOption = 25;

// The base of the save buffer that the request's copy at sp+copy names.
std::uint32_t copied_buffer(GuestCode& g, std::uint32_t copy) {
  return request_buffer(g, g.sp() + copy);
}

struct Check {
  static constexpr GuestFrame kFrame{64, {{kRa, 48}}};
  static constexpr std::uint32_t kCopy = 0;
  static constexpr std::uint32_t kLayoutSite = 0x105A40;
  static constexpr std::uint32_t kSignaturesSite = 0x105A7C;
};

// a0 request: v0 = 1 when the record in the request's buffer has the running game's section
// layout and carries the save signature twice; the signatures are not looked at when the layout
// differs.
std::uint64_t guest_1059D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Check;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kLayoutSite + 8:
      goto after_layout;
    case F::kSignaturesSite + 8:
      goto after_signatures;
    default:
      break;
  }
  F::kFrame.open(g);
  copy_save_request(g, g.sp() + F::kCopy, ctx.w(kA0));
  {
    const std::uint32_t base = copied_buffer(g, F::kCopy);
    ctx.set_w(kA0, base);
    ctx.set_w(kA1, section_save_area(g, base, S::kHeader));
  }
  if (!g.call(Callee::kSameLayout, F::kLayoutSite)) return 0;
after_layout:
  if (ctx.w(kV0) == 0) {
    F::kFrame.close(g);
    return g.ret();
  }
  {
    const std::uint32_t base = copied_buffer(g, F::kCopy);
    ctx.set_w(kA0, base + SaveRecord::kSectionOffsets[S::kSignature]);
    ctx.set_w(kA1, section_save_area(g, base, S::kSignature));
  }
  if (!g.call(Callee::kSignatures, F::kSignaturesSite)) return 0;
after_signatures:
  ctx.set_w(kV0, ctx.w(kV0) != 0 ? 1 : 0);
  F::kFrame.close(g);
  return g.ret();
}

// A section reader and the site of its call, in the order the restore reads them.
struct SectionRead {
  std::uint32_t section;
  std::uint32_t reader;
  std::uint32_t site;
};
constexpr std::array<SectionRead, SaveHeader::kSectionCount> kSectionReads = {{
    {0, 0x106558, 0x105B80},
    {7, 0x1066F8, 0x105BBC},
    {1, 0x10BD88, 0x105C04},
    {2, 0x101108, 0x105C40},
    {3, 0x19CEB8, 0x105C7C},
    {4, 0x1AC010, 0x105CB8},
    {5, 0x1ADB00, 0x105CF4},
    {6, 0x1AF500, 0x105D30},
}};
// A new game's record holds the first two of them only.
constexpr std::uint32_t kNewGameSections = 2;

struct Restore {
  static constexpr GuestFrame kFrame{224, {{kS0, 192}, {kS1, 200}, {kS2, 208}, {kRa, 216}}};
  static constexpr std::uint32_t kCopy = 0;
  static constexpr std::uint32_t kOptionSite = 0x105AE0;
  static constexpr std::uint32_t kChecksumSite = 0x105B44;
};

std::uint64_t leave_restore(GuestCode& g, std::uint32_t result) {
  g.context().set_w(kV0, result);
  Restore::kFrame.close(g);
  return g.ret();
}

// The call of the step-th section reader with a0 the section's place in the record and a1 its
// save area as the live header places it (0 when it has none).
bool call_section_reader(GuestCode& g, std::uint32_t step) {
  GuestContext& ctx = g.context();
  const SectionRead& read = kSectionReads[step];
  const std::uint32_t base = copied_buffer(g, Restore::kCopy);
  ctx.set_w(kA1, section_save_area(g, base, read.section));
  ctx.set_w(kA0, base + SaveRecord::kSectionOffsets[read.section]);
  return g.call(read.reader, read.site);
}

// a0 request: the record in the request's buffer applied to the running game. v0 = 1 when every
// section it holds was read; 0 for a record whose size is not the running game's or whose checksum
// differs (nothing applied), or when a reader refused (the sections read before stay applied).
// s0 holds the record's stored checksum.
std::uint64_t guest_105AA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Restore;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kOptionSite + 8:
      goto after_option;
    case F::kChecksumSite + 8:
      goto after_checksum;
    case kSectionReads[0].site + 8:
      goto after_section_0;
    case kSectionReads[1].site + 8:
      goto after_section_7;
    case kSectionReads[2].site + 8:
      goto after_section_1;
    case kSectionReads[3].site + 8:
      goto after_section_2;
    case kSectionReads[4].site + 8:
      goto after_section_3;
    case kSectionReads[5].site + 8:
      goto after_section_4;
    case kSectionReads[6].site + 8:
      goto after_section_5;
    case kSectionReads[7].site + 8:
      goto after_section_6;
    default:
      break;
  }
  F::kFrame.open(g);
  copy_save_request(g, g.sp() + F::kCopy, ctx.w(kA0));
  ctx.set_w(kA0, kChecksumOption);
  if (!g.call(Callee::kOptionQuery, F::kOptionSite)) return 0;
after_option:
  if (ctx.w(kV0) != 0) goto read_sections;
  {
    // A record whose size word is not the running game's would make its own size the live one
    // (section 0 copies it) and cut every later save of the game to it; it is refused as a
    // checksum mismatch before its sum runs over a length it chose.
    const std::uint32_t base = copied_buffer(g, F::kCopy);
    if (g.load32(base + SaveHeader::kRecordSize) !=
        g.load32(SaveHeader::kLive + SaveHeader::kRecordSize)) {
      return leave_restore(g, 0);
    }
    ctx.set_w(kS0, g.load32(base + SaveHeader::kChecksum));
    ctx.set_w(kA0, base);
  }
  if (!g.call(Callee::kChecksum, F::kChecksumSite)) return 0;
after_checksum:
  if (ctx.w(kV0) != ctx.w(kS0)) return leave_restore(g, 0);

read_sections:
  if (!call_section_reader(g, 0)) return 0;
after_section_0:
  if (ctx.w(kV0) == 0) return leave_restore(g, 0);
  if (!call_section_reader(g, 1)) return 0;
after_section_7:
  if (ctx.w(kV0) == 0) return leave_restore(g, 0);
  // The live header is the record's own now: a new game's record holds no further section.
  if (g.load32(SaveHeader::kLive + SaveHeader::kNewGame) != 0) return leave_restore(g, 1);
  if (!call_section_reader(g, kNewGameSections)) return 0;
after_section_1:
  if (ctx.w(kV0) == 0) return leave_restore(g, 0);
  if (!call_section_reader(g, 3)) return 0;
after_section_2:
  if (ctx.w(kV0) == 0) return leave_restore(g, 0);
  if (!call_section_reader(g, 4)) return 0;
after_section_3:
  if (ctx.w(kV0) == 0) return leave_restore(g, 0);
  if (!call_section_reader(g, 5)) return 0;
after_section_4:
  if (ctx.w(kV0) == 0) return leave_restore(g, 0);
  if (!call_section_reader(g, 6)) return 0;
after_section_5:
  if (ctx.w(kV0) == 0) return leave_restore(g, 0);
  if (!call_section_reader(g, 7)) return 0;
after_section_6:
  return leave_restore(g, ctx.w(kV0) != 0 ? 1 : 0);
}

constexpr std::array<std::uint32_t, 2> kCheckPoints = {Check::kLayoutSite + 8,
                                                       Check::kSignaturesSite + 8};

constexpr std::array<std::uint32_t, 10> restore_points() {
  std::array<std::uint32_t, 10> points = {Restore::kOptionSite + 8, Restore::kChecksumSite + 8};
  for (std::size_t i = 0; i < kSectionReads.size(); ++i) points[2 + i] = kSectionReads[i].site + 8;
  return points;
}

}  // namespace

void register_save_record_restore(TranslatedFunctionTable& table,
                                  CardThreadResumePoints& resume_points) {
  table.add(Routine::kCheck, guest_1059D8);
  table.add(Routine::kRestore, guest_105AA8);
  resume_points.add(Routine::kCheck, kCheckPoints);
  resume_points.add(Routine::kRestore, restore_points());
}

}  // namespace hq7
