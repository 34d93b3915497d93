#include "data/disc_manifest.h"

#if HQ7_HAS_DISC_MANIFEST
// Generated at configure time from the manifest file the build was given; defines
// kBuiltInManifestText.
#include "disc_manifest_text.inc"
#endif

namespace hq7::data {
namespace {

DiscTables make_built_in_tables() {
  DiscTables tables;
#if HQ7_HAS_DISC_MANIFEST
  tables.manifest = parse_disc_manifest(kBuiltInManifestText);
#endif
  tables.checkpoints = built_in_checkpoint_digests();
  return tables;
}

}  // namespace

const DiscTables& built_in_disc_tables() {
  static const DiscTables tables = make_built_in_tables();
  return tables;
}

}  // namespace hq7::data
