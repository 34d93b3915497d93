#include "guest/control_transfer_entries.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "guest/nested_guest_call.h"

namespace hq7 {

namespace {

// Sorted, for the membership test. The story end 0x133F60, which its class's adapter stubs reach
// through the router, restarts the script and opens the manager's menu opener, whose callees are
// routed: it runs on a nesting level of its own, where the router can serve them.
constexpr std::array<std::uint32_t, 25> kNestedMembers = {
    0x100D78, 0x100DD0, 0x100E38, 0x100E78, 0x100EE0, 0x100F18, 0x100FD8, 0x10C8F8, 0x11A210,
    0x11A220, 0x124D48, 0x124E38, 0x124F00, 0x1253E8, 0x12C0C0, 0x12C1C8, 0x12C1F8, 0x12C318,
    0x12C330, 0x12C428, 0x12C5A8, 0x12C5D8, 0x12C6F8, 0x12C710, 0x133F60};
constexpr std::array<std::uint32_t, 6> kPlainMembers = {0x10D260, 0x1218F8, 0x122070,
                                                        0x122090, 0x1220D0, 0x122118};

bool member_of(std::span<const std::uint32_t> members, std::uint32_t target) {
  return std::binary_search(members.begin(), members.end(), target);
}

}  // namespace

std::span<const std::uint32_t> ControlTransferEntries::nested_members() { return kNestedMembers; }

std::span<const std::uint32_t> ControlTransferEntries::plain_members() { return kPlainMembers; }

bool ControlTransferEntries::handles(std::uint32_t target) const {
  return member_of(kNestedMembers, target) || member_of(kPlainMembers, target);
}

std::uint64_t ControlTransferEntries::call(const RoutedCall& call) {
  if (member_of(kNestedMembers, call.target())) {
    return NestedGuestCall(call.dispatcher, call.ram, call.target(), call.a0(), call.a1(),
                           call.a2(), call.a3(), call.services());
  }
  if (member_of(kPlainMembers, call.target())) {
    return call_guest_plain(call.dispatcher, call.ram, call.target(), call.a0(), call.a1(),
                            call.services());
  }
  throw std::runtime_error(kUnrecoveredControlTransferMessage);
}

}  // namespace hq7
