/*
 * Copies each ending's reached flag in list order and drops entries past the 128th.
 */
#include "verify/ending_flags.h"

#include "text/ending_list.h"

namespace hq7 {

EndingFlags::EndingFlags(GuestRam& ram) {
  for (const EndingListEntry& entry : read_ending_list(ram)) {
    if (count == flags.size()) break;
    flags[count++] = entry.reached;
  }
}

}  // namespace hq7
