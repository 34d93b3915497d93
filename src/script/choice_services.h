#pragma once

// The interface through which a host may answer the page, choice and progress hooks of the
// registration routines natively and tell which frontend effects it implements, its two
// implementations of this subsystem, the dispatcher's hook that hands those calls to it, and the
// small queries over guest memory that the choice and input code uses.

#include <array>
#include <cstdint>

#include "guest/guest_ram.h"
#include "guest/native_services.h"
#include "guest/pad_record.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kPageCallbackUnavailableMessage[] = "Page-end source callback unavailable";
inline constexpr char kPageCallbackRendererMessage[] =
    "Page progress callback has no rendering responsibility";
inline constexpr char kNoExternalChoiceInvokeMessage[] =
    "Choice source callback requires an explicit service";
inline constexpr char kNoExternalChoiceRendererMessage[] =
    "Choice readiness requires a real renderer";

// The arguments of one call handed to ChoiceServices::invoke: 64-bit values in guest argument
// order (a0 first), valid only during the call; null when there are none.
struct ChoiceHookCall {
  const std::uint64_t* arguments = nullptr;
  std::uint64_t count = 0;
};

class ChoiceServices {
 public:
  virtual ~ChoiceServices() = default;
  // True when the host answers a call of the guest routine at address itself.
  virtual bool accepts(std::uint32_t address) = 0;
  // Answers the call; the result becomes the guest call's v0.
  virtual std::uint64_t invoke(GuestRam& ram, std::uint32_t address,
                               const ChoiceHookCall* call) = 0;
  // True when the host implements frontend effect feature (0 to 10).
  virtual bool supports(int feature) = 0;
  // True when a host renderer has taken over the choice being shown.
  virtual bool query_renderer() = 0;
};

// What page control hands a progress registration: forwards accepts and invoke to the choice
// services of the services record that built it. Owns nothing; lives on its builder's stack.
class PageSourceCallbacks final : public ChoiceServices {
 public:
  explicit PageSourceCallbacks(SourceServices* outer) : outer_(outer) {}

  bool accepts(std::uint32_t address) override;
  std::uint64_t invoke(GuestRam& ram, std::uint32_t address, const ChoiceHookCall* call) override;
  bool supports(int feature) override;
  bool query_renderer() override;

 private:
  ChoiceServices* outer_services() const;

  SourceServices* outer_;
};

// Declines everything.
class NoExternalChoice final : public ChoiceServices {
 public:
  bool accepts(std::uint32_t address) override;
  std::uint64_t invoke(GuestRam& ram, std::uint32_t address, const ChoiceHookCall* call) override;
  bool supports(int feature) override;
  bool query_renderer() override;
};

// The dispatcher's hook at the three hook call sites of the registration routines: offers the
// hook's target to the run's ChoiceServices and passes the call's a0 and a1 with the count the
// site gives (1 for the progress hook, 2 for the page and choice hooks).
class ChoiceServicesHooks final : public ChoiceCallbackHooks {
 public:
  bool accepts(const SourceServices& services, std::uint32_t callback) override;
  std::uint64_t invoke(GuestRam& ram, const SourceServices& services, std::uint32_t callback,
                       const std::array<std::uint64_t, 2>& block, std::uint32_t mode) override;
};

// The fields of a pad record that the edge read uses.
struct PadEdgeRecord {
  static constexpr std::uint32_t kPendingSample = PadRecord::kPendingSample;
  static constexpr std::uint32_t kPendingButtons = PadRecord::kSample;
  static constexpr std::uint32_t kPreviousButtons = PadRecord::kPreviousSample;
  static constexpr std::uint32_t kNewlyPressed = PadRecord::kNewlyPressed;
};

// The option arrays of a choice task.
struct ChoiceTaskOptions {
  static constexpr std::uint32_t kLabelNames = 28;
  static constexpr std::uint32_t kBlocks = 68;
};

// True when the manager has no pending work and the current script label is not marked as left
// at a gate.
bool current_label_unmarked(GuestRam& ram);

// True when the target label of the choice task's option is flagged to be shown dimmed.
bool choice_option_dimmed(GuestRam& ram, std::uint32_t manager, std::uint32_t task,
                          std::uint32_t option);

// The newly pressed buttons of the pad record, taking its pending sample first.
std::uint16_t take_pad_edges(GuestRam& ram, std::uint32_t pad_record);

}  // namespace hq7
