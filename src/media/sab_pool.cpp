/*
 * Keeps the scene's SAB files in a reserved range of guest memory, with a small table of names,
 * addresses and sizes in front of them. group_sab_files checks and places the whole set before it
 * writes anything; sa_play then turns a name into the guest address that the player is given.
 * map_sab_display goes the other way, from the address in the display word back to the table entry
 * and its bytes.
 */
#include "media/sab_pool.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "media/sab_file.h"

namespace hq7 {
namespace {

using P = SabPool;

// Where each file goes, checked against the pool and both readers in the order the files are
// copied, so that the first fault in that order is the one refused.
std::array<std::uint32_t, P::kMaxFiles> place_sab_files(std::span<const SabFileBytes> files) {
  std::array<std::uint32_t, P::kMaxFiles> addresses{};
  std::uint64_t position = P::kFiles;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SabFileBytes& file = files[i];
    // Aligning the previous file's end can carry position past the pool's end, so that is tested
    // before the subtraction, which would otherwise wrap.
    if (file.name.size() > P::kMaxNameLength || position > P::kEnd ||
        file.bytes.size() > P::kEnd - position) {
      throw std::runtime_error(kSabPoolExceededMessage);
    }
    const SabHeader header = parse_sab_header(file.bytes);
    // The layers are discarded; the calls are made for their exceptions, so that a bad frame is
    // refused now and not when it is displayed.
    for (std::uint32_t frame = 0; frame < header.frame_count; ++frame)
      parse_sab_layers(file.bytes, header, frame);
    addresses[i] = static_cast<std::uint32_t>(position);
    // From an aligned address, a file of 100 bytes puts the next one 128 bytes further on.
    position = align_up(position + file.bytes.size(), P::kFileAlignment);
  }
  return addresses;
}

}  // namespace

std::uint32_t group_sab_files(GuestRam& ram, std::span<const SabFileBytes> files) {
  // Must come before place_sab_files, whose array has room for kMaxFiles addresses only.
  if (files.size() > P::kMaxFiles) throw std::runtime_error(kTooManySabFilesMessage);
  const std::array<std::uint32_t, P::kMaxFiles> addresses = place_sab_files(files);
  if (files.empty() && ram.load32(P::kCount) == 0) return 0;
  const auto count = static_cast<std::uint32_t>(files.size());
  ram.store32(P::kCount, count);
  // The old display address may belong to a file that is being replaced.
  ram.store32(P::kDisplayFile, 0);
  ram.store32(P::kDisplayFrame, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const SabFileBytes& file = files[i];
    // Zero-filled, so a name of up to 23 characters keeps its NUL and nothing of a longer earlier
    // name remains.
    std::array<std::uint8_t, P::kNameBytes> name{};
    std::copy(file.name.begin(), file.name.end(), name.begin());
    const std::uint32_t entry = P::entry(i);
    ram.write(entry, name);
    ram.store32(entry + P::kEntryAddress, addresses[i]);
    ram.store32(entry + P::kEntrySize, static_cast<std::uint32_t>(file.bytes.size()));
    ram.write(addresses[i], file.bytes);
  }
  return count;
}

std::uint32_t sa_play(GuestRam& ram, std::uint32_t name) {
  const std::uint32_t count = ram.load32(P::kCount);
  // The count comes from guest memory, so it is limited before it drives a walk over the four
  // entries.
  if (count > P::kMaxFiles) throw std::runtime_error(kCorruptSabMappingMessage);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = P::entry(i);
    bool agree = true;
    // Up to the first difference or the name's NUL, which is compared too: a name that is only a
    // prefix of a resident name differs from it there.
    for (std::uint32_t k = 0; k < P::kNameBytes; ++k) {
      const std::uint8_t wanted = ram.load8(name + k);
      if (ram.load8(entry + k) != wanted) {
        agree = false;
        break;
      }
      if (wanted == 0) break;
    }
    // If two entries bear the same name, the one with the lower index is returned.
    if (agree) return ram.load32(entry + P::kEntryAddress);
  }
  throw std::runtime_error(kSabNotResidentMessage);
}

std::optional<SabDisplay> map_sab_display(GuestRam& ram) {
  const std::uint32_t file = ram.load32(P::kDisplayFile);
  if (file == 0) return std::nullopt;
  const std::uint32_t count = ram.load32(P::kCount);
  if (count > P::kMaxFiles) throw std::runtime_error(kInvalidSabCountMessage);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = P::entry(i);
    if (ram.load32(entry + P::kEntryAddress) != file) continue;
    const std::uint32_t size = ram.load32(entry + P::kEntrySize);
    // The entry is guest data as well, so its range is checked again; file < kEnd is established
    // before the subtraction can wrap.
    if (file < P::kFiles || file >= P::kEnd || size > P::kEnd - file) {
      throw std::runtime_error(kInvalidSabDisplayMessage);
    }
    // A view of guest memory, so a later group_sab_files can change the bytes under it. The frame
    // index is passed on without being compared with the file's frame count.
    return SabDisplay{ram.bytes().subspan(file, size), ram.load32(P::kDisplayFrame)};
  }
  throw std::runtime_error(kExpiredSabDisplayMessage);
}

}  // namespace hq7
