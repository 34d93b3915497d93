#pragma once

// The player's sessions over the product's engine. The engine is built when the first session is
// made, once the disc is known: the disc's product code names the memory card's files; every
// later session of the maker shares it.

#include <functional>
#include <memory>
#include <optional>

#include "data/decoder_identity.h"
#include "disc/shared_disc_image.h"
#include "session/session_host.h"
#include "session/session_runtime.h"
#include "shell/session_maker.h"

namespace hq7 {

// stand_ins gives what the engine registers beside the product's own (none when empty); decoder,
// when given, is the media decoder's identity in place of the built-in one.
using SessionMakerFactory = std::function<std::unique_ptr<SessionMaker>(
    SharedDiscImage& disc, const std::filesystem::path& root)>;
SessionMakerFactory project_session_makers(
    std::function<SessionRuntimeStandIns()> stand_ins = {},
    std::optional<data::DecoderIdentity> decoder = std::nullopt);

// The same sessions over a host the caller keeps alive (a test's, over its own disc and engine):
// every start the window makes builds its game exactly as the player's maker does.
std::unique_ptr<SessionMaker> host_session_maker(const SessionHost& host,
                                                 std::filesystem::path root);

}  // namespace hq7
