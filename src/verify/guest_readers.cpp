/*
 * Follows pointers through guest memory and turns what it finds into plain values for the runs.
 * The wait and script readers start from the manager's words and tell the kinds of wait apart by
 * the input owner's address or its method table. The snow search starts from the screen task pool
 * instead and walks each candidate's particle list. Both label readers share one bounded reader
 * and differ only in their failure message.
 */
#include "verify/guest_readers.h"

#include <bit>
#include <stdexcept>

#include "effects/ports/particle_effect.h"
#include "guest/guest_ram.h"

namespace hq7 {
namespace {

constexpr std::uint32_t kLabelBytes = 64;
constexpr std::uint32_t kScriptBase = 4;
constexpr std::uint32_t kLabelCount = 200;
constexpr std::uint32_t kLabelTable = 204;
constexpr std::uint32_t kSelector = 208;
constexpr std::uint32_t kLabelIndex = 212;
constexpr std::uint32_t kCursor = 216;
constexpr std::uint32_t kLabelNameOffset = 8;

constexpr std::uint32_t kScreenTaskCount = 23;
constexpr std::uint32_t kScreenTaskBytes = 48;
constexpr std::uint32_t kTaskActive = 0;
constexpr std::uint32_t kTaskDraw = 24;
constexpr std::uint32_t kTaskHidden = 40;
constexpr std::uint32_t kTaskParticles = 44;

// The check covers all 64 bytes even when the text ends sooner. A NUL in the last byte still gives
// a 63-byte label; without one the loop runs out and failure is thrown.
std::string bounded_label(GuestRam& ram, std::uint32_t address, const char* failure) {
  ram.check(address, kLabelBytes);
  std::string text;
  for (std::uint32_t at = 0; at < kLabelBytes; ++at) {
    const std::uint8_t byte = ram.load8(address + at);
    if (byte == 0) return text;
    text.push_back(static_cast<char>(byte));
  }
  throw std::runtime_error(failure);
}

bool counts_as_snow(std::uint32_t index) { return index < 10 || index > 12; }

// A particle's position and sprite size are floats (the particle record's own form): it shows
// when it lies inside the 640 x 448 frame at a size of at least one pixel.
bool visible_particle(float x, float y, float size) {
  // The upper edges are exclusive: x 639.5 counts and x 640 does not. A NaN fails its comparison,
  // so such a particle is not counted.
  return x >= 0.0f && x < 640.0f && y >= 0.0f && y < 448.0f && size >= 1.0f;
}

float load_float(GuestRam& ram, std::uint32_t address) {
  return std::bit_cast<float>(ram.load32(address));
}

}  // namespace

std::string read_choice_label(GuestRam& ram, std::uint32_t address) {
  return bounded_label(ram, address, "Invalid original choice label");
}

std::string read_actor_label(GuestRam& ram, std::uint32_t address) {
  return bounded_label(ram, address, "Invalid original actor branch label");
}

std::uint32_t wait_context_slot(GuestRam& ram, std::uint32_t manager) {
  return ram.load32(ram.load32(ram.load32(manager + verify_words::kManagerInputOwner)));
}

bool choice_waits(GuestRam& ram, std::uint32_t manager) {
  const std::uint32_t owner = ram.load32(manager + verify_words::kManagerInputOwner);
  if (owner == 0) return false;
  const std::uint32_t methods = ram.load32(owner);
  return methods != 0 && ram.load32(methods) == verify_words::kChoiceInputHandler;
}

bool page_waits(GuestRam& ram, std::uint32_t manager) {
  const std::uint32_t owner = ram.load32(manager + verify_words::kManagerInputOwner);
  // Without the zero test, an absent owner would match a text-wait word that is itself 0.
  return owner != 0 && (owner == ram.load32(verify_words::kTextWaitB) ||
                        owner == ram.load32(verify_words::kTextWaitA));
}

ScriptPosition read_script_position(GuestRam& ram, std::uint32_t manager) {
  const std::uint32_t script = ram.load32(manager + verify_words::kManagerScript);
  // The script base is subtracted from the cursor, so a cursor of base + 16 gives offset 16
  // wherever the script lies in memory.
  return {ram.load32(script + kSelector), ram.load32(script + kLabelIndex),
          ram.load32(script + kCursor) - ram.load32(script + kScriptBase)};
}

std::optional<std::string> script_label_name(GuestRam& ram, std::uint32_t manager,
                                             std::uint32_t index) {
  const std::uint32_t script = ram.load32(manager + verify_words::kManagerScript);
  // The bound comes before the table load, so an index past the count reads no table word. Entries
  // are 4-byte addresses: index 3 is read at table + 12, and its text starts 8 bytes into the
  // record.
  if (index >= ram.load32(script + kLabelCount)) return std::nullopt;
  const std::uint32_t entry = ram.load32(ram.load32(script + kLabelTable) + 4 * index);
  if (entry == 0) return std::nullopt;
  return read_choice_label(ram, entry + kLabelNameOffset);
}

std::optional<SnowSample> find_snow_over_text(GuestRam& ram) {
  const std::uint32_t tasks = ram.load32(verify_words::kScreenTasks);
  if (tasks == 0) return std::nullopt;
  for (std::uint32_t index = 0; index < kScreenTaskCount; ++index) {
    const std::uint32_t task = tasks + index * kScreenTaskBytes;
    if (!counts_as_snow(index) || ram.load32(task + kTaskActive) == 0 ||
        ram.load32(task + kTaskHidden) != 0 ||
        ram.load32(task + kTaskDraw) != verify_words::kSnowDraw)
      continue;
    // Only a task that passed the tests above reaches the binding, which supplies the particle
    // count that bounds the loop below.
    SnowSample sample{index, particle_heap_binding(ram, task), 0};
    const std::uint32_t list = ram.load32(task + kTaskParticles) + ParticleWorkspace::kParticles;
    for (std::uint32_t particle = 0; particle < sample.particles; ++particle) {
      const std::uint32_t entry = list + particle * Particle::kRecordSize;
      if (visible_particle(load_float(ram, entry + Particle::kX),
                           load_float(ram, entry + Particle::kY),
                           load_float(ram, entry + Particle::kSpriteSize)))
        ++sample.visible;
    }
    // Tested after the whole list, so visible is the task's full count. A task with 3 visible
    // particles is passed over and the search goes on; one with 4 is returned.
    if (sample.visible > 3) return sample;
  }
  return std::nullopt;
}

}  // namespace hq7
