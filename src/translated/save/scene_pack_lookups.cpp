// The game's lookups over the scene-pack index: a name's checksum picks one bucket of each
// ScenePack block, the bucket's scene records are compared by name, and a found record gives the
// addresses of its cue list and scene data, or a cue's position in the scene's cue list. The
// fields of buckets, records and cue lists are read bytewise through the game's two unaligned
// readers, so they need no alignment; the index and bucket words are aligned words.

#include <cstdint>

#include "guest/translation_kit.h"
#include "guest/translation_words.h"
#include "script/scene_pack.h"
#include "script/scene_registry.h"
#include "translated/save/save_module.h"

namespace hq7 {

namespace {

constexpr int kS1 = 17;
constexpr int kS2 = 18;
constexpr int kS3 = 19;
constexpr int kS4 = 20;
constexpr int kS5 = 21;
constexpr int kS6 = 22;
constexpr int kS7 = 23;
constexpr int kT7 = 15;

struct Routine {
  static constexpr std::uint32_t kTableElement = 0x101A58;
  static constexpr std::uint32_t kRead16 = 0x101AA8;
  static constexpr std::uint32_t kChecksum = 0x101B10;
  static constexpr std::uint32_t kSceneByName = 0x101B58;
  static constexpr std::uint32_t kSceneByPrefix = 0x101DC0;
  static constexpr std::uint32_t kCuePosition = 0x101F38;
};

// Routines of other modules the lookups call.
struct Callee {
  // The unaligned 32-bit read that lies between this module's routines.
  static constexpr std::uint32_t kRead32 = 0x101A70;
  static constexpr std::uint32_t kStrcmp = 0x1FDA0C;
  static constexpr std::uint32_t kStrlen = 0x1FDC64;
};

// The game's diagnostic pair: where (file text and line) and what (a text and a value).
struct Diagnostic {
  static constexpr std::uint32_t kWhere = 0x16FA50;
  static constexpr std::uint32_t kValue = 0x16FAB0;
  static constexpr std::uint32_t kFileText = 0x228010;
  static constexpr std::uint32_t kSceneMissingText = 0x228028;
  static constexpr std::uint32_t kPastCapacityText = 0x228048;
  static constexpr std::uint32_t kCueMissingText = 0x228070;
  static constexpr std::uint32_t kSceneMissingLine = 700;
  static constexpr std::uint32_t kPastCapacityLine = 720;
  static constexpr std::uint32_t kCueMissingLine = 726;
};

// The word of an object that holds the address of its pointer table (the index's reverse table).
constexpr std::uint32_t kPointerTableWord = SceneRegistry::kReverseTable;
constexpr std::uint8_t kNameSeparator = kCueNameSeparator;

std::uint64_t sign_extended(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

std::int32_t signed_word(const GuestContext& ctx, int reg) {
  return static_cast<std::int32_t>(ctx.w(reg));
}

// ---- leaves --------------------------------------------------------------------------------

// a0 object, a1 index: v0 = element a1 of the object's pointer table + 4; t7 is left holding the
// table's address and a1 the element's.
std::uint64_t guest_101A58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kT7, g.load32(ctx.w(kA0) + kPointerTableWord));
  ctx.set_w(kA1, ctx.w(kT7) + 4 * ctx.w(kA1));
  ctx.r(kV0) = sign_extended(static_cast<std::int32_t>(g.load32(ctx.w(kA1)) + 4));
  return g.ret();
}

// a0 address: v0 = the signed 16-bit little-endian value of its two bytes.
std::uint64_t guest_101AA8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  const std::uint32_t high = g.load8(ctx.w(kA0) + 1);
  const std::uint32_t low = g.load8(ctx.w(kA0));
  ctx.r(kV0) = sign_extended(static_cast<std::int16_t>((high << 8) | low));
  return g.ret();
}

constexpr std::uint32_t kChecksumLoop = 0x101B18;

// a0 string: v0 = its 8-bit name checksum. Each byte c adds c << (c mod 8); the sum's second
// byte and first byte are added and taken modulo 256.
std::uint64_t guest_101B10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  std::uint32_t sum = 0;
  for (std::uint32_t at = ctx.w(kA0);; ++at) {
    const std::uint32_t c = g.load8(at);
    if (c == 0) break;
    sum += c << (c & 7);
    g.loop(kChecksumLoop);
  }
  ctx.set_w(kV0, ((sum >> 8) + (sum & 0xFF)) & 0xFF);
  return g.ret();
}

// ---- the search of the scene lookups ------------------------------------------------------

// The frame of the lookups that save s0 to s7, fp and ra above one word at sp+0.
constexpr const GuestFrame& kLookupFrame = translation_words::kEightSavedWithFpFrame;

// Where one lookup's search lies: its loop heads, the sites of its calls and the register that
// keeps a record's size across the name comparison.
struct IndexSearch {
  std::uint32_t block_loop;
  std::uint32_t count_site;
  std::uint32_t record_loop;
  std::uint32_t size_site;
  std::uint32_t compare_site;
  int size_register;

  constexpr bool resumes_at(std::uint32_t pc) const {
    return pc == count_site + 8 || pc == size_site + 8 || pc == compare_site + 8;
  }
};

enum class SearchEnd { kFound, kNotFound, kSuspended };

// The scene list of block i of the index for the checksum in s3, or 0 when the block has none.
std::uint32_t bucket_of_block(GuestCode& g, std::uint32_t index, std::uint32_t i) {
  const std::uint32_t block = g.load32(index + SceneRegistry::block_word(i));
  return g.load32(block + ScenePackBlock::bucket_word(g.context().w(kS3)));
}

bool blocks_remain(GuestCode& g, std::uint32_t index, std::uint32_t i) {
  return static_cast<std::int32_t>(i) <
         static_cast<std::int32_t>(g.load32(index + SceneRegistry::kBlockCount));
}

// The blocks of the index in s0 from block s4, and in each the records of its bucket for the
// checksum in s3, until a record's name equals the string at s2: s5 is left at that record. s6
// counts the records walked and s7 holds the bucket's count. Resumes at the return addresses of
// its calls; at any other pc it starts.
SearchEnd search_index(GuestCode& g, const IndexSearch& search) {
  GuestContext& ctx = g.context();
  const int size = search.size_register;
  if (ctx.pc == search.count_site + 8) goto after_count;
  if (ctx.pc == search.size_site + 8) goto after_size;
  if (ctx.pc == search.compare_site + 8) goto after_compare;
  for (;;) {
    if (!blocks_remain(g, ctx.w(kS0), ctx.w(kS4))) return SearchEnd::kNotFound;
    ctx.set_w(kS5, bucket_of_block(g, ctx.w(kS0), ctx.w(kS4)));
    if (ctx.w(kS5) == 0) goto next_block;
    ctx.r(kA0) = ctx.r(kS5);
    if (!g.call(Routine::kRead16, search.count_site)) return SearchEnd::kSuspended;
  after_count:
    ctx.r(kS7) = ctx.r(kV0);
    if (signed_word(ctx, kS7) <= 0) goto next_block;
    ctx.set_w(kS5, ctx.w(kS5) + SceneList::kRecords);
    ctx.r(kS6) = 0;
    for (;;) {
      ctx.r(kA0) = ctx.r(kS5);
      if (!g.call(Routine::kRead16, search.size_site)) return SearchEnd::kSuspended;
    after_size:
      ctx.r(size) = ctx.r(kV0);
      ctx.set_w(kA0, ctx.w(kS5) + SceneRecord::kName);
      ctx.r(kA1) = ctx.r(kS2);
      if (!g.call(Callee::kStrcmp, search.compare_site)) return SearchEnd::kSuspended;
    after_compare:
      if (ctx.w(kV0) == 0) return SearchEnd::kFound;
      ctx.set_w(kS5, ctx.w(kS5) + ctx.w(size) + 2);
      ctx.set_w(kS6, ctx.w(kS6) + 1);
      if (signed_word(ctx, kS6) >= signed_word(ctx, kS7)) break;
      g.loop(search.record_loop);
    }
  next_block:
    ctx.set_w(kS4, ctx.w(kS4) + 1);
    g.loop(search.block_loop);
  }
}

// ---- scene by name -------------------------------------------------------------------------

struct SceneByName {
  // a2 at sp+0; s0 index, s1 and a2 the output addresses, s2 the name, s3 the checksum, s4 to s7
  // the search, fp the record's size and then its cue-list address.
  static constexpr std::uint32_t kDataOutput = 0;
  static constexpr std::uint32_t kChecksumSite = 0x101B98;
  static constexpr IndexSearch kSearch{0x101BA4, 0x101BC8, 0x101BD4, 0x101BDC, 0x101BF8, kFp};
  static constexpr std::uint32_t kCueListSite = 0x101C0C;
  static constexpr std::uint32_t kDataSite = 0x101C1C;
};

// a0 index, a1 and a2 where the cue-list and scene-data addresses go (0: not wanted), a3 scene
// name: v0 = 1 with both addresses stored when a scene of that name is found, else 0 with 0
// stored.
std::uint64_t guest_101B58(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SceneByName;
  GuestCode g(token, ctx, memory);
  if (F::kSearch.resumes_at(ctx.pc)) goto search;
  switch (ctx.pc) {
    case F::kChecksumSite + 8:
      goto after_checksum;
    case F::kCueListSite + 8:
      goto after_cue_list;
    case F::kDataSite + 8:
      goto after_data;
    default:
      break;
  }
  kLookupFrame.open(g);
  g.store32(g.sp() + F::kDataOutput, ctx.w(kA2));
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA3);
  ctx.r(kA0) = ctx.r(kA3);
  if (!g.call(Routine::kChecksum, F::kChecksumSite)) return 0;
after_checksum:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kS4) = 0;
search:
  switch (search_index(g, F::kSearch)) {
    case SearchEnd::kSuspended:
      return 0;
    case SearchEnd::kNotFound:
      goto not_found;
    case SearchEnd::kFound:
      break;
  }

  ctx.set_w(kA0, ctx.w(kS5) + SceneRecord::kCueList);
  if (!g.call(Callee::kRead32, F::kCueListSite)) return 0;
after_cue_list:
  ctx.r(kFp) = ctx.r(kV0);
  ctx.set_w(kA0, ctx.w(kS5) + SceneRecord::kSceneData);
  if (!g.call(Callee::kRead32, F::kDataSite)) return 0;
after_data:
  if (ctx.w(kS1) != 0) g.store32(ctx.w(kS1), ctx.w(kFp));
  ctx.set_w(kA2, g.load32(g.sp() + F::kDataOutput));
  if (ctx.w(kA2) != 0) g.store32(ctx.w(kA2), ctx.w(kV0));
  ctx.set_w(kV0, 1);
  kLookupFrame.close(g);
  return g.ret();

not_found:
  if (ctx.w(kS1) != 0) g.store32(ctx.w(kS1), 0);
  ctx.set_w(kA2, g.load32(g.sp() + F::kDataOutput));
  if (ctx.w(kA2) != 0) g.store32(ctx.w(kA2), 0);
  ctx.set_w(kV0, 0);
  kLookupFrame.close(g);
  return g.ret();
}

// ---- scene by the part of a name before its separator --------------------------------------

struct SceneByPrefix {
  // The frame's own sp at sp+0, fp the frame's base, the name buffer below it; s0 index, s1 the
  // name (then the record's size), s2 the buffer, s3 the checksum, s4 to s7 the search.
  static constexpr GuestFrame kFrame{128,
                                     {{kS0, 48},
                                      {kS1, 56},
                                      {kS2, 64},
                                      {kS3, 72},
                                      {kS4, 80},
                                      {kS5, 88},
                                      {kS6, 96},
                                      {kS7, 104},
                                      {kFp, 112},
                                      {kRa, 120}}};
  static constexpr std::uint32_t kOwnSp = 0;
  static constexpr std::uint32_t kLengthSite = 0x101E00;
  static constexpr std::uint32_t kCopyLoop = 0x101E18;
  static constexpr std::uint32_t kChecksumSite = 0x101E48;
  static constexpr IndexSearch kSearch{0x101E54, 0x101E78, 0x101E84, 0x101E8C, 0x101EA8, kS1};
};

// The buffer for a name of length bytes: whole 16-byte blocks with room for the NUL.
std::uint32_t name_buffer_size(std::uint32_t length) { return (length & ~0xFu) + 16; }

// The name at source copied to buffer up to its first separator (stored as a NUL) or its NUL.
void copy_scene_part(GuestCode& g, std::uint32_t source, std::uint32_t buffer) {
  for (std::uint32_t k = 0;; ++k) {
    std::uint8_t c = g.load8(source + k);
    if (c == kNameSeparator) c = 0;
    g.store8(buffer + k, c);
    if (c == 0) return;
    g.loop(SceneByPrefix::kCopyLoop);
  }
}

// a0 index, a1 name: v0 = the address of the name of the first scene named by a1's part before
// its first separator (all of a1 when it has none), or 0.
std::uint64_t guest_101DC0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SceneByPrefix;
  GuestCode g(token, ctx, memory);
  if (F::kSearch.resumes_at(ctx.pc)) goto search;
  switch (ctx.pc) {
    case F::kLengthSite + 8:
      goto after_length;
    case F::kChecksumSite + 8:
      goto after_checksum;
    default:
      break;
  }
  F::kFrame.open(g);
  g.store32(g.sp() + F::kOwnSp, g.sp());
  ctx.r(kFp) = ctx.r(kSp);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kA0) = ctx.r(kA1);
  if (!g.call(Callee::kStrlen, F::kLengthSite)) return 0;
after_length:
  g.reserve_frame(name_buffer_size(ctx.w(kV0)));
  ctx.r(kS2) = ctx.r(kSp);
  copy_scene_part(g, ctx.w(kS1), ctx.w(kS2));
  ctx.r(kA0) = ctx.r(kS2);
  if (!g.call(Routine::kChecksum, F::kChecksumSite)) return 0;
after_checksum:
  ctx.r(kS3) = ctx.r(kV0);
  ctx.r(kS4) = 0;
search:
  switch (search_index(g, F::kSearch)) {
    case SearchEnd::kSuspended:
      return 0;
    case SearchEnd::kNotFound:
      ctx.set_w(kV0, 0);
      break;
    case SearchEnd::kFound:
      ctx.set_w(kV0, ctx.w(kS5) + SceneRecord::kName);
      break;
  }
  ctx.r(kSp) = ctx.r(kFp);
  F::kFrame.close(g);
  return g.ret();
}

// ---- cue position --------------------------------------------------------------------------

struct CuePosition {
  // The cue-list cursor at sp+0; s0 index (then the record's size), s1 the name list, s2 the
  // scene name, s3 the cue name, s4 the list's capacity, s5 the checksum, s6 the cue count, s7
  // the cue records walked (then the position), fp the record's checksum field.
  static constexpr std::uint32_t kCursor = 0;
  static constexpr std::uint32_t kChecksumSite = 0x101F7C;
  static constexpr std::uint32_t kSceneSite = 0x101F94;
  static constexpr std::uint32_t kSceneWhereSite = 0x101FAC;
  static constexpr std::uint32_t kSceneValueSite = 0x101FBC;
  static constexpr std::uint32_t kCountSite = 0x101FC8;
  static constexpr std::uint32_t kCueLoop = 0x101FDC;
  static constexpr std::uint32_t kCueChecksumSite = 0x101FE4;
  static constexpr std::uint32_t kCueSizeSite = 0x101FF8;
  static constexpr std::uint32_t kCompareSite = 0x10202C;
  static constexpr std::uint32_t kCapacityWhereSite = 0x10204C;
  static constexpr std::uint32_t kCapacityValueSite = 0x10205C;
  static constexpr std::uint32_t kCueWhereSite = 0x1020B4;
  static constexpr std::uint32_t kCueValueSite = 0x1020C4;
};

// The cue-list cursor on the frame.
std::uint32_t cursor(GuestCode& g) { return g.load32(g.sp() + CuePosition::kCursor); }
void set_cursor(GuestCode& g, std::uint32_t value) {
  g.store32(g.sp() + CuePosition::kCursor, value);
}

void set_diagnostic(GuestContext& ctx, std::uint32_t a0, std::uint32_t a1) {
  ctx.set_w(kA0, a0);
  ctx.set_w(kA1, a1);
}

// a0 index, a1 array of name addresses, a2 scene name, a3 cue name, t0 the array's capacity:
// v0 = the cue's position (from 1) in the scene's cue list, or 0. The array receives the name
// address of each cue record walked, the match included, while its index is below t0.
std::uint64_t guest_101F38(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = CuePosition;
  using D = Diagnostic;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kChecksumSite + 8:
      goto after_checksum;
    case F::kSceneSite + 8:
      goto after_scene;
    case F::kSceneWhereSite + 8:
      goto after_scene_where;
    case F::kSceneValueSite + 8:
      goto after_scene_value;
    case F::kCountSite + 8:
      goto after_count;
    case F::kCueChecksumSite + 8:
      goto after_cue_checksum;
    case F::kCueSizeSite + 8:
      goto after_cue_size;
    case F::kCompareSite + 8:
      goto after_compare;
    case F::kCapacityWhereSite + 8:
      goto after_capacity_where;
    case F::kCapacityValueSite + 8:
      goto after_capacity_value;
    case F::kCueWhereSite + 8:
      goto after_cue_where;
    case F::kCueValueSite + 8:
      goto after_cue_value;
    default:
      break;
  }
  kLookupFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.r(kS1) = ctx.r(kA1);
  ctx.r(kS2) = ctx.r(kA2);
  ctx.r(kS3) = ctx.r(kA3);
  ctx.r(kS4) = ctx.r(kT0);
  ctx.r(kA0) = ctx.r(kA3);
  if (!g.call(Routine::kChecksum, F::kChecksumSite)) return 0;
after_checksum:
  ctx.r(kS5) = ctx.r(kV0);
  ctx.r(kA0) = ctx.r(kS0);
  ctx.set_w(kA1, g.sp() + F::kCursor);
  ctx.r(kA2) = 0;
  ctx.r(kA3) = ctx.r(kS2);
  if (!g.call(Routine::kSceneByName, F::kSceneSite)) return 0;
after_scene:
  if (cursor(g) != 0) goto read_count;
  set_diagnostic(ctx, D::kFileText, D::kSceneMissingLine);
  if (!g.call(D::kWhere, F::kSceneWhereSite)) return 0;
after_scene_where:
  set_diagnostic(ctx, D::kSceneMissingText, ctx.w(kS2));
  if (!g.call(D::kValue, F::kSceneValueSite)) return 0;
after_scene_value:
read_count:
  ctx.set_w(kA0, cursor(g));
  if (!g.call(Routine::kRead16, F::kCountSite)) return 0;
after_count:
  ctx.r(kS6) = ctx.r(kV0);
  set_cursor(g, cursor(g) + SceneList::kRecords);
  if (signed_word(ctx, kS6) < 1) goto not_found;
  ctx.r(kS7) = 0;
  for (;;) {
    ctx.set_w(kA0, cursor(g) + CueRecord::kBucket);
    if (!g.call(Routine::kRead16, F::kCueChecksumSite)) return 0;
  after_cue_checksum:
    ctx.set_w(kFp, ctx.w(kV0) & 0xFFFF);
    ctx.set_w(kA0, cursor(g) + CueRecord::kSize);
    if (!g.call(Routine::kRead16, F::kCueSizeSite)) return 0;
  after_cue_size:
    ctx.set_w(kS0, ctx.w(kV0) & 0xFFFF);
    set_cursor(g, cursor(g) + CueRecord::kName);
    if (signed_word(ctx, kS7) < signed_word(ctx, kS4)) {
      g.store32(ctx.w(kS1) + 4 * ctx.w(kS7), cursor(g));
    }
    if (ctx.w(kFp) != ctx.w(kS5)) goto next_cue;
    ctx.set_w(kA0, cursor(g));
    ctx.r(kA1) = ctx.r(kS3);
    if (!g.call(Callee::kStrcmp, F::kCompareSite)) return 0;
  after_compare:
    if (ctx.w(kV0) == 0) goto found;
  next_cue:
    set_cursor(g, cursor(g) + ctx.w(kS0));
    ctx.set_w(kS7, ctx.w(kS7) + 1);
    if (signed_word(ctx, kS7) >= signed_word(ctx, kS6)) goto not_found;
    g.loop(F::kCueLoop);
  }

found:
  ctx.set_w(kS7, ctx.w(kS7) + 1);
  if (signed_word(ctx, kS7) <= signed_word(ctx, kS4)) goto found_epilogue;
  set_diagnostic(ctx, D::kFileText, D::kPastCapacityLine);
  if (!g.call(D::kWhere, F::kCapacityWhereSite)) return 0;
after_capacity_where:
  set_diagnostic(ctx, D::kPastCapacityText, ctx.w(kS7));
  if (!g.call(D::kValue, F::kCapacityValueSite)) return 0;
after_capacity_value:
found_epilogue:
  ctx.r(kV0) = ctx.r(kS7);
  kLookupFrame.close(g);
  return g.ret();

not_found:
  set_diagnostic(ctx, D::kFileText, D::kCueMissingLine);
  if (!g.call(D::kWhere, F::kCueWhereSite)) return 0;
after_cue_where:
  set_diagnostic(ctx, D::kCueMissingText, ctx.w(kS3));
  if (!g.call(D::kValue, F::kCueValueSite)) return 0;
after_cue_value:
  ctx.set_w(kV0, 0);
  kLookupFrame.close(g);
  return g.ret();
}

}  // namespace

void register_scene_pack_lookups(TranslatedFunctionTable& table) {
  table.add(Routine::kTableElement, guest_101A58);
  table.add(Routine::kRead16, guest_101AA8);
  table.add(Routine::kChecksum, guest_101B10);
  table.add(Routine::kSceneByName, guest_101B58);
  table.add(Routine::kSceneByPrefix, guest_101DC0);
  table.add(Routine::kCuePosition, guest_101F38);
}

}  // namespace hq7
