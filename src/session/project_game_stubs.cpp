#include <stdexcept>
#include <string>

#include "session/project_game.h"

// Members of ProjectGame whose implementations live in the files of the advance, the entries and
// the session saves; each stands here, refusing, until its own file defines it.

namespace hq7 {
namespace {

[[noreturn]] void not_built(const char* member) {
  throw std::logic_error(std::string(member) + " not built");
}

}  // namespace

void ProjectGame::set_save_root(const std::filesystem::path&) {
  not_built("ProjectGame::set_save_root");
}
void ProjectGame::restore_system_record() { not_built("ProjectGame::restore_system_record"); }
void ProjectGame::write_system_record(std::span<const std::uint8_t>) {
  not_built("ProjectGame::write_system_record");
}
std::unique_ptr<ProjectGame> ProjectGame::open_card_record(const SessionHost&,
                                                           const std::filesystem::path&,
                                                           std::string_view,
                                                           const std::filesystem::path&,
                                                           std::uint32_t) {
  not_built("ProjectGame::open_card_record");
}
std::unique_ptr<ProjectGame> ProjectGame::start_card_game(const SessionHost&,
                                                          const std::filesystem::path&,
                                                          std::string_view,
                                                          const std::filesystem::path&,
                                                          std::uint32_t, bool) {
  not_built("ProjectGame::start_card_game");
}
std::vector<std::uint32_t> ProjectGame::scan_card(const SessionHost&, const std::filesystem::path&,
                                                  std::string_view, const std::filesystem::path&) {
  not_built("ProjectGame::scan_card");
}
void ProjectGame::direct_entry(std::uint32_t, std::uint32_t) {
  not_built("ProjectGame::direct_entry");
}
void ProjectGame::probe_record(std::uint32_t, std::uint32_t) {
  not_built("ProjectGame::probe_record");
}
void ProjectGame::check_default_context() { not_built("ProjectGame::check_default_context"); }
void ProjectGame::direct_credit_entry() { not_built("ProjectGame::direct_credit_entry"); }

void ProjectGame::write_session_save(const std::filesystem::path&, bool, std::uint64_t, bool,
                                     const platform::CardWriterLock*) {
  not_built("ProjectGame::write_session_save");
}
std::unique_ptr<ProjectGame> ProjectGame::load_session_save(const SessionHost&,
                                                            const std::filesystem::path&,
                                                            std::string_view,
                                                            const std::filesystem::path&) {
  not_built("ProjectGame::load_session_save");
}

SaveMenuState ProjectGame::read_system_menu_state(GuestRam&, std::uint32_t) {
  not_built("ProjectGame::read_system_menu_state");
}
void ProjectGame::confirm_save_and_quit(GuestRam&, std::uint32_t) {
  not_built("ProjectGame::confirm_save_and_quit");
}
void ProjectGame::setup_autosave_slot(GuestRam&, std::uint32_t, std::uint32_t, bool) {
  not_built("ProjectGame::setup_autosave_slot");
}
void ProjectGame::write_media_sections(SaveBuffer&, GuestRam&) {
  not_built("ProjectGame::write_media_sections");
}

void ProjectGame::migrate_saved_state() { not_built("ProjectGame::migrate_saved_state"); }
void ProjectGame::restore_media_sections(SaveReader&, SessionSaveVersionRules) {
  not_built("ProjectGame::restore_media_sections");
}

}  // namespace hq7
