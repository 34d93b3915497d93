#pragma once

#include <cstdint>

namespace hq7 {

struct GuestContext;
struct GuestMemory;

// Opaque to translated code: passed on unchanged to every call it makes. Runners pass the
// address of the run's GuestRun (guest/guest_call_dispatcher.h), which carries the dispatcher.
using CallerToken = const void*;

// A game function translated by hand. Its result word is unused: the context's PC and the
// GuestMemory's suspend_status carry the outcome.
using TranslatedFunction = std::uint64_t (*)(CallerToken, GuestContext&, GuestMemory&);

}  // namespace hq7
