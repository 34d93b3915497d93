#pragma once

// Builds the game's manager and the engine objects around it directly in guest memory, as the
// game's start-up code would have left them, in an image into which the executable has just been
// loaded. Everything is built in a working copy of the whole image, published only when every
// step has succeeded, so a failure leaves the session's image and its scenario untouched. With the
// same inputs every object lands at the same address, which the session saves rely on.

#include <cstdint>
#include <span>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/source_call_router.h"
#include "guest/source_services.h"
#include "script/script_data_builder.h"

namespace hq7 {

inline constexpr char kInvalidColdResourcesMessage[] =
    "Invalid cold manager resources or arena ranges";
inline constexpr char kOccupiedSingletonsMessage[] =
    "Cold manager requires vacant original singleton globals";
inline constexpr char kFactoryDiffersMessage[] =
    "Cold manager factory differs from the original ELF";
inline constexpr char kEscapedArenaMessage[] = "Cold constructor escaped its arena";
inline constexpr char kReadbackPoolExhaustedMessage[] =
    "Original readback task pool exhausted at 0x00179B58";

// Where the scene provider, the scene registry, the scene pack's image and its cue index go, and
// the scene pack file.
struct ScenePackLayout {
  std::uint32_t provider = 0;
  std::uint32_t registry = 0;
  std::uint32_t image = 0;
  std::uint32_t index = 0;
  std::uint32_t index_size = 0;
  std::span<const std::uint8_t> file;
};

struct ColdManagerResult {
  std::uint32_t manager = 0;
  // The object of singleton word 0x235F3C.
  std::uint32_t context = 0;
  std::uint32_t factory_objects = 0;
  std::uint32_t empty_factory_slots = 0;
  std::uint32_t registry = 0;
  // The cold heap's cursor after the last object: where later native objects may go.
  std::uint32_t cold_heap_position = 0;
  ScriptDataPlacement script_summary;

  friend bool operator==(const ColdManagerResult&, const ColdManagerResult&) = default;
};

struct ColdArenaRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

class ColdManagerBuilder {
 public:
  // The dispatcher runs the game routines of the script data's construction; the router serves
  // the text page clear that leaves the font at its origin.
  ColdManagerBuilder(const GuestCallDispatcher& dispatcher, SourceCallRouter& router)
      : dispatcher_(dispatcher), router_(router) {}

  // Fills `result` and returns it. On success `ram` holds the graph and `scenario` is released;
  // on failure both are as the caller had them. `layout` may be null: no scene provider or
  // registry is built then.
  ColdManagerResult build(ColdManagerResult& result, GuestRam& ram, ScenarioResource& scenario,
                          ColdArenaRange objects, ColdArenaRange script, ChoiceServices* services,
                          std::span<const std::uint8_t> font, std::uint32_t font_address,
                          const ScenePackLayout* layout) const;

 private:
  const GuestCallDispatcher& dispatcher_;
  SourceCallRouter& router_;
};

}  // namespace hq7
