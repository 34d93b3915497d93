// The scene command script: a text of keyword tokens, some followed by argument tokens, each
// command calling one routine of the display, scene, panel or animation modules. 0x141F10 reads
// the text token by token and dispatches on the keywords, which are strings of the game's data
// named by their addresses and compared over a fixed length each. Beside it, the two routines
// that set and clear the movie player's flag word.
//
// The routine is written as its commands' steps over one table: each step is one call (a token
// read, a keyword compare, a command routine), each call has its own site, and a resume finds its
// place in the table from the site it returns to. Its state lives in s0 (the current token), s1
// (the selector) and the context's result registers.

#include <array>
#include <cstdint>
#include <span>

#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {

namespace {

struct Routine {
  static constexpr std::uint32_t kScript = 0x141F10;
  static constexpr std::uint32_t kSetMovieFlag = 0x194660;
  static constexpr std::uint32_t kClearMovieFlag = 0x194680;
};

struct Callee {
  static constexpr std::uint32_t kTokenStart = 0x136808;
  static constexpr std::uint32_t kNextToken = 0x136810;
  static constexpr std::uint32_t kCompare = 0x1FC490;
  static constexpr std::uint32_t kToInteger = 0x1FB958;
  static constexpr std::uint32_t kStringLength = 0x1FDC64;
  static constexpr std::uint32_t kNumberA = 0x1FB940;
  static constexpr std::uint32_t kNumberToFloat = 0x1F99D0;
  static constexpr std::uint32_t kAnimationFlush = 0x146C18;
};

// The scene state record and its animation record, which one command flushes.
constexpr std::uint32_t kSceneState = 0x206250;
constexpr std::uint32_t kSceneAnimation = 0x2062E0;

// A keyword: a compare of length bytes with the string at address; value is what a match gives
// (an argument, or the command that a dispatch runs).
struct Keyword {
  std::uint32_t address;
  std::uint32_t length;
  std::uint32_t value = 0;
};

enum class StepKind : std::uint8_t {
  kTokenOrReturn,  // the next token; none ends the whole text
  kTokenOrEnd,     // the next token; none ends the command
  kMatch,          // compares the token with each keyword: the first match gives its value
  kDispatch,       // compares the token with each keyword: the first match runs its command
  kCall,           // calls the routine with a0 from the argument
  kGate,           // the rest of the command only with a non-zero selector
};

enum class Argument : std::uint8_t {
  kNone,
  kConstant,  // the step's value
  kResult,    // the previous call's v0
  kToken,     // the current token
  kMatched,   // the value of the keyword the last match found
  kFloat,     // f12 = the previous call's f0
};

struct Step {
  StepKind kind;
  std::span<const Keyword> keywords = {};
  std::uint32_t routine = 0;
  Argument argument = Argument::kNone;
  std::uint32_t value = 0;
  // A match without a hit gives this value instead of ending the command.
  bool has_fallback = false;
  std::uint32_t fallback = 0;
};

constexpr Step token_or_return() { return {StepKind::kTokenOrReturn}; }
constexpr Step token() { return {StepKind::kTokenOrEnd}; }
constexpr Step match(std::span<const Keyword> keywords) { return {StepKind::kMatch, keywords}; }
constexpr Step dispatch(std::span<const Keyword> keywords) {
  return {StepKind::kDispatch, keywords};
}
constexpr Step call(std::uint32_t routine, Argument argument = Argument::kNone,
                    std::uint32_t value = 0) {
  return {StepKind::kCall, {}, routine, argument, value};
}
constexpr Step gate() { return {StepKind::kGate}; }

// The command numbers: the loop's own body, the three top-level commands, then the commands that
// follow the first top-level keyword.
constexpr std::uint32_t kLoopBody = 0;
constexpr std::uint32_t kFirstTopCommand = 1;
constexpr std::uint32_t kFirstSecondCommand = 4;

constexpr std::array<Keyword, 3> kTopKeywords = {{
    {0x2362E0, 4, kFirstTopCommand},
    {0x22BA20, 9, kFirstTopCommand + 1},
    {0x236348, 7, kFirstTopCommand + 2},
}};

constexpr std::array<Keyword, 23> kSecondKeywords = {{
    {0x22BA30, 15, kFirstSecondCommand + 0},  {0x2362E8, 8, kFirstSecondCommand + 1},
    {0x22BA40, 11, kFirstSecondCommand + 2},  {0x22BA50, 17, kFirstSecondCommand + 3},
    {0x22BA68, 15, kFirstSecondCommand + 4},  {0x22BA78, 17, kFirstSecondCommand + 5},
    {0x22BA90, 19, kFirstSecondCommand + 6},  {0x236318, 8, kFirstSecondCommand + 7},
    {0x22BAA8, 15, kFirstSecondCommand + 8},  {0x22BAB8, 21, kFirstSecondCommand + 9},
    {0x22BAD0, 20, kFirstSecondCommand + 10}, {0x22BAE8, 12, kFirstSecondCommand + 11},
    {0x22BAF8, 11, kFirstSecondCommand + 12}, {0x22BB08, 12, kFirstSecondCommand + 13},
    {0x22BB18, 12, kFirstSecondCommand + 14}, {0x22BB28, 15, kFirstSecondCommand + 15},
    {0x236320, 6, kFirstSecondCommand + 16},  {0x22BB38, 16, kFirstSecondCommand + 17},
    {0x22BB48, 14, kFirstSecondCommand + 18}, {0x22BB58, 9, kFirstSecondCommand + 19},
    {0x236328, 7, kFirstSecondCommand + 20},  {0x22BB98, 11, kFirstSecondCommand + 21},
    {0x22BBA8, 9, kFirstSecondCommand + 22},
}};

constexpr std::array<Keyword, 2> kSecondTopArguments = {{{0x22BBB8, 9}, {0x236350, 8}}};
constexpr std::array<Keyword, 1> kThirdTopArguments = {{{0x236358, 7}}};
constexpr std::array<Keyword, 1> kScreenModes = {{{0x2362F0, 5, 1}}};
constexpr std::array<Keyword, 4> kScreenLayouts = {
    {{0x2362F8, 4, 0}, {0x236300, 5, 1}, {0x236308, 4, 2}, {0x236310, 3, 3}}};
constexpr std::array<Keyword, 6> kPanelModes = {{{0x22BB68, 9, 1},
                                                 {0x236330, 7, 3},
                                                 {0x236338, 8, 4},
                                                 {0x236340, 7, 5},
                                                 {0x22BB78, 9, 6},
                                                 {0x22BB88, 11, 7}}};

// A number argument: the next token converted twice, its float handed on in f12.
constexpr std::array<Step, 4> number_then(std::uint32_t routine) {
  return {token(), call(Callee::kNumberA, Argument::kToken),
          call(Callee::kNumberToFloat, Argument::kResult), call(routine, Argument::kFloat)};
}

constexpr Step kLoopSteps[] = {token_or_return(), dispatch(kTopKeywords)};
constexpr Step kTop0[] = {token_or_return(), dispatch(kSecondKeywords)};
constexpr Step kTop1[] = {token_or_return(), match(kSecondTopArguments)};
constexpr Step kTop2[] = {token_or_return(), match(kThirdTopArguments)};
constexpr Step kSkipToken[] = {token()};
constexpr Step kScreenMode[] = {token(),
                                {StepKind::kMatch, kScreenModes, 0, Argument::kNone, 0, true, 2},
                                call(0x13D5A0, Argument::kMatched)};
constexpr Step kScreenLayout[] = {token(), match(kScreenLayouts),
                                  call(0x13D5B0, Argument::kMatched)};
constexpr auto kNumberA = number_then(0x13D5C0);
constexpr auto kNumberB = number_then(0x13D5D0);
constexpr auto kNumberC = number_then(0x13D608);
constexpr auto kNumberD = number_then(0x13D640);
constexpr Step kSceneValue[] = {call(0x136908), call(0x13D6A0, Argument::kResult)};
constexpr Step kConvertAndMeasure[] = {token(), call(Callee::kToInteger, Argument::kToken),
                                       call(Callee::kStringLength, Argument::kToken)};
constexpr Step kConvertTwo[] = {token(), call(Callee::kToInteger, Argument::kToken), token(),
                                call(Callee::kNumberA, Argument::kToken)};
constexpr auto kNumberE = number_then(0x13D680);
constexpr Step kDisplayOn[] = {call(0x13D690, Argument::kConstant, 1)};
constexpr Step kDisplayOff[] = {call(0x13D690, Argument::kConstant, 0)};
constexpr Step kSceneA[] = {call(0x135A58)};
constexpr Step kSceneB[] = {call(0x135A80), gate(),
                            call(Callee::kAnimationFlush, Argument::kConstant, kSceneAnimation),
                            call(0x13EEE8)};
constexpr auto kNumberF = number_then(0x135A08);
constexpr Step kNameEntryA[] = {call(0x14D5C8)};
constexpr Step kNameEntryB[] = {call(0x14D630)};
constexpr Step kPanelMode[] = {token(), match(kPanelModes), call(0x135C78, Argument::kMatched)};
constexpr Step kAnimationRegion[] = {call(0x147928)};
constexpr Step kSceneC[] = {call(0x135C18)};
constexpr Step kPointerReset[] = {call(0x135C30)};

constexpr std::array<std::span<const Step>, kFirstSecondCommand + kSecondKeywords.size()>
    kCommands = {
        kLoopSteps,
        kTop0,
        kTop1,
        kTop2,
        kSkipToken,
        kScreenMode,
        kScreenLayout,
        kNumberA,
        kNumberB,
        kNumberC,
        kNumberD,
        kSceneValue,
        kConvertAndMeasure,
        kConvertAndMeasure,
        kConvertTwo,
        kNumberE,
        kDisplayOn,
        kDisplayOff,
        kSceneA,
        kSceneB,
        kNumberF,
        kNameEntryA,
        kNameEntryB,
        kPanelMode,
        kAnimationRegion,
        kSceneC,
        kPointerReset,
};

// s0 the token, s1 the selector, s2 the scene state record.
struct Script {
  static constexpr GuestFrame kFrame{32, {{kS0, 0}, {kS1, 8}, {kS2, 16}, {kRa, 24}}};
  static constexpr std::uint32_t kTokenStartSite = 0x141F2C;
  static constexpr std::uint32_t kLoopHead = 0x141F34;
  // The loop's body and the first top-level command keep their calls in one run of sites from
  // here; every other command has a block of eight sites.
  static constexpr std::uint32_t kLoopSites = 0x141F3C;
  static constexpr std::uint32_t kFirstCommandSites = 0x141F5C;
  static constexpr std::uint32_t kBlockSites = 0x142024;
  static constexpr std::uint32_t kBlockSize = 0x40;
  static constexpr std::uint32_t kSiteSize = 8;
};

std::uint32_t calls_of(const Step& step) {
  switch (step.kind) {
    case StepKind::kMatch:
    case StepKind::kDispatch:
      return static_cast<std::uint32_t>(step.keywords.size());
    case StepKind::kGate:
      return 0;
    default:
      return 1;
  }
}

std::uint32_t first_site(std::uint32_t command) {
  if (command == kLoopBody) return Script::kLoopSites;
  if (command == kFirstTopCommand) return Script::kFirstCommandSites;
  return Script::kBlockSites + Script::kBlockSize * (command - 2);
}

// The site of call k of step s of a command.
std::uint32_t site_of(std::uint32_t command, std::uint32_t s, std::uint32_t k) {
  std::uint32_t slot = k;
  for (std::uint32_t i = 0; i < s; ++i) slot += calls_of(kCommands[command][i]);
  return first_site(command) + Script::kSiteSize * slot;
}

struct Place {
  std::uint32_t command = 0;
  std::uint32_t step = 0;
  std::uint32_t call = 0;
};

// The place whose call returns to pc, if any.
bool place_of_return(std::uint32_t pc, Place& place) {
  const std::uint32_t site = pc - 8;
  for (std::uint32_t c = 0; c < kCommands.size(); ++c) {
    std::uint32_t at = first_site(c);
    if (site < at) continue;
    for (std::uint32_t s = 0; s < kCommands[c].size(); ++s) {
      const std::uint32_t calls = calls_of(kCommands[c][s]);
      if (site < at + Script::kSiteSize * calls && (site - at) % Script::kSiteSize == 0) {
        place = {c, s, (site - at) / Script::kSiteSize};
        return true;
      }
      at += Script::kSiteSize * calls;
    }
  }
  return false;
}

// The address the call of place goes to, its arguments set.
std::uint32_t prepare_call(GuestCode& g, const Step& step, std::uint32_t k, std::uint32_t matched) {
  GuestContext& ctx = g.context();
  switch (step.kind) {
    case StepKind::kTokenOrReturn:
    case StepKind::kTokenOrEnd:
      return Callee::kNextToken;
    case StepKind::kMatch:
    case StepKind::kDispatch:
      ctx.r(kA0) = ctx.r(kS0);
      ctx.set_w(kA1, step.keywords[k].address);
      ctx.set_w(kA2, step.keywords[k].length);
      return Callee::kCompare;
    default:
      break;
  }
  switch (step.argument) {
    case Argument::kNone:
      break;
    case Argument::kConstant:
      ctx.set_w(kA0, step.value);
      break;
    case Argument::kResult:
      ctx.r(kA0) = ctx.r(kV0);
      break;
    case Argument::kToken:
      ctx.r(kA0) = ctx.r(kS0);
      break;
    case Argument::kMatched:
      ctx.set_w(kA0, matched);
      break;
    case Argument::kFloat:
      ctx.fpr[kF12] = ctx.fpr[kF0];
      break;
  }
  return step.routine;
}

// a0 the command text, a1 the selector: runs the text's commands; v0 = 0 once it is exhausted.
std::uint64_t guest_141F10(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  using F = Script;
  GuestCode g(token, ctx, memory);
  Place at;
  std::uint32_t matched = 0;
  if (ctx.pc == Routine::kScript) {
    F::kFrame.open(g);
    ctx.r(kS1) = ctx.r(kA1);
    ctx.set_w(kS2, kSceneState);
    if (!g.call(Callee::kTokenStart, F::kTokenStartSite)) return 0;
  } else if (ctx.pc != F::kTokenStartSite + 8) {
    if (!place_of_return(ctx.pc, at)) raise_unknown_resume_point(Routine::kScript, ctx.pc);
    goto returned;
  }
  for (;;) {
    {
      const Step& step = kCommands[at.command][at.step];
      const std::uint32_t routine = prepare_call(g, step, at.call, matched);
      if (!g.call(routine, site_of(at.command, at.step, at.call))) return 0;
    }
  returned : {
    const std::span<const Step> steps = kCommands[at.command];
    const Step& step = steps[at.step];
    bool end_command = false;
    switch (step.kind) {
      case StepKind::kTokenOrReturn:
        if (ctx.w(kV0) == 0) {
          ctx.set_w(kV0, 0);
          F::kFrame.close(g);
          return g.ret();
        }
        ctx.r(kS0) = ctx.r(kV0);
        ++at.step;
        break;
      case StepKind::kTokenOrEnd:
        if (ctx.w(kV0) == 0) {
          end_command = true;
          break;
        }
        ctx.r(kS0) = ctx.r(kV0);
        ++at.step;
        break;
      case StepKind::kMatch:
      case StepKind::kDispatch:
        if (ctx.w(kV0) == 0) {
          matched = step.keywords[at.call].value;
          if (step.kind == StepKind::kDispatch) {
            at = {matched, 0, 0};
            continue;
          }
          ++at.step;
          at.call = 0;
        } else if (at.call + 1 < step.keywords.size()) {
          ++at.call;
          continue;
        } else if (step.has_fallback) {
          matched = step.fallback;
          ++at.step;
          at.call = 0;
        } else {
          end_command = true;
        }
        break;
      default:
        ++at.step;
        break;
    }
    while (!end_command && at.step < steps.size() && steps[at.step].kind == StepKind::kGate) {
      if (ctx.w(kS1) == 0) end_command = true;
      ++at.step;
    }
    if (end_command || at.step == steps.size()) {
      at = {kLoopBody, 0, 0};
      g.loop(F::kLoopHead);
    }
  }
  }
}

// The movie player object's address, and its flag word.
constexpr std::uint32_t kMoviePlayerWord = 0x237E78;
constexpr std::uint32_t kMoviePlayerFlag = 1180;

std::uint64_t set_movie_flag(GuestCode& g, std::uint32_t value) {
  const std::uint32_t player = g.load32(kMoviePlayerWord);
  if (player == 0) {
    g.context().set_w(kV0, 1);
    return g.ret();
  }
  g.store32(player + kMoviePlayerFlag, value);
  g.context().set_w(kV0, 0);
  return g.ret();
}

std::uint64_t guest_194660(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return set_movie_flag(g, 1);
}

std::uint64_t guest_194680(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  return set_movie_flag(g, 0);
}

}  // namespace

void register_scene_command_script(TranslatedFunctionTable& table) {
  table.add(Routine::kScript, guest_141F10);
  table.add(Routine::kSetMovieFlag, guest_194660);
  table.add(Routine::kClearMovieFlag, guest_194680);
}

}  // namespace hq7
