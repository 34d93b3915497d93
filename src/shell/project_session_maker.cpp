/*
 * Builds player sessions for the four ways to start: a new game, a card game, a card record and a
 * session save. Each start gets its host, builds a ProjectGame on it and wraps the game in a
 * session that owns it. The host is either borrowed from the caller or made by ProductHost on the
 * first request and then shared by later starts of the same maker.
 */
#include "shell/project_session_maker.h"

#include <string>
#include <utility>

#include "platform/environment.h"
#include "session/project_game.h"
#include "session/session_host.h"
#include "shell/project_game_session.h"

namespace hq7 {
namespace {

// A session that owns its game beside the game's view; the game is built before the view.
class OwnedGame {
 protected:
  explicit OwnedGame(std::unique_ptr<ProjectGame> game) : owned_game_(std::move(game)) {}
  std::unique_ptr<ProjectGame> owned_game_;
};

// Base classes are constructed in the order listed here and destroyed in reverse. OwnedGame must
// stay first: a game held as an ordinary member would not exist yet when ProjectGameSession takes
// its reference, and would be gone before that base is destroyed.
class OwnedGameSession final : private OwnedGame, public ProjectGameSession {
 public:
  // The pointer is dereferenced at once, so it must not be null.
  explicit OwnedGameSession(std::unique_ptr<ProjectGame> game)
      : OwnedGame(std::move(game)), ProjectGameSession(*owned_game_) {}
};

// The product's host over a runtime of the process, built once the disc is known.
class ProductHost {
 public:
  ProductHost(std::function<SessionRuntimeStandIns()> stand_ins, SharedDiscImage& disc,
              std::filesystem::path root, std::optional<data::DecoderIdentity> decoder)
      : stand_ins_(std::move(stand_ins)),
        disc_(disc),
        root_(std::move(root)),
        decoder_(std::move(decoder)) {}

  const SessionHost& host() {
    // If reading the disc's identity or building the runtime throws, host_ is still empty and the
    // next call starts again.
    if (!host_) {
      runtime_ = std::make_unique<const SessionRuntime>(
          stand_ins_ ? stand_ins_() : SessionRuntimeStandIns{},
          disc_.game_identity(root_).product_code);
      // The runtime has to exist first, because the host is built on it.
      host_ = std::make_unique<SessionHost>(*runtime_, disc_, platform::process_environment());
      // Without a decoder given, the host keeps the identity it was built with.
      if (decoder_) host_->set_decoder(decoder_);
    }
    return *host_;
  }

 private:
  std::function<SessionRuntimeStandIns()> stand_ins_;
  SharedDiscImage& disc_;
  std::filesystem::path root_;
  std::optional<data::DecoderIdentity> decoder_;
  std::unique_ptr<const SessionRuntime> runtime_;
  // Declared after runtime_ so that it is destroyed before the runtime it was built on.
  std::unique_ptr<SessionHost> host_;
};

// The four starts over a borrowed host, or over the product's host that the maker owns.
class ProjectSessionMaker final : public SessionMaker {
 public:
  ProjectSessionMaker(std::unique_ptr<ProductHost> product, std::filesystem::path root)
      : product_(std::move(product)), root_(std::move(root)) {}
  // Only the address is kept, so the host must outlive the maker. product_ stays null here, just
  // as borrowed_ stays null in the other constructor.
  ProjectSessionMaker(const SessionHost& host, std::filesystem::path root)
      : borrowed_(&host), root_(std::move(root)) {}

  std::unique_ptr<PlayerSession> new_game(std::string_view story,
                                          const std::filesystem::path& system_record,
                                          std::optional<std::uint32_t> seed) override {
    auto game = std::make_unique<ProjectGame>(host(), root_, story, seed);
    // The constructor takes no system record path, so it is set before the session is handed out.
    game->set_save_root(system_record);
    return std::make_unique<OwnedGameSession>(std::move(game));
  }
  std::unique_ptr<PlayerSession> card_game(std::string_view story,
                                           const std::filesystem::path& system_record,
                                           std::uint32_t slot, bool replace) override {
    // The card starts take the system record path as an argument, so no set_save_root follows here
    // or in card_record.
    return std::make_unique<OwnedGameSession>(
        ProjectGame::start_card_game(host(), root_, story, system_record, slot, replace));
  }
  std::unique_ptr<PlayerSession> card_record(std::string_view story,
                                             const std::filesystem::path& system_record,
                                             std::uint32_t record) override {
    return std::make_unique<OwnedGameSession>(
        ProjectGame::open_card_record(host(), root_, story, system_record, record));
  }
  std::unique_ptr<PlayerSession> saved_game(std::string_view story,
                                            const std::filesystem::path& system_record,
                                            const std::filesystem::path& save) override {
    // The load is given only the save, so the system record path is set afterwards, as for a new
    // game.
    std::unique_ptr<ProjectGame> game = ProjectGame::load_session_save(host(), root_, story, save);
    game->set_save_root(system_record);
    return std::make_unique<OwnedGameSession>(std::move(game));
  }

 private:
  // A borrowed host wins; without one, product_ must be set, and this call may be the one that
  // builds its host.
  const SessionHost& host() { return borrowed_ != nullptr ? *borrowed_ : product_->host(); }

  std::unique_ptr<ProductHost> product_;
  const SessionHost* borrowed_ = nullptr;
  std::filesystem::path root_;
};

}  // namespace

std::unique_ptr<SessionMaker> host_session_maker(const SessionHost& host,
                                                 std::filesystem::path root) {
  return std::make_unique<ProjectSessionMaker>(host, std::move(root));
}

SessionMakerFactory project_session_makers(std::function<SessionRuntimeStandIns()> stand_ins,
                                           std::optional<data::DecoderIdentity> decoder) {
  // The factory keeps its own stand_ins and decoder and copies them into every ProductHost, so it
  // can be called more than once, with a separate host for each maker. The disc is passed on by
  // reference and must outlive the maker.
  return [stand_ins = std::move(stand_ins), decoder = std::move(decoder)](
             SharedDiscImage& disc, const std::filesystem::path& root) {
    return std::make_unique<ProjectSessionMaker>(
        std::make_unique<ProductHost>(stand_ins, disc, root, decoder), root);
  };
}

}  // namespace hq7
