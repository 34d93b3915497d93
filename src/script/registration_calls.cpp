/*
 * Lets native code run four game routines as guest code. Each entry point pairs its own refusal
 * text with a routine address and hands both to one shared helper, which checks for an open
 * transaction, fills a fresh services record and makes the nested call. The routine's result goes
 * back unchanged. Nothing here opens, commits or rolls back a transaction, so the caller decides
 * what becomes of the routine's writes.
 */
#include "script/registration_calls.h"

#include <stdexcept>

#include "guest/nested_guest_call.h"

namespace hq7 {

namespace {

// Runs routine inside the caller's transaction with a services record whose only member is
// choice_services; refused before any access when no transaction is open.
std::uint64_t run_in_caller_transaction(const char* refusal, std::uint32_t routine,
                                        const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                        std::uint32_t a0, std::uint64_t a1, std::uint64_t a2,
                                        std::uint64_t a3, ChoiceServices* choice_services) {
  // The check has to stay ahead of the nested call: once the routine runs, its writes need a
  // transaction that can still undo them. The refusal text tells which entry point was called.
  if (!ram.in_transaction()) throw std::logic_error(refusal);
  // The record lives in this stack frame, so the pointer to it is valid only until the nested call
  // returns. A null choice_services is passed on as it is.
  SourceServices services;
  services.choice_services = choice_services;
  return NestedGuestCall(dispatcher, ram, routine, a0, a1, a2, a3, &services);
}

}  // namespace

std::uint64_t run_script_data_transfer(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                       std::uint32_t a0, std::uint64_t a1, std::uint64_t a2,
                                       std::uint64_t a3, ChoiceServices* choice_services) {
  return run_in_caller_transaction(kTransferTransactionMessage, kScriptDataTransferRoutine,
                                   dispatcher, ram, a0, a1, a2, a3, choice_services);
}

std::uint64_t run_register_progress(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                    std::uint32_t a0, ChoiceServices* choice_services) {
  return run_in_caller_transaction(kProgressTransactionMessage, kRegisterProgressRoutine,
                                   dispatcher, ram, a0, 0, 0, 0, choice_services);
}

std::uint64_t run_register_choice(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                  std::uint32_t a0, std::uint64_t a1,
                                  ChoiceServices* choice_services) {
  return run_in_caller_transaction(kChoiceTransactionMessage, kRegisterChoiceRoutine, dispatcher,
                                   ram, a0, a1, 0, 0, choice_services);
}

std::uint64_t run_register_page(const GuestCallDispatcher& dispatcher, GuestRam& ram,
                                std::uint32_t a0, std::uint64_t a1,
                                ChoiceServices* choice_services) {
  return run_in_caller_transaction(kPageTransactionMessage, kRegisterPageRoutine, dispatcher, ram,
                                   a0, a1, 0, 0, choice_services);
}

}  // namespace hq7
