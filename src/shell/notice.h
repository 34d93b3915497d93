#pragma once

// The window's notice line as what it says, not as its text: the notice's kind and the texts it
// names, worded only when it is shown, in the language the window shows then, so that a notice
// already on screen follows a switch of language (F6).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hq7 {

enum class NoticeKind : std::uint8_t {
  kNone = 0,
  kPlain,             // a text of the system, the same in every language: a failure's message
  kScreenshotSaved,   // F12 saved the client area to "captures/screenshots"
  kScreenshotFailed,  // the failure's message
  kAutosaveSet,       // a PC slot became the game's auto-save slot
  kProgressSaved,     // the game saved to a PC slot
  kProgressRestored,  // a PC save was loaded
  kCardUnreadable,    // why the memory card does not read, and its file below the player's root
};

class Notice {
 public:
  Notice() = default;
  explicit Notice(NoticeKind kind, std::vector<std::string> arguments = {})
      : kind_(kind), arguments_(std::move(arguments)) {}
  // A text of the system, shown as it is in every language.
  static Notice plain(std::string_view text) {
    return Notice(NoticeKind::kPlain, {std::string(text)});
  }

  NoticeKind kind() const { return kind_; }
  const std::vector<std::string>& arguments() const { return arguments_; }
  bool empty() const { return kind_ == NoticeKind::kNone; }
  void clear() { *this = Notice(); }
  // UTF-8, in language (0 Japanese, 1 Chinese, 2 English); empty for no notice.
  std::string text(std::uint32_t language) const;

  friend bool operator==(const Notice&, const Notice&) = default;

 private:
  NoticeKind kind_ = NoticeKind::kNone;
  std::vector<std::string> arguments_;
};

// That the memory card cannot be read, why (the card reader's message), where its file lies (the
// path of card_file below root, with '/' between its parts; the whole path when it does not lie
// below root) and that the file is kept as it is.
Notice card_unreadable_notice(std::string_view reason, const std::filesystem::path& card_file,
                              const std::filesystem::path& root);

}  // namespace hq7
