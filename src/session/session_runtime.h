#pragma once

// Everything a session runs the game's code with that does not depend on the session: the table
// of translated routines, the replacement families and native servers, the router, the native
// services with their hooks, the dispatcher over them and the card worker threads. The product
// builds one for the process; every session borrows it. Tests build theirs with stand-ins for
// routines and services that are not the subject of the test.

#include <functional>
#include <memory>
#include <string>

#include "effects/sandbox/effect_drivers.h"
#include "effects/sandbox/generated_effects.h"
#include "guest/frame_runner.h"
#include "guest/guest_call_dispatcher.h"
#include "guest/replacement_family_registry.h"
#include "guest/source_call_router.h"
#include "guest/translated_function_table.h"
#include "persist/card_threads.h"

namespace hq7 {

// What a test adds to, or puts in place of, the product's registration. Each callback runs after
// the product's own registration of its kind, on a table or registry of its own that starts
// empty; what it registers takes the place of the product's at the same address or slot, and the
// product's fills the rest. A null callback adds nothing.
struct SessionRuntimeStandIns {
  std::function<void(TranslatedFunctionTable&)> translations;
  std::function<void(ReplacementFamilyRegistry&)> families;
  // Generated effect routines and runners, on a GeneratedEffects of its own.
  std::function<void(GeneratedEffects&)> generated_effects = nullptr;
};

class SessionRuntime {
 public:
  // card_product_code is the disc's product code, which names the card's save marker files; with
  // an empty one the card library is not served natively and the router refuses its routines.
  explicit SessionRuntime(SessionRuntimeStandIns stand_ins = {},
                          std::string card_product_code = {});
  ~SessionRuntime();
  SessionRuntime(const SessionRuntime&) = delete;
  SessionRuntime& operator=(const SessionRuntime&) = delete;

  const TranslatedFunctionTable& table() const;
  ReplacementFamilyRegistry& registry() const;
  SourceCallRouter& router() const;
  // Over the table, the router, the native services and the card threads' semaphores.
  const GuestCallDispatcher& dispatcher() const;
  const CardThreads& card_threads() const;
  // The tick's panel services; a step nobody has built yet refuses by name when it has work.
  TickPanelServices panel_services() const;
  // The effect drivers over the frozen generated effect routines; also the screen tasks'.
  EffectDrivers& effect_drivers() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace hq7
