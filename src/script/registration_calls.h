#pragma once

// Native calls that run a game routine as guest code inside the caller's guest transaction, with
// a services record whose only member is the given ChoiceServices.

#include <cstdint>

#include "guest/guest_call_dispatcher.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

inline constexpr char kTransferTransactionMessage[] = "choice transfer requires caller transaction";
inline constexpr char kProgressTransactionMessage[] =
    "Progress registration requires caller transaction";
inline constexpr char kChoiceTransactionMessage[] =
    "Choice registration requires caller transaction";
inline constexpr char kPageTransactionMessage[] = "Page registration requires caller transaction";

// The game's script_data_transfer.
inline constexpr std::uint32_t kScriptDataTransferRoutine = 0x10D868;
// The registration routines.
inline constexpr std::uint32_t kRegisterProgressRoutine = 0x19CB50;
inline constexpr std::uint32_t kRegisterChoiceRoutine = 0x19C910;
inline constexpr std::uint32_t kRegisterPageRoutine = 0x19C868;

// Runs script_data_transfer (a0 ScriptData, a1 block, a2 label name, a3 one-way flag) through a
// nested guest call; refused with std::logic_error before any access when ram has no open
// transaction. Its writes belong to the caller's transaction.
std::uint64_t run_script_data_transfer(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                       std::uint32_t a0, std::uint64_t a1, std::uint64_t a2,
                                       std::uint64_t a3, ChoiceServices* choice_services);

// The registration routines with a0 (and a1) from the caller and the other arguments 0, under
// the same rules as the transfer.
std::uint64_t run_register_progress(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                    std::uint32_t a0, ChoiceServices* choice_services);
std::uint64_t run_register_choice(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                  std::uint32_t a0, std::uint64_t a1,
                                  ChoiceServices* choice_services);
std::uint64_t run_register_page(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                std::uint32_t a0, std::uint64_t a1,
                                ChoiceServices* choice_services);

}  // namespace hq7
