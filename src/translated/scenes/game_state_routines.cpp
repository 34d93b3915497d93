// Small state routines of the game: the accessors of the settings record (sound output, one
// vibration word per pad port, a third setting, and the flags that note a change), two mode flags
// of the text display, the pair that keeps the random generator's state across one call, and the
// store of a word into an emulated thread's record.

#include <cstdint>
#include <stdexcept>

#include "guest/game_settings.h"
#include "guest/memory_map.h"
#include "guest/translation_kit.h"
#include "text/guest_random_state.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

using S = GameSettings;

struct Routine {
  static constexpr std::uint32_t kSetSoundOutput = 0x15DE60;
  static constexpr std::uint32_t kSoundOutput = 0x15DEC0;
  static constexpr std::uint32_t kSetVibration = 0x15DED0;
  static constexpr std::uint32_t kVibration = 0x15DF98;
  static constexpr std::uint32_t kSetThirdSetting = 0x15DFC8;
  static constexpr std::uint32_t kThirdSetting = 0x15DFE8;
  static constexpr std::uint32_t kLoadSettings = 0x15E038;
  static constexpr std::uint32_t kClearChangeFlags = 0x15E0D8;
  static constexpr std::uint32_t kSetFlagA = 0x141538;
  static constexpr std::uint32_t kClearFlagA = 0x141548;
  static constexpr std::uint32_t kFlagA = 0x141550;
  static constexpr std::uint32_t kSetFlagB = 0x141DA8;
  static constexpr std::uint32_t kClearFlagB = 0x141DB8;
  static constexpr std::uint32_t kFlagB = 0x141DC0;
  static constexpr std::uint32_t kSaveRandomState = 0x17AA90;
  static constexpr std::uint32_t kRestoreRandomState = 0x17AAD8;
  static constexpr std::uint32_t kSetThreadWord = 0x152B60;
};

// The pad library's logical port lookup, the sound output command, the thread record lookup.
constexpr std::uint32_t kResolvePort = 0x15F9E0;
constexpr std::uint32_t kPostSoundOutput = 0x1B0ED0;
constexpr std::uint32_t kThreadRecordOf = 0x152848;

constexpr std::uint32_t kFlagA = 0x2362C0;
constexpr std::uint32_t kFlagB = 0x2362D0;

// The random generator's backup: its state words right after the live ones, and its index.
struct RandomBackup {
  static constexpr std::uint32_t kStateWords =
      GuestRandomState::kStateWords + 4 * GuestRandomState::kStateWordCount;
  static constexpr std::uint32_t kIndex = 0x2388C4;
  // 1 while a backup is held.
  static constexpr std::uint32_t kHeld = GuestRandomState::kSeededWord;
};

// The word an emulated thread record keeps for the card module.
constexpr std::uint32_t kThreadRecordWord = 8;

constexpr char kUnknownThreadMessage[] = "152B60 thread identifier has no thread record";

std::uint64_t answer_one(GuestCode& g) {
  g.context().set_w(kV0, 1);
  return g.ret();
}

// The sound output command with 1 for a non-zero `value`, else 0, at `site`.
bool post_sound_output(GuestCode& g, std::uint32_t value, std::uint32_t site) {
  g.context().set_w(kA0, value != 0 ? 1 : 0);
  return g.call(kPostSoundOutput, site);
}

struct SetSoundOutput {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kPostSite = 0x15DE80;
};

// a0 value: the sound output (the command posted when it changes), flagged as changed; v0 = 1.
std::uint64_t guest_15DE60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SetSoundOutput;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kPostSite + 8:
      goto after_post;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  if (ctx.w(kS0) != g.load32(S::word(S::kSoundOutput))) {
    if (!post_sound_output(g, ctx.w(kS0), F::kPostSite)) return 0;
  }
after_post:
  g.store32(S::word(S::kSoundOutput), ctx.w(kS0));
  g.store32(S::word(S::kSoundOutputChanged), 1);
  g.store32(S::word(S::kChanged), 1);
  F::kFrame.close(g);
  return answer_one(g);
}

// v0 = the settings word at `kOffset`.
template <std::uint32_t kOffset>
std::uint64_t settings_word(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(S::word(kOffset)));
  return g.ret();
}

constexpr TranslatedFunction guest_15DEC0 = settings_word<S::kSoundOutput>;
constexpr TranslatedFunction guest_15DFE8 = settings_word<S::kThirdSetting>;

struct SetVibration {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kResolveSite = 0x15DEE4;
};

// a0 port, a1 value: the resolved port's vibration word, flagged as changed; v0 = 1.
std::uint64_t guest_15DED0(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SetVibration;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kResolveSite + 8:
      goto after_resolve;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(kResolvePort, F::kResolveSite)) return 0;
after_resolve:
  g.store32(S::vibration(ctx.w(kV0)), ctx.w(kS0));
  g.store32(S::word(S::kVibrationChanged), 1);
  g.store32(S::word(S::kChanged), 1);
  F::kFrame.close(g);
  return answer_one(g);
}

struct Vibration {
  static constexpr GuestFrame kFrame{16, {{kRa, 0}}};
  static constexpr std::uint32_t kResolveSite = 0x15DFA4;
};

// a0 port: v0 = the resolved port's vibration word.
std::uint64_t guest_15DF98(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Vibration;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kResolveSite + 8:
      goto after_resolve;
    default:
      break;
  }
  F::kFrame.open(g);
  if (!g.call(kResolvePort, F::kResolveSite)) return 0;
after_resolve:
  ctx.set_w(kV0, g.load32(S::vibration(ctx.w(kV0))));
  F::kFrame.close(g);
  return g.ret();
}

// a0 value: the third setting, flagged as changed; v0 = 1.
std::uint64_t guest_15DFC8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(S::word(S::kThirdSetting), ctx.w(kA0));
  g.store32(S::word(S::kChanged), 1);
  return answer_one(g);
}

struct LoadSettings {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kPostSite = 0x15E05C;
};

// a0 address of a seven-word image: the record takes it whole, flags included (the sound output
// command posted when the sound output changes); v0 = 1.
std::uint64_t guest_15E038(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = LoadSettings;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kPostSite + 8:
      goto after_post;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA0);
  ctx.set_w(kV0, g.load32(ctx.w(kS0)));
  if (ctx.w(kV0) != g.load32(S::word(S::kSoundOutput))) {
    if (!post_sound_output(g, ctx.w(kV0), F::kPostSite)) return 0;
  }
after_post:
  for (std::uint32_t offset = 0; offset < S::kSize; offset += 4) {
    g.store32(S::word(offset), g.load32(ctx.w(kS0) + offset));
  }
  F::kFrame.close(g);
  return answer_one(g);
}

// The change flags cleared.
std::uint64_t guest_15E0D8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(S::word(S::kVibrationChanged), 0);
  g.store32(S::word(S::kChanged), 0);
  g.store32(S::word(S::kSoundOutputChanged), 0);
  return g.ret();
}

template <std::uint32_t kFlag, std::uint32_t kValue>
std::uint64_t set_flag(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(kFlag, kValue);
  return g.ret();
}

template <std::uint32_t kFlag>
std::uint64_t flag(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, g.load32(kFlag));
  return g.ret();
}

constexpr TranslatedFunction guest_141538 = set_flag<kFlagA, 1>;
constexpr TranslatedFunction guest_141548 = set_flag<kFlagA, 0>;
constexpr TranslatedFunction guest_141550 = flag<kFlagA>;
constexpr TranslatedFunction guest_141DA8 = set_flag<kFlagB, 1>;
constexpr TranslatedFunction guest_141DB8 = set_flag<kFlagB, 0>;
constexpr TranslatedFunction guest_141DC0 = flag<kFlagB>;

// The generator's state words copied from `from` to `to` in ascending order.
void copy_random_state(GuestCode& g, std::uint32_t from, std::uint32_t to,
                       std::uint32_t loop_head) {
  for (std::uint32_t i = 0; i < GuestRandomState::kStateWordCount; ++i) {
    g.store32(to + 4 * i, g.load32(from + 4 * i));
    if (i + 1 < GuestRandomState::kStateWordCount) g.loop(loop_head);
  }
}

// The generator's state and index kept in the backup.
std::uint64_t guest_17AA90(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(RandomBackup::kHeld, 1);
  copy_random_state(g, GuestRandomState::kStateWords, RandomBackup::kStateWords, 0x17AAA8);
  g.store32(RandomBackup::kIndex, g.load32(GuestRandomState::kIndex));
  return g.ret();
}

// The generator's state and index taken back from the backup.
std::uint64_t guest_17AAD8(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  g.store32(RandomBackup::kHeld, 0);
  copy_random_state(g, RandomBackup::kStateWords, GuestRandomState::kStateWords, 0x17AAF0);
  g.store32(GuestRandomState::kIndex, g.load32(RandomBackup::kIndex));
  return g.ret();
}

struct SetThreadWord {
  static constexpr GuestFrame kFrame{16, {{kS0, 0}, {kRa, 8}}};
  static constexpr std::uint32_t kLookupSite = 0x152B70;
};

// a0 thread identifier, a1 value: the word of the thread's record. An identifier no record
// holds is refused before the store, which would land at guest address 8.
std::uint64_t guest_152B60(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = SetThreadWord;
  GuestCode g(token, ctx, memory);
  switch (ctx.pc) {
    case F::kLookupSite + 8:
      goto after_lookup;
    default:
      break;
  }
  F::kFrame.open(g);
  ctx.r(kS0) = ctx.r(kA1);
  if (!g.call(kThreadRecordOf, F::kLookupSite)) return 0;
after_lookup:
  if (ctx.w(kV0) == 0) throw std::runtime_error(kUnknownThreadMessage);
  g.store32(ctx.w(kV0) + kThreadRecordWord, ctx.w(kS0));
  F::kFrame.close(g);
  return g.ret();
}

}  // namespace

void register_game_state_routines(TranslatedFunctionTable& table) {
  table.add(Routine::kSetSoundOutput, guest_15DE60);
  table.add(Routine::kSoundOutput, guest_15DEC0);
  table.add(Routine::kSetVibration, guest_15DED0);
  table.add(Routine::kVibration, guest_15DF98);
  table.add(Routine::kSetThirdSetting, guest_15DFC8);
  table.add(Routine::kThirdSetting, guest_15DFE8);
  table.add(Routine::kLoadSettings, guest_15E038);
  table.add(Routine::kClearChangeFlags, guest_15E0D8);
  table.add(Routine::kSetFlagA, guest_141538);
  table.add(Routine::kClearFlagA, guest_141548);
  table.add(Routine::kFlagA, guest_141550);
  table.add(Routine::kSetFlagB, guest_141DA8);
  table.add(Routine::kClearFlagB, guest_141DB8);
  table.add(Routine::kFlagB, guest_141DC0);
  table.add(Routine::kSaveRandomState, guest_17AA90);
  table.add(Routine::kRestoreRandomState, guest_17AAD8);
  table.add(Routine::kSetThreadWord, guest_152B60);
}

}  // namespace hq7
