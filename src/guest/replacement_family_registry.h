#pragma once

// The replacement families and native servers that subsystems above the guest core register
// with the router. The product fills one registry at start-up and hands it to its router by
// reference; a test fills its own with stand-ins. A family or server that is not registered
// serves nothing: the router refuses its addresses with its own message.

#include <array>
#include <cstddef>
#include <cstdint>

#include "guest/replacement_family.h"

namespace hq7 {

// The families in the order the router asks them.
enum class FamilySlot : std::uint8_t {
  kScreenTaskServices,
  kOriginalSaveWriter,
  kManagerOps,
  kCueSemaphores,
  kRecordScopeEntries,
  kNameInputEntries,
  kActorPanelRoutines,
  kChartRoutinePorts,
  kChapterMenuServices,
  kMediaCommand,
  kControlTransferEntries,
  kTextCommandInterpreter,
  kTextDriverEntries,
  kManagerInputEntries,
  kPageStartEntries,
  kPageControl,
  // The card notice's routines of the save module, which have no behaviour of their own here.
  kCardNoticeRoutines,
};
inline constexpr std::size_t kFamilySlotCount = 17;

// Native servers that the router calls for fixed addresses.
enum class ServerSlot : std::uint8_t {
  kActiveCardBank,        // 0x104E10
  kDefaultContextEntry,   // the default-context object routines
  kServeFontObjectReset,  // 0x12F1D0
  kApplyFontStyleCode,    // 0x12FA88
  kDispatchSabFunction,   // the SAB routines
  kMeshUpdate,            // 0x17C498, 0x17C598
  kFlashUpdate,           // 0x17E288
  kParticleConstruct,     // 0x183258
  kParticleUpdate,        // 0x1833F8
  kClearDisplayFields,    // 0x13D048, whose translation needs far more than a routed budget
  kScriptDataEntries,     // 0x10D3D0 to 0x10FAC8
  kChoiceEntries,         // 0x117D00 to 0x11E828
};
inline constexpr std::size_t kServerSlotCount = 12;

// The name a refusal gives for a server that is not registered ("default_context_entry").
const char* server_slot_name(ServerSlot slot);

class ReplacementFamilyRegistry {
 public:
  // Registers family in its slot. A slot registered twice is a fault of the set-up code:
  // std::logic_error.
  void add(FamilySlot slot, ReplacementFamily& family);
  void set_server(ServerSlot slot, SourceCallServer& server);

  // The first family in order whose test accepts target, or null.
  ReplacementFamily* family_for(std::uint32_t target) const {
    for (ReplacementFamily* family : families_) {
      if (family != nullptr && family->handles(target)) return family;
    }
    return nullptr;
  }
  ReplacementFamily* family(FamilySlot slot) const {
    return families_[static_cast<std::size_t>(slot)];
  }
  SourceCallServer* server(ServerSlot slot) const {
    return servers_[static_cast<std::size_t>(slot)];
  }

 private:
  std::array<ReplacementFamily*, kFamilySlotCount> families_{};
  std::array<SourceCallServer*, kServerSlotCount> servers_{};
};

}  // namespace hq7
