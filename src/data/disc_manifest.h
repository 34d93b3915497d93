#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hq7::data {

// Expected identity of one file read from the disc: its SHA-256 as 64 lower-case hexadecimal
// digits and its exact size in bytes.
struct DiscMemberDigest {
  std::string sha256;
  std::uint64_t size = 0;

  friend bool operator==(const DiscMemberDigest&, const DiscMemberDigest&) = default;
};

// A disc member whose path and size the system knows; only its digest comes from the manifest.
struct KnownDiscMember {
  std::string_view path;
  std::uint64_t size;
};

// Size of the game executable named by the disc's SYSTEM.CNF.
inline constexpr std::uint64_t kGameExecutableSize = 1'290'132;

// Every archive member that the session reads, with its size on the supported disc.
std::span<const KnownDiscMember> known_disc_members();

// The digests that prove a disc image is the supported one, and the digest of every member read
// from it. Built from a manifest file; the values are those of the user's own retail disc.
struct DiscManifest {
  std::string volume_sha256;  // the 2,048-byte primary volume descriptor
  std::string root_sha256;    // the root directory extent
  std::string index_sha256;   // the whole "DISC.FAD" index
  DiscMemberDigest executable;
  std::map<std::string, DiscMemberDigest, std::less<>> members;

  // The expected digest and size of an archive member; a path without a row raises
  // "No built-in digest for disc member: " + path.
  const DiscMemberDigest& member(std::string_view path) const;

  friend bool operator==(const DiscManifest&, const DiscManifest&) = default;
};

inline constexpr std::string_view kNoDiscManifestMessage =
    "This build has no disc manifest, so no game disc can be verified (configure the build with "
    "HQ7_DISC_MANIFEST set to the file that hq7_disc_manifest writes from your disc)";

inline constexpr std::string_view kDefaultDiscImageName = "hollowmere.iso";

// Everything built in about the disc: the manifest when this build has one, and the image file
// name looked for in the root folder.
struct DiscTables {
  std::optional<DiscManifest> manifest;
  std::string default_image_name{kDefaultDiscImageName};

  // The manifest, or std::runtime_error kNoDiscManifestMessage.
  const DiscManifest& manifest_or_refuse() const;
};

// The tables of this build: the manifest given at configure time, or none.
const DiscTables& built_in_disc_tables();

// Manifest files: UTF-8 text, one record a line, '#' starts a comment line.
//   hq7-disc-manifest 1
//   volume <sha256>
//   root <sha256>
//   index <sha256>
//   executable <sha256> <size>
//   member <sha256> <size> <path>        (one line per known member)
// Parsing refuses anything else, a repeated record, a member the system does not know, a size
// other than the known one and a missing known member, naming the line or the member.
DiscManifest parse_disc_manifest(std::string_view text);
std::string format_disc_manifest(const DiscManifest& manifest);

// True for 64 lower-case hexadecimal digits.
bool is_sha256_hex(std::string_view text);

}  // namespace hq7::data
