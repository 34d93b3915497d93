#pragma once

// Registration of the translated functions of the save module's part of the game executable,
// one function per guest module, and the module's small servers of the router.

#include <cstdint>
#include <span>

#include "guest/replacement_family.h"
#include "guest/replacement_family_registry.h"
#include "guest/translated_function_table.h"

namespace hq7 {

class CardThreadResumePoints;

// The script-variable module (0x100410 to 0x101350): the story program getter, the title
// return request, single variables, the operator routines, the variable snapshots and the bit
// test.
void register_script_variable_routines(TranslatedFunctionTable& table);

// The lookups of scenes and cues by name in the scene-pack index (0x101A58 to 0x101F38).
void register_scene_pack_lookups(TranslatedFunctionTable& table);

// The play clock and system-record routines (0x102530 to 0x1025E0 and 0x1032B8).
void register_system_record_step(TranslatedFunctionTable& table);

// The save record builder, its two checksums and the checkpoint request (0x1050B8 to 0x105458).
// The writer-side checksum yields inside card worker A, so its resume points go with it.
void register_save_record_builder(TranslatedFunctionTable& table,
                                  CardThreadResumePoints& resume_points);

// The header and auto-save words (0x106050 to 0x106710): the auto-save accessors, the
// save-suppression setters, a header's set-up and adoption, the layout compare and the signature
// check.
void register_save_header_words(TranslatedFunctionTable& table,
                                CardThreadResumePoints& resume_points);

// Worker B's request starter and the save-directory routines (0x102628 to 0x103598).
void register_card_request_routines(TranslatedFunctionTable& table,
                                    CardThreadResumePoints& resume_points);

// The card slot table's reset, a port's read into a table and the scan request (0x107008 to
// 0x107518).
void register_card_slot_table_reading(TranslatedFunctionTable& table,
                                      CardThreadResumePoints& resume_points);

// The card screens' port refresh and the port and slot-table accessors (0x106DD8 to 0x1077E8).
void register_card_port_refresh(TranslatedFunctionTable& table,
                                CardThreadResumePoints& resume_points);

// Card worker B with its publisher and newest-save search (0x103640 to 0x103AC0).
void register_card_worker_b(TranslatedFunctionTable& table, CardThreadResumePoints& resume_points);

// The translated members of the memory-card library (0x160538 to 0x164040): record
// initialisers, date-time routines, the device lookup and the card path parser. The parser and
// the routines it calls run inside card worker A, the newest-entry search inside both workers.
void register_card_library_members(TranslatedFunctionTable& table,
                                   CardThreadResumePoints& resume_points);

// The card port check, the card scan and the port record resets (0x1067D8 to 0x106D90), which
// run inside the card workers.
void register_card_port_scan(TranslatedFunctionTable& table, CardThreadResumePoints& resume_points);

// The actions of the two title screens and their setters (0x108D58 to 0x10A4A0).
void register_title_actions(TranslatedFunctionTable& table);

// The save-area registry and the manager forwarders (0x10B278 to 0x10C9C0).
void register_save_area_forwarders(TranslatedFunctionTable& table);

// The routines with which the system-record step prepares, shows and hides the card notice.
// The game gives them nothing this system draws or keeps, so each is answered with v0 = 0 and
// no other effect; the notice itself opens and closes through SaveModuleWords::kNoticeOpen.
class CardNoticeRoutines final : public ReplacementFamily {
 public:
  static std::span<const std::uint32_t> members();

  bool handles(std::uint32_t target) const override;
  std::uint64_t call(const RoutedCall& call) override;
};

// The save module's servers, built once for the product (or a test) and registered by reference.
struct SaveModuleFamilies {
  CardNoticeRoutines card_notice;

  void register_in(ReplacementFamilyRegistry& registry);
};

}  // namespace hq7
