#pragma once

// The native replacement family of the game manager's small accessor routines: the cold
// singleton getters, the manager's field getters, flag and counter setters of its sub-records,
// and the routines that save and restore the script context around a sub-script. Works on guest
// memory only, inside its caller's transaction.

#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/replacement_family.h"

namespace hq7 {

inline constexpr char kManagerOpsScopeMessage[] =
    "manager_ops entry outside recovered source scope";
inline constexpr char kManagerOpsGpMessage[] = "manager_ops requires explicit guest gp";
inline constexpr char kManagerSingletonMessage[] =
    "10fb38 cold singleton unresolved: 10fad0 -> allocator; 110628 constructor";
inline constexpr char kContextSingletonMessage[] =
    "1204a0 cold singleton unresolved: 10fad0 allocator; 120450 constructor";
inline constexpr char kModeJumpTargetMessage[] = "125c40 unsupported guest mode jump-table target";
inline constexpr char kMissingScriptDataMessage[] =
    "manager_ops needs the script data services for 0x";

// The two singletons that the session builds without the game's start-up code.
enum class ColdSingleton : std::uint8_t {
  kManager,        // getter 0x10FB38, word gp - 0x7CB0
  kContextObject,  // getter 0x1204A0, word gp - 0x7BB0
};

// The singleton's word; raises when gp is 0 or the word is still 0.
std::uint32_t get_cold_singleton(GuestRam& ram, std::uint32_t gp, ColdSingleton which);

class ManagerOps final : public ReplacementFamily {
 public:
  static constexpr std::uint32_t kManagerGetter = 0x10FB38;
  static constexpr std::size_t kEntryCount = 31;

  // script_data serves the ScriptData methods that the context routines call directly (not
  // through the router); without it those routines refuse.
  explicit ManagerOps(SourceCallServer* script_data = nullptr) : script_data_(script_data) {}

  bool handles(std::uint32_t target) const override;
  // The router's call: the game's gp.
  std::uint64_t call(const RoutedCall& call) override;
  // One entry with an explicit gp. Word results come back sign-extended.
  std::uint64_t call(const RoutedCall& call, std::uint32_t gp);

  // Saves the script context into the three words at record (block, read offset, mode object),
  // makes the context object current and continues the script at the start of block value + 42.
  // Returns the saved read offset.
  std::uint64_t save_script_context(const RoutedCall& call, std::uint32_t record,
                                    std::uint64_t value, std::uint32_t gp);

 private:
  std::uint64_t script_data(const RoutedCall& call, std::uint32_t method, std::uint32_t object,
                            std::uint64_t a1 = 0, std::uint64_t a2 = 0);
  std::uint64_t restore_script_context(const RoutedCall& call, std::uint32_t record,
                                       std::uint32_t gp);
  std::uint64_t save_mode(const RoutedCall& call, std::uint32_t mode, std::uint32_t gp);

  SourceCallServer* script_data_;
};

}  // namespace hq7
