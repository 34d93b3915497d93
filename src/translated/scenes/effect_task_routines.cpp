// The effect task module of the executable. Its option query 0x175F78 is a stub the game left in:
// it answers 0 and changes nothing. Page, save, card, chart and scene routines call it, so it runs
// as a translation wherever the game runs, card worker threads included, where nothing is routed.

#include "guest/translation_kit.h"
#include "translated/scenes/scenes_module.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kOptionQuery = 0x175F78;

std::uint64_t guest_175F78(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.set_w(kV0, 0);
  return g.ret();
}

}  // namespace

void register_effect_task_routines(TranslatedFunctionTable& table) {
  table.add(kOptionQuery, guest_175F78);
}

}  // namespace hq7
