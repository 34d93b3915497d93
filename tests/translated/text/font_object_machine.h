#pragma once

// A font object built by the font construction, on a machine whose table holds the font object
// module's translations and stand-ins for the routines of other modules that they call: the pens'
// routines, the glyph list's emptying, the ruby bound getter, the glyph entry lookup and the word
// stacks. Every stand-in notes its call (target and arguments) in the trace and does what the
// game's routine does to the records.
//
// With traced primitives the pens' getters and setters and the second pen's placement are
// stand-ins too, so the trace shows every pen access in order. With routed primitives nothing is
// a stand-in: the pen, glyph list, glyph pool and text layout modules are the game's translations,
// and the natively served pen routines take the product's way through the dispatcher's native
// services and the router's text servers.
//
// A test can interrupt a run at its n-th traced call: the stand-in finishes its work, keeps the
// context with which it returns, and the run ends with InterruptedCall; the test then resumes the
// interrupted routine at that return address.

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "fixtures/executable_data.h"
#include "fixtures/font_resource_builder.h"
#include "fixtures/guest_machine.h"
#include "guest/font_records.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/memory_map.h"
#include "guest/native_services.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "guest/translation_kit.h"
#include "text/font_getter.h"
#include "text/font_object_builder.h"
#include "text/text_servers.h"
#include "translated/text/text_module.h"

namespace hq7::font_object_testing {

inline constexpr std::uint32_t kArenaBegin = 0x240000;
inline constexpr std::uint32_t kArenaEnd = 0x300000;
inline constexpr std::uint32_t kFontAddress = 0x1500000;
inline constexpr std::uint32_t kDefaultSize = 24;
inline constexpr std::uint32_t kRubySize = 12;
// Where the tests' runs call from, inside the text command that selects a font.
inline constexpr std::uint32_t kCallerSite = 0x128B40;
// The lookup stand-in's glyph entries: a count, then 12-byte entries from kGlyphEntries + 16.
inline constexpr std::uint32_t kGlyphEntries = 0x1D0000;
// Ruby codes (uint16) that the tests hand to the ruby placement.
inline constexpr std::uint32_t kRubyCodes = 0x1D1000;
// The game's table of exits of the line-end class test, one word per code 0x8169 to 0x8183.
inline constexpr std::uint32_t kNoEndTable = 0x22DD10;
inline constexpr std::uint32_t kNoEndTableWords = 27;
inline constexpr std::uint32_t kAnswerOne = 0x16AF9C;
inline constexpr std::uint32_t kAnswerAsIs = 0x16AFA0;

// The routines of other modules that the stand-ins serve.
struct StandIn {
  static constexpr std::uint32_t kPenSetX = 0x1682D8;
  static constexpr std::uint32_t kPenSetY = 0x1682E0;
  static constexpr std::uint32_t kPenGetX = FontPen::kGetX;
  static constexpr std::uint32_t kPenGetY = FontPen::kGetY;
  static constexpr std::uint32_t kPenGetKind = FontPen::kGetKind;
  static constexpr std::uint32_t kPenGetSize = FontPen::kGetSize;
  static constexpr std::uint32_t kPenSetKind = 0x1684F0;
  static constexpr std::uint32_t kPenSetSize = 0x168340;
  static constexpr std::uint32_t kPenSetLineSpacing = 0x168380;
  static constexpr std::uint32_t kPenLineSpacing = 0x168388;
  static constexpr std::uint32_t kPenSetLetterSpacing = 0x168390;
  static constexpr std::uint32_t kPenLetterSpacing = 0x168398;
  static constexpr std::uint32_t kPenSetColour = 0x1683A0;
  static constexpr std::uint32_t kPenSetSecondColour = 0x1683C8;
  static constexpr std::uint32_t kPenSetRubyOffset = 0x1686D0;
  static constexpr std::uint32_t kEmptyGlyphList = 0x168968;
  static constexpr std::uint32_t kRubyBound = 0x169E60;
  static constexpr std::uint32_t kPlaceSecondPen = 0x169E68;
  static constexpr std::uint32_t kPushWord = 0x16BBE0;
  static constexpr std::uint32_t kPopWord = 0x16BC58;
  static constexpr std::uint32_t kGlyphEntry = 0x16BE70;
};

// One traced call: the target and the arguments the routine takes (the others 0).
struct Call {
  std::uint32_t target = 0;
  std::uint32_t a0 = 0;
  std::uint32_t a1 = 0;
  std::uint32_t a2 = 0;
  std::uint32_t a3 = 0;

  bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Call& call) {
  return out << std::hex << "{0x" << call.target << ", 0x" << call.a0 << ", 0x" << call.a1 << ", 0x"
             << call.a2 << ", 0x" << call.a3 << "}" << std::dec;
}

// Raised by the stand-in at which a run is interrupted.
struct InterruptedCall {};

// Host state of the interruption: the traced call to stop at (0: none), the calls so far and the
// context the interrupted stand-in returned with.
struct CallInterruption {
  std::uint32_t at = 0;
  std::uint32_t calls = 0;
  GuestContext context;
};
inline CallInterruption& interruption() {
  static CallInterruption state;
  return state;
}

// How many arguments after a0 the routine at target takes.
inline std::uint32_t arguments_of(std::uint32_t target) {
  switch (target) {
    case StandIn::kPenSetColour:
    case StandIn::kPenSetSecondColour:
      return 3;
    case StandIn::kGlyphEntry:
      return 2;
    case StandIn::kPenSetX:
    case StandIn::kPenSetY:
    case StandIn::kPenSetKind:
    case StandIn::kPenSetSize:
    case StandIn::kPenSetLineSpacing:
    case StandIn::kPenSetLetterSpacing:
    case StandIn::kPenSetRubyOffset:
    case StandIn::kPushWord:
      return 1;
    default:
      return 0;
  }
}

// Notes the call in the trace: the target, a0 and the routine's further arguments.
inline void trace_call(GuestCode& g, std::uint32_t target) {
  const GuestContext& ctx = g.context();
  const std::uint32_t extra = arguments_of(target);
  fixtures::append_trace(g, target);
  fixtures::append_trace(g, ctx.w(kA0));
  fixtures::append_trace(g, extra >= 1 ? ctx.w(kA1) : 0);
  fixtures::append_trace(g, extra >= 2 ? ctx.w(kA2) : 0);
  fixtures::append_trace(g, extra >= 3 ? ctx.w(kA3) : 0);
}

// The stand-in of `kRoutine`: what the game's routine does to the records, with its v0.
template <std::uint32_t kRoutine>
std::uint64_t stand_in(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  trace_call(g, kRoutine);
  const std::uint32_t a0 = ctx.w(kA0);
  const std::uint32_t a1 = ctx.w(kA1);
  if constexpr (kRoutine == StandIn::kPenGetX) {
    ctx.set_w(kV0, g.load32(a0 + FontPen::kX));
  } else if constexpr (kRoutine == StandIn::kPenGetY) {
    ctx.set_w(kV0, g.load32(a0 + FontPen::kY));
  } else if constexpr (kRoutine == StandIn::kPenGetKind) {
    ctx.set_w(kV0, g.load32(a0 + FontPen::kKind));
  } else if constexpr (kRoutine == StandIn::kPenGetSize) {
    ctx.set_w(kV0, g.load32(a0 + FontPen::kSize));
  } else if constexpr (kRoutine == StandIn::kPenSetX) {
    g.store32(a0 + FontPen::kX, a1);
  } else if constexpr (kRoutine == StandIn::kPenSetY) {
    g.store32(a0 + FontPen::kY, a1);
  } else if constexpr (kRoutine == StandIn::kPenSetKind) {
    if (a1 != 255) g.store32(a0 + FontPen::kKind, a1);
  } else if constexpr (kRoutine == StandIn::kPenSetSize) {
    const std::uint32_t size =
        a1 == 0 ? g.load32(g.load32(FontDescriptor::kBaseWord) + FontDescriptor::kDefaultSize) : a1;
    if (size != 255) g.store32(a0 + FontPen::kSize, size);
    ctx.set_w(kV0, size);
  } else if constexpr (kRoutine == StandIn::kPenSetLineSpacing) {
    g.store32(a0 + FontPen::kLineSpacing, a1);
  } else if constexpr (kRoutine == StandIn::kPenLineSpacing) {
    ctx.set_w(kV0, g.load32(a0 + FontPen::kLineSpacing));
  } else if constexpr (kRoutine == StandIn::kPenSetLetterSpacing) {
    g.store32(a0 + FontPen::kLetterSpacing, a1);
  } else if constexpr (kRoutine == StandIn::kPenLetterSpacing) {
    ctx.set_w(kV0, g.load32(a0 + FontPen::kLetterSpacing));
  } else if constexpr (kRoutine == StandIn::kPenSetColour ||
                       kRoutine == StandIn::kPenSetSecondColour) {
    const std::uint32_t colour =
        kRoutine == StandIn::kPenSetColour ? FontPen::kColour : FontPen::kSecondColour;
    g.store8(a0 + colour, static_cast<std::uint8_t>(a1));
    g.store8(a0 + colour + 1, static_cast<std::uint8_t>(ctx.w(kA2)));
    g.store8(a0 + colour + 2, static_cast<std::uint8_t>(ctx.w(kA3)));
  } else if constexpr (kRoutine == StandIn::kPenSetRubyOffset) {
    g.store32(a0 + FontPen::kRubyOffset, a1);
  } else if constexpr (kRoutine == StandIn::kEmptyGlyphList) {
    g.store32(a0 + GlyphList::kPackX, 0);
    g.store32(a0 + GlyphList::kPackY, 0);
    g.store32(a0 + GlyphList::kRowHeight, 0);
    g.store32(g.load32(a0 + GlyphList::kPool) + GlyphPool::kUsed, 0);
  } else if constexpr (kRoutine == StandIn::kRubyBound) {
    ctx.set_w(kV0, g.load32(a0 + FontObject::kRubyBound));
  } else if constexpr (kRoutine == StandIn::kPlaceSecondPen) {
    ctx.set_w(kV0, static_cast<std::uint32_t>(sync_secondary_layer(memory.ram, a0)));
  } else if constexpr (kRoutine == StandIn::kPushWord) {
    const std::uint32_t count = g.load32(a0 + WordStack::kCount);
    if (count >= g.load32(a0 + WordStack::kCapacity)) {
      throw std::logic_error("Push onto a full word stack");
    }
    g.store32(g.load32(a0 + WordStack::kItems) + 4 * count, a1);
    g.store32(a0 + WordStack::kCount, count + 1);
  } else if constexpr (kRoutine == StandIn::kPopWord) {
    const std::uint32_t count = g.load32(a0 + WordStack::kCount);
    if (count == 0) throw std::logic_error("Pop from an empty word stack");
    g.store32(a0 + WordStack::kCount, count - 1);
    ctx.set_w(kV0, g.load32(g.load32(a0 + WordStack::kItems) + 4 * (count - 1)));
  } else if constexpr (kRoutine == StandIn::kGlyphEntry) {
    const std::uint32_t count = g.load32(kGlyphEntries);
    std::uint32_t entry = kGlyphEntries + 16;
    for (std::uint32_t i = 0; i < count; ++i, entry += FontGlyphEntry::kSize) {
      if (g.load32(entry + FontGlyphEntry::kCode) == a0) break;
    }
    if (entry == kGlyphEntries + 16 + FontGlyphEntry::kSize * count) {
      throw std::logic_error("No glyph entry for the looked-up code");
    }
    ctx.set_w(kV0, entry);
  }
  const std::uint64_t result = g.ret();
  CallInterruption& state = interruption();
  if (++state.calls == state.at) {
    state.context = ctx;
    throw InterruptedCall{};
  }
  return result;
}

enum class Primitives { kTraced, kRouted };

// The records of the built font object, for tables that name a field before the object exists.
enum class Rec {
  kNone,  // an absolute address, or no argument
  kFont,
  kFirstPen,
  kSecondPen,
  kFirstList,
  kSecondList,
  kFirstPool,
  kSecondPool,
  kPenStateStack,
  kMarginStack,
  kPenStateItems,
  kMarginItems,
};

// A word of a record (or at an absolute address with kNone) and its value.
struct Field {
  Rec rec;
  std::uint32_t offset;
  std::uint32_t value;
};

// An expected traced call; a0 is the address of a record (or the plain value with kNone).
struct ExpectedCall {
  std::uint32_t target;
  Rec a0_rec;
  std::uint32_t a0 = 0;
  std::uint32_t a1 = 0;
  std::uint32_t a2 = 0;
  std::uint32_t a3 = 0;
};

// The registers a run starts with.
struct Registers {
  std::uint32_t a0 = 0;
  std::uint32_t a1 = 0;
  std::uint32_t a2 = 0;
  std::uint32_t a3 = 0;
  std::uint32_t t0 = 0;
  std::uint32_t t1 = 0;
  std::uint32_t t2 = 0;
};

class FontObjectMachine {
 public:
  explicit FontObjectMachine(Primitives primitives = Primitives::kTraced)
      : router_(registry_), machine_(std::make_unique<fixtures::GuestMachine>()) {
    text_.register_in(registry_);
    machine_->parts = DispatcherParts{&router_, &native_};
    register_font_object_module(table());
    add_stand_ins(primitives);

    fixtures::font_executable_data().place(ram());
    const fixtures::BuiltFont resource = fixtures::FontResourceBuilder()
                                             .default_size(kDefaultSize)
                                             .second_size(kRubySize)
                                             .group(0, kDefaultSize, 3)
                                             .group(1, kRubySize, 2)
                                             .build();
    font = static_cast<std::uint32_t>(
        FontObjectBuilder().build(ram(), kArenaBegin, kArenaEnd, kFontAddress, resource.bytes));
    first_pen = ram().load32(font + FontObject::kFirstPen);
    second_pen = ram().load32(font + FontObject::kSecondPen);
    lists[0] = ram().load32(font + FontObject::kFirstList);
    lists[1] = ram().load32(font + FontObject::kSecondList);
    for (std::uint32_t i = 0; i < 3; ++i) {
      stacks[i] = ram().load32(font + FontObject::kPenStateStack + 4 * i);
    }
    for (std::uint32_t i = 0; i < kNoEndTableWords; ++i) {
      ram().store32(kNoEndTable + 4 * i, i % 3 == 0 ? kAnswerOne : kAnswerAsIs);
    }
  }

  GuestRam& ram() { return machine_->ram; }
  TranslatedFunctionTable& table() { return machine_->table; }

  std::uint32_t word(std::uint32_t address) { return ram().load32(address); }
  std::int32_t signed_word(std::uint32_t address) {
    return static_cast<std::int32_t>(ram().load32(address));
  }
  void set(std::uint32_t address, std::uint32_t value) { ram().store32(address, value); }

  // A glyph entry of the lookup stand-in: the code with its advance width.
  void add_glyph(std::uint32_t code, std::uint8_t width) {
    const std::uint32_t count = word(kGlyphEntries);
    const std::uint32_t entry = kGlyphEntries + 16 + FontGlyphEntry::kSize * count;
    set(entry + FontGlyphEntry::kCode, code);
    ram().store8(entry + FontGlyphEntry::kWidth, width);
    set(kGlyphEntries, count + 1);
  }
  void set_ruby_codes(const std::vector<std::uint16_t>& codes) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      ram().store16(kRubyCodes + 2 * static_cast<std::uint32_t>(i), codes[i]);
    }
  }

  // Runs entry as a call from kCallerSite and returns v0.
  std::uint64_t call(std::uint32_t entry, const Registers& registers) {
    fixtures::HandRun& run = new_run();
    load(run.context, registers);
    run.call(entry, kCallerSite);
    return run.context.r(kV0);
  }
  // A fresh run on the scratchpad stack with routing on; it lives until the next one.
  fixtures::HandRun& new_run() {
    run_ = std::make_unique<fixtures::HandRun>(*machine_, window(), true);
    interruption().calls = 0;
    return *run_;
  }
  fixtures::HandRun& last_run() { return *run_; }
  // A call of native code through the router, which runs a translated routine as a nested call.
  std::uint64_t route(std::uint32_t target, std::uint32_t a0, std::uint64_t a1 = 0) {
    return router_.call(machine_->dispatcher(), ram(), target, a0, a1, 0, 0, nullptr);
  }
  static void load(GuestContext& context, const Registers& r) {
    context.set_w(kA0, r.a0);
    context.set_w(kA1, r.a1);
    context.set_w(kA2, r.a2);
    context.set_w(kA3, r.a3);
    context.set_w(kT0, r.t0);
    context.set_w(kT1, r.t1);
    context.set_w(kT2, r.t2);
  }

  // The guest memory that runs and tests change: the lookup's glyphs and ruby codes, the trace,
  // the class table and the font arena, kept and put back so that one machine serves many cases.
  static constexpr std::uint32_t kStateBegin = kGlyphEntries;
  static constexpr std::uint32_t kStateEnd = kArenaEnd;
  std::vector<std::uint8_t> keep_state() {
    std::vector<std::uint8_t> state(kStateEnd - kStateBegin);
    ram().read(kStateBegin, state);
    return state;
  }
  void restore_state(const std::vector<std::uint8_t>& state) { ram().write(kStateBegin, state); }

  std::vector<Call> trace() {
    const std::vector<std::uint32_t> marks = fixtures::read_trace(ram());
    std::vector<Call> calls;
    for (std::size_t i = 0; i + 4 < marks.size(); i += 5) {
      calls.push_back({marks[i], marks[i + 1], marks[i + 2], marks[i + 3], marks[i + 4]});
    }
    return calls;
  }
  void clear_trace() {
    const std::uint32_t marks = word(fixtures::kTraceBase);
    for (std::uint32_t i = 0; i <= marks; ++i) set(fixtures::kTraceBase + 4 * i, 0);
  }

  std::uint32_t address_of(Rec rec) {
    switch (rec) {
      case Rec::kNone:
        return 0;
      case Rec::kFont:
        return font;
      case Rec::kFirstPen:
        return first_pen;
      case Rec::kSecondPen:
        return second_pen;
      case Rec::kFirstList:
        return lists[0];
      case Rec::kSecondList:
        return lists[1];
      case Rec::kFirstPool:
        return word(lists[0] + GlyphList::kPool);
      case Rec::kSecondPool:
        return word(lists[1] + GlyphList::kPool);
      case Rec::kPenStateStack:
        return stacks[0];
      case Rec::kMarginStack:
        return stacks[2];
      case Rec::kPenStateItems:
        return word(stacks[0] + WordStack::kItems);
      case Rec::kMarginItems:
        return word(stacks[2] + WordStack::kItems);
    }
    return 0;
  }
  std::uint32_t address_of(const Field& field) { return address_of(field.rec) + field.offset; }
  void set(const std::vector<Field>& fields) {
    for (const Field& field : fields) set(address_of(field), field.value);
  }
  Call resolve(const ExpectedCall& call) {
    return {call.target, address_of(call.a0_rec) + call.a0, call.a1, call.a2, call.a3};
  }
  std::vector<Call> resolve(const std::vector<ExpectedCall>& calls) {
    std::vector<Call> resolved;
    for (const ExpectedCall& call : calls) resolved.push_back(resolve(call));
    return resolved;
  }

  // Every word of the font object's records: the object, both pens, both glyph lists with their
  // pools and cursors, and the three word stacks with their items.
  std::map<std::uint32_t, std::uint32_t> record_words() {
    std::map<std::uint32_t, std::uint32_t> words;
    const auto take = [&](std::uint32_t begin, std::uint32_t size) {
      for (std::uint32_t a = begin; a < begin + size; a += 4) words[a] = word(a);
    };
    take(font, FontObject::kSize);
    take(first_pen, FontPen::kFirstPenSize);
    take(second_pen, FontPen::kSecondPenSize);
    for (const std::uint32_t list : lists) {
      take(list, GlyphList::kSize);
      const std::uint32_t pool = word(list + GlyphList::kPool);
      take(pool, GlyphPool::kSize);
      take(word(pool + GlyphPool::kNode), GlyphNode::kSize);
    }
    for (const std::uint32_t stack : stacks) {
      take(stack, WordStack::kSize);
      take(word(stack + WordStack::kItems), 4 * word(stack + WordStack::kCapacity));
    }
    return words;
  }

  std::uint32_t font = 0;
  std::uint32_t first_pen = 0;
  std::uint32_t second_pen = 0;
  std::uint32_t lists[2] = {};
  // The pen style, spare and margin stacks.
  std::uint32_t stacks[3] = {};

 private:
  static GuestStackWindow window() { return {kScratchpadBase, kScratchpadStackTop}; }

  void add_stand_ins(Primitives primitives) {
    TranslatedFunctionTable& t = table();
    if (primitives == Primitives::kRouted) {
      register_pen_routines(t);
      register_glyph_list_routines(t);
      register_glyph_pool_routines(t);
      register_text_layout_module(t);
      return;
    }
    t.add(StandIn::kPenSetKind, stand_in<StandIn::kPenSetKind>);
    t.add(StandIn::kPenSetSize, stand_in<StandIn::kPenSetSize>);
    t.add(StandIn::kPenSetLineSpacing, stand_in<StandIn::kPenSetLineSpacing>);
    t.add(StandIn::kPenLineSpacing, stand_in<StandIn::kPenLineSpacing>);
    t.add(StandIn::kPenSetLetterSpacing, stand_in<StandIn::kPenSetLetterSpacing>);
    t.add(StandIn::kPenLetterSpacing, stand_in<StandIn::kPenLetterSpacing>);
    t.add(StandIn::kPenSetColour, stand_in<StandIn::kPenSetColour>);
    t.add(StandIn::kPenSetSecondColour, stand_in<StandIn::kPenSetSecondColour>);
    t.add(StandIn::kPenSetRubyOffset, stand_in<StandIn::kPenSetRubyOffset>);
    t.add(StandIn::kEmptyGlyphList, stand_in<StandIn::kEmptyGlyphList>);
    t.add(StandIn::kRubyBound, stand_in<StandIn::kRubyBound>);
    t.add(StandIn::kPushWord, stand_in<StandIn::kPushWord>);
    t.add(StandIn::kPopWord, stand_in<StandIn::kPopWord>);
    t.add(StandIn::kGlyphEntry, stand_in<StandIn::kGlyphEntry>);
    t.add(StandIn::kPenGetX, stand_in<StandIn::kPenGetX>);
    t.add(StandIn::kPenGetY, stand_in<StandIn::kPenGetY>);
    t.add(StandIn::kPenGetKind, stand_in<StandIn::kPenGetKind>);
    t.add(StandIn::kPenGetSize, stand_in<StandIn::kPenGetSize>);
    t.add(StandIn::kPenSetX, stand_in<StandIn::kPenSetX>);
    t.add(StandIn::kPenSetY, stand_in<StandIn::kPenSetY>);
    t.add(StandIn::kPlaceSecondPen, stand_in<StandIn::kPlaceSecondPen>);
  }

  ReplacementFamilyRegistry registry_;
  TextServers text_;
  StandardSourceCallRouter router_;
  DispatcherNativeServices native_;
  std::unique_ptr<fixtures::GuestMachine> machine_;
  std::unique_ptr<fixtures::HandRun> run_;
};

inline constexpr std::uint32_t word(std::int32_t value) {
  return static_cast<std::uint32_t>(value);
}
inline constexpr Rec kFont = Rec::kFont;
inline constexpr Rec kPen = Rec::kFirstPen;
inline constexpr Rec kRubyPen = Rec::kSecondPen;

// The glyphs of the lookup stand-in: a base glyph 17 wide and three ruby glyphs.
inline constexpr std::uint32_t kBase = 0x889F;
inline constexpr std::uint32_t kRubyA = 0x82A0;
inline constexpr std::uint32_t kRubyB = 0x82A2;
inline constexpr std::uint32_t kRubyC = 0x82A4;
inline constexpr std::uint32_t kSpace = 0x8140;
// Ruby glyphs are looked up in this kind, whatever the second pen holds.
inline constexpr std::uint32_t kRubyKind = 1;

// Margins 32 and 48, limits 600 and 400, line counter 5, ruby bound 119; the first pen at
// (100, 80), kind 0, size 20, spacing 1 and 6; the second pen at (90, 70), kind 1, size 12,
// spacing 2 and 0, ruby offset -4; the lists' pools with 7 and 3 glyphs and packing cursors
// away from the origin; glyphs for the lookup.
inline void lay_out(FontObjectMachine& m) {
  m.set({{kFont, FontObject::kLeftMargin, 32},
         {kFont, FontObject::kTopMargin, 48},
         {kFont, FontObject::kRightLimit, 600},
         {kFont, FontObject::kBottomLimit, 400},
         {kFont, FontObject::kLineCounter, 5},
         {kFont, FontObject::kRubyBound, 119},
         {kPen, FontPen::kX, 100},
         {kPen, FontPen::kY, 80},
         {kPen, FontPen::kSize, 20},
         {kPen, FontPen::kKind, 0},
         {kPen, FontPen::kLetterSpacing, 1},
         {kPen, FontPen::kLineSpacing, 6},
         {kPen, FontPen::kColour, 0x11223344},
         {kPen, FontPen::kSecondColour, 0x55667788},
         {kRubyPen, FontPen::kX, 90},
         {kRubyPen, FontPen::kY, 70},
         {kRubyPen, FontPen::kSize, 12},
         {kRubyPen, FontPen::kKind, 1},
         {kRubyPen, FontPen::kLetterSpacing, 2},
         {kRubyPen, FontPen::kLineSpacing, 0},
         {kRubyPen, FontPen::kRubyOffset, word(-4)},
         {kRubyPen, FontPen::kColour, 0x99AABBCC},
         {kRubyPen, FontPen::kSecondColour, 0xDDEEFF00},
         {Rec::kFirstList, GlyphList::kPackX, 10},
         {Rec::kFirstList, GlyphList::kPackY, 20},
         {Rec::kFirstList, GlyphList::kRowHeight, 24},
         {Rec::kSecondList, GlyphList::kPackX, 6},
         {Rec::kSecondList, GlyphList::kPackY, 12},
         {Rec::kSecondList, GlyphList::kRowHeight, 12},
         {Rec::kFirstPool, GlyphPool::kUsed, 7},
         {Rec::kSecondPool, GlyphPool::kUsed, 3}});
  m.add_glyph(kBase, 17);
  m.add_glyph(kRubyA, 5);
  m.add_glyph(kRubyB, 5);
  m.add_glyph(kRubyC, 7);
}

}  // namespace hq7::font_object_testing
