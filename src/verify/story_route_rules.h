#pragma once

// What the story-route runs check, over plain values: the question panels (culprit and memory),
// the staff roll's heading and its labels, the chapter-save card, the endings a route registers
// and the eight-option choice. Each rule either accepts or raises its run's own message; each
// report is built here in its exact layout.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hq7 {

// --- The question panels ------------------------------------------------------------------------

inline constexpr char kPanelNoInputMessage[] = "Original panel did not reach input";
inline constexpr char kPanelTitleMessage[] = "Wrong original question title";
inline constexpr char kPanelEmptySurfaceMessage[] = "Empty panel surface";
inline constexpr char kPanelLanguageMessage[] = "Language changed panel state";
inline constexpr char kPanelNoSecondCellMessage[] = "No second selectable panel cell";
inline constexpr char kMemoryPanelPointersMessage[] =
    "Memory panel published pointers outside its original 119258 object";
inline constexpr char kMemoryPanelPadMessage[] =
    "Memory panel did not move through original pad input";
inline constexpr char kPanelSelectionMessage[] = "Original panel returned another selection";
inline constexpr char kPanelResumeMessage[] = "Panel return did not resume a script";

// One panel run: where its chapter is entered, the panel it must show, the guest word that holds
// its result address, how it is answered and what its report names.
struct PanelRun {
  std::uint32_t block;
  std::uint32_t offset;
  std::uint32_t memory_panel_number;
  std::uint32_t result_word;
  bool mouse;
  const char* origin;
  const char* capture;
};
inline constexpr PanelRun kCulpritPanelRun{
    0, 0x57DC, 0, 0x2387B4, true, "my29_0265", "di4-culprit-panel.png"};
inline constexpr PanelRun kMemoryPanelRun{
    1, 0x4C8C4, 1, 0x2387D4, false, "myb19_0100", "di4-memory-panel.png"};

inline constexpr std::uint32_t kPanelInputFrames = 600;
inline constexpr std::uint32_t kPanelCloseFrames = 300;
inline constexpr std::uint32_t kPanelResumeFrames = 120;

// While the panel is not up: Enter goes on frames 35, 75, 115, ... when no panel routine is
// installed.
bool panel_enter_frame(std::uint32_t frame, bool panel_routine_installed);

// A point of the 640 x 448 frame.
struct FramePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
// The first frame point, row by row (y = 4, 12, ..., 444; x = 4, 12, ..., 636), whose game cell
// is 0 or more and not the initial cell and whose window hit test finds that same cell; none
// raises kPanelNoSecondCellMessage. game_cell: the game's cell under the point, or -1.
// window_cell: the window's, or none.
struct PanelPick {
  FramePoint point;
  std::int32_t cell = -1;
};
PanelPick second_panel_cell(
    std::int32_t initial, const std::function<std::int32_t(FramePoint)>& game_cell,
    const std::function<std::optional<std::int32_t>(FramePoint)>& window_cell);

// The memory panel's object (guest address and size) must hold the three pointers it publishes:
// the result address, the list word and the state word; else kMemoryPanelPointersMessage.
void check_memory_panel_pointers(std::uint32_t object, std::uint32_t object_size,
                                 std::span<const std::uint32_t> pointers);

struct PanelReport {
  const PanelRun* run = nullptr;
  std::int32_t initial = -1;
  std::int32_t selected = -1;
  std::uint32_t result_address = 0;
  std::uint32_t resumed_cursor = 0;
  std::string panel_rgba_sha256;
  std::string capture;
};
std::string panel_report(const PanelReport& report);

// --- The staff roll -----------------------------------------------------------------------------

inline constexpr char kCreditHeadingMessage[] = "Original credit heading did not scroll into view";
inline constexpr char kChineseStaffLabelMessage[] = "Wrong original Chinese staff label";
inline constexpr char kEnglishStaffLabelMessage[] = "Wrong original English staff label";
inline constexpr char kJapaneseStaffLabelMessage[] = "Wrong Japanese staff label";
inline constexpr char kCreditRamMessage[] = "Credit localization changed guest RAM";
inline constexpr char kCreditReloadMessage[] = "Reload changed the active staff roll";
inline constexpr char kCreditResumeMessage[] = "Staff roll RAM or PCM diverged after resume";

inline constexpr std::uint32_t kCreditBlock = 0;
inline constexpr std::uint32_t kCreditOffset = 0x4A0FE;
inline constexpr std::uint32_t kCreditHeadingOffset = 111;
inline constexpr std::int32_t kCreditInViewY = 244;
inline constexpr std::uint32_t kCreditFrameLimit = 1200;
inline constexpr char kCreditCapture[] = "di4-staff-roll-zh.png";

// A placed credit fragment: its offset in the staff text and its y on the frame.
struct CreditPlace {
  std::uint32_t text_offset = 0;
  std::int32_t y = 0;
};
// The heading is in view when a fragment at its offset stands at y 244 or less.
bool credit_heading_in_view(std::span<const CreditPlace> fragments);

// The heading's label in language (0 Japanese, 1 Chinese, 2 English), UTF-8, compared whole;
// another raises that language's message.
void check_staff_label(std::uint32_t language, std::string_view label);

std::string credits_report(std::uint64_t tick, const std::string& ram_sha256,
                           const std::string& capture);

// --- The chapter-save card ----------------------------------------------------------------------

inline constexpr char kChapterStateMessage[] = "Chapter input did not reach its original state";
inline constexpr char kChapterTargetMessage[] = "Missing chapter mouse target";
inline constexpr char kChapterLockMessage[] = "Could not hold the private card writer lock";
inline constexpr char kChapterUnpublishedMessage[] =
    "A locked chapter writer must leave the card unpublished";
inline constexpr char kChapterRetryMessage[] =
    "F5 did not retry the failed original chapter card operation";
inline constexpr char kChapterWriteMessage[] = "Chapter write did not publish success";
inline constexpr char kCardContinueMessage[] = "Card Continue item is unavailable";
inline constexpr char kTitleEditionMessage[] = "Source title edition missing";
inline constexpr char kTitleContinueMessage[] = "Title Continue failed to read the original note";
inline constexpr char kRestorationContextMessage[] =
    "Original note did not enter the scene restoration context";
inline constexpr char kCardReopenMessage[] = "Card reopen stayed at the original fade wait";

inline constexpr std::uint64_t kChapterCardStartTick = 60178;
inline constexpr std::uint32_t kChapterCardScreen = 16;
inline constexpr std::uint32_t kChapterStateFrames = 180;
inline constexpr std::uint32_t kCardReopenFrames = 240;
inline constexpr std::uint32_t kRestorationContextMethod = 0x120768;
// The card states waited for, and the answers clicked between them.
inline constexpr std::uint32_t kChapterCardStates[] = {40, 32, 34, 37};
inline constexpr std::uint32_t kChapterCardAnswers[] = {1, 256, 512};
// The id of an answer's overlay cell.
constexpr std::uint32_t chapter_cell_id(std::uint32_t answer) { return answer | 0x20000; }
// The card holds a published chapter record: larger than 61,440 bytes.
bool chapter_card_published(std::uint64_t card_size);
// The retry ran exactly the failed frame again.
bool retried_one_frame(std::uint64_t before, std::uint64_t after, bool error_cleared);

struct ChapterCardReport {
  std::string prompt;
  std::string saved;
  std::uint32_t after_load_context = 0;
  bool retried_locked_writer = false;
  std::string card;
};
std::string chapter_card_report(const ChapterCardReport& report);

// --- The ending routes --------------------------------------------------------------------------

inline constexpr char kArmedCheckpointMessage[] = "Expected DI4 armed alternate ending checkpoint";
inline constexpr char kRouteLabelMessage[] =
    "Confirm did not transfer to the original myb22_0950 label";
inline constexpr char kEndingNineMessage[] = "Ending No. 9 was not registered after the title";
inline constexpr char kAnotherEndingMessage[] = "Another ending changed";
inline constexpr char kRouteDivergedMessage[] =
    "Keyboard and mouse diverged at ending registration";
inline constexpr char kAlternateReportMessage[] = "Alternate ending report write failed";
inline constexpr char kEightWaitMessage[] =
    "Expected the No. 8 title wait from the disc-started route";
inline constexpr char kEightTitleMessage[] = "Missing Chinese No. 8 title on restored first paint";
inline constexpr char kEightEarlyMessage[] = "No. 8 unlocked before registration";
inline constexpr char kEightCardScreenMessage[] =
    "No. 8 did not reach the original chapter-card screen";
inline constexpr char kEightRegistrationMessage[] = "Wrong No. 8 ending registration";
inline constexpr char kEightOptionsInteractiveMessage[] =
    "Eight-option record did not become interactive";
inline constexpr char kChoiceReloadMessage[] = "Choice changed on reload";
inline constexpr char kEightClickableMessage[] = "Not all eight translated options are clickable";
inline constexpr char kKeyboardHMessage[] = "Keyboard did not reach H";
inline constexpr char kHConfirmMessage[] = "H was not confirmed";
inline constexpr char kHSelectorMessage[] = "Wrong H branch selector";
inline constexpr char kHLabelMessage[] = "Wrong H branch label";

inline constexpr std::uint64_t kArmedCheckpointTick = 2439;
inline constexpr std::size_t kDi4Endings = 21;
inline constexpr std::uint32_t kRouteBlock = 1;
// The route's label is checked by its name: its ID (2588 in the game's script) counts every
// label before it, which only a script of the game's size holds.
inline constexpr char kRouteLabel[] = "myb22_0950";
inline constexpr std::uint32_t kRouteEnding = 9;
inline constexpr std::uint32_t kRouteFrames = 1500;
inline constexpr std::uint64_t kEightCheckpointTick = 110935;
inline constexpr std::uint32_t kEightCursor = 0x792D0;
inline constexpr char kEightTitleKey[] = "di4:01:000792b3";
inline constexpr char kEightTitleText[] = "No.8　狐狸围巾";
inline constexpr std::uint32_t kEightEnding = 8;
inline constexpr std::uint32_t kEightFrames = 1800;
inline constexpr std::uint32_t kEightOptionsSeed = 4357;
inline constexpr std::uint32_t kEightOptionsBlock = 6;
inline constexpr std::uint32_t kEightOptionsRecord = 204540;
inline constexpr std::uint32_t kEightOptionsFrames = 600;
inline constexpr std::uint32_t kEightOptionsTarget = 7;
inline constexpr char kEightOptionsLabel[] = "yz03_0096";

// After a route's title: exactly one extra confirm counted and ending `number` (from 1)
// registered, else kEndingNineMessage; every other ending with its earlier flag, else
// kAnotherEndingMessage. A list whose length changed between the two reads changed another
// ending.
void check_route_registration(std::span<const bool> before, std::span<const bool> after,
                              std::uint32_t number, std::uint32_t extra_confirms);
// Ending eight's registration: ending `number` registered now and every other as it was, else
// kEightRegistrationMessage (a list of another length too).
void check_single_registration(std::span<const bool> before, std::span<const bool> after,
                               std::uint32_t number);

// The options whose rectangle's centre hits that same option, of options 0 to 7.
struct ChoiceTarget {
  std::int32_t option = -1;
  bool hits_itself = false;
};
// All eight options 0 to 7 clickable, else kEightClickableMessage.
void check_eight_clickable(std::span<const ChoiceTarget> targets);

struct RouteRun {
  bool mouse = false;
  std::uint64_t tick = 0;
  std::string ram_sha256;
};
// The alternate ending's report, written in two parts: its head before the runs, then each run,
// then its end.
std::string alternate_ending_head();
std::string alternate_ending_run(const RouteRun& run, bool first);
std::string alternate_ending_tail();
std::string ending_eight_report(std::uint64_t tick, const std::string& capture);
std::string eight_options_report();

}  // namespace hq7
