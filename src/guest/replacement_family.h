#pragma once

// What the router hands a native server or a replacement family: one routed call with its
// arguments, the dispatcher and router to run further routines with, and guest access that
// reaches the calling run's scratchpad.

#include <cstdint>

#include "guest/guest_memory.h"
#include "guest/guest_ram.h"
#include "guest/source_services.h"

namespace hq7 {

class GuestCallDispatcher;
class SourceCallRouter;

// The arguments of one router call.
struct SourceCall {
  std::uint32_t target = 0;
  std::uint32_t a0 = 0;
  std::uint64_t a1 = 0;
  std::uint64_t a2 = 0;
  std::uint64_t a3 = 0;
  SourceServices* services = nullptr;
  // The run whose translated code made the call, or null for a call of native code. A plain
  // run keeps its stack in its scratchpad, so stack-held out-parameters of its calls are
  // scratchpad addresses that only this run can reach.
  GuestMemory* caller = nullptr;
};

// One call as a server or family receives it.
struct RoutedCall {
  const GuestCallDispatcher& dispatcher;
  SourceCallRouter& router;
  GuestRam& ram;
  SourceCall args;

  std::uint32_t target() const { return args.target; }
  std::uint32_t a0() const { return args.a0; }
  std::uint64_t a1() const { return args.a1; }
  std::uint64_t a2() const { return args.a2; }
  std::uint64_t a3() const { return args.a3; }
  SourceServices* services() const { return args.services; }

  // Guest access at an address the call was given: an address in the scratchpad goes to the
  // calling run's scratchpad; every other address, and every address of a native caller, goes
  // through the bounds check and the journal of the GuestRam.
  std::uint8_t load8(std::uint32_t address) const;
  std::uint16_t load16(std::uint32_t address) const;
  std::uint32_t load32(std::uint32_t address) const;
  void store8(std::uint32_t address, std::uint8_t value) const;
  void store16(std::uint32_t address, std::uint16_t value) const;
  void store32(std::uint32_t address, std::uint32_t value) const;

  // Runs another routine through the router on behalf of the same caller.
  std::uint64_t route(std::uint32_t routine, std::uint32_t a0 = 0, std::uint64_t a1 = 0,
                      std::uint64_t a2 = 0, std::uint64_t a3 = 0,
                      SourceServices* services = nullptr) const;
  // Runs a routine that has (or will have) a translation as a nested guest call with the given
  // arguments and this call's services. Until the dispatcher's table holds the translation, the
  // call is refused as the router refuses a routine it cannot serve.
  std::uint64_t run_translation(std::uint32_t routine, std::uint32_t a0, std::uint64_t a1,
                                std::uint64_t a2, std::uint64_t a3) const;
};

// A native server of routed calls: answers the routine named by call.target().
class SourceCallServer {
 public:
  virtual ~SourceCallServer() = default;
  // The routine's v0; a word result is returned sign-extended from 32 bits.
  virtual std::uint64_t call(const RoutedCall& call) = 0;
};

// A replacement family: a membership test over guest addresses and the call that serves them.
class ReplacementFamily : public SourceCallServer {
 public:
  virtual bool handles(std::uint32_t target) const = 0;
};

}  // namespace hq7
