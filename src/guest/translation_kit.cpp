/*
 * Reports a PC at which a translated routine cannot resume, as an exception naming both routine
 * and address.
 */
#include "guest/translation_kit.h"

#include <stdexcept>
#include <string>

#include "guest/guest_hex.h"

namespace hq7 {

void raise_unknown_resume_point(std::uint32_t routine, std::uint32_t pc) {
  throw std::logic_error("Translated routine " + routine_name_text(routine) + " cannot resume at " +
                         guest_address_text(pc));
}

}  // namespace hq7
