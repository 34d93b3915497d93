// The script interpreter object's module: the small methods that the game also runs as translated
// code. Each is the same method the native script-data services run, on the run's memory, so that
// both give one result and raise one message; among them the label lookup 0x10F820, whose walk of
// a bucket chain stops with "10f820 requires a present label: ..." where the game's walk, having
// no end test, would step on from address 0 or past its last record.

#include "guest/translation_kit.h"
#include "script/script_data_methods.h"
#include "translated/engine/engine_module.h"

namespace hq7 {

namespace {

template <std::uint32_t kEntry>
std::uint64_t script_data_method(CallerToken token, GuestContext& ctx, GuestMemory& memory) {
  GuestCode g(token, ctx, memory);
  ctx.r(kV0) = serve_script_data_entry(ScriptDataAccess(memory), kEntry, ctx.w(kA0), ctx.r(kA1),
                                       ctx.r(kA2), ctx.r(kA3));
  return g.ret();
}

template <std::uint32_t... kEntries>
void add_methods(TranslatedFunctionTable& table) {
  (table.add(kEntries, script_data_method<kEntries>), ...);
}

}  // namespace

void register_script_data(TranslatedFunctionTable& table) {
  add_methods<0x10D700, 0x10D738, 0x10D740, 0x10D748, 0x10D780, 0x10D830, 0x10DAE8, 0x10DB48,
              0x10E630, 0x10E658, 0x10E748, 0x10E878, 0x10EEA0, 0x10EEE8, 0x10EF60, 0x10F628,
              0x10F820, 0x10F898, 0x10FA48, 0x10FA68, 0x10FA88>(table);
}

}  // namespace hq7
