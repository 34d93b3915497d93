/*
 * Opens player sessions that share one engine runtime. The opener asks the disc for its product
 * code, builds a runtime when it holds none or holds one made for another code, and gives each new
 * session its own share of it. Copies of the opener use the same engine record, because the lambda
 * captures it by shared_ptr.
 */
#include "shell/windows/session_opener.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/environment.h"
#include "session/project_game.h"
#include "session/session_host.h"
#include "shell/project_game_session.h"

namespace hq7::platform::windows {
namespace {

// What a session owns beside its game's view; a base so that it is built before the view.
class OpenedGame {
 protected:
  OpenedGame(std::shared_ptr<const SessionRuntime> runtime, const SessionPlace& place)
      : runtime_(std::move(runtime)),
        host_(*runtime_, place.disc, platform::process_environment()),
        opened_game_(host_, place.root, place.story) {
    opened_game_.set_save_root(place.system_record);
  }

  // Declaration order matters: host_ is built from *runtime_ and opened_game_ from host_.
  // Destruction runs in reverse, so the session's share of the runtime goes last.
  std::shared_ptr<const SessionRuntime> runtime_;
  SessionHost host_;
  ProjectGame opened_game_;
};

class OpenedGameSession final : private OpenedGame, public ProjectGameSession {
 public:
  OpenedGameSession(std::shared_ptr<const SessionRuntime> runtime, const SessionPlace& place)
      : OpenedGame(std::move(runtime), place), ProjectGameSession(opened_game_) {}
};

struct SharedEngine {
  std::function<SessionRuntimeStandIns()> stand_ins;
  std::string product_code;
  std::shared_ptr<const SessionRuntime> runtime;
};

}  // namespace

SessionOpener project_game_opener(std::function<SessionRuntimeStandIns()> stand_ins) {
  auto engine = std::make_shared<SharedEngine>();
  engine->stand_ins = std::move(stand_ins);
  return [engine](const SessionPlace& place) -> std::unique_ptr<PlayerSession> {
    std::string product_code = place.disc.game_identity(place.root).product_code;
    if (!engine->runtime || engine->product_code != product_code) {
      engine->runtime = std::make_shared<const SessionRuntime>(
          engine->stand_ins ? engine->stand_ins() : SessionRuntimeStandIns{}, product_code);
      // Stored only once the runtime is built: a throw above leaves the old runtime paired with
      // its old code.
      engine->product_code = std::move(product_code);
    }
    return std::make_unique<OpenedGameSession>(engine->runtime, place);
  };
}

}  // namespace hq7::platform::windows
