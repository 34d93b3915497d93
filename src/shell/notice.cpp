/*
 * Holds the wordings of the window's notices and joins them with a notice's arguments when its
 * text is asked for. card_unreadable_notice prepares the reason and path that the matching branch
 * of Notice::text expects.
 */
#include "shell/notice.h"

#include "shell/text_conversion.h"
#include "shell/wording.h"

namespace hq7 {
namespace {

constexpr Wording kScreenshotSaved{.english = "Saved to captures/screenshots",
                                   .chinese = "截图已保存 · captures/screenshots",
                                   .japanese = "captures/screenshots に保存しました"};
constexpr Wording kScreenshotFailed{
    .english = "Screenshot failed · ", .chinese = "截图失败 · ", .japanese = "画像保存失敗 · "};
constexpr Wording kAutosaveSet{.english = "Autosave slot set.",
                               .chinese = "自动保存槽已设置。",
                               .japanese = "オートセーブ先を設定しました。"};
constexpr Wording kProgressSaved{
    .english = "Progress saved.", .chinese = "进度已保存。", .japanese = "セーブが終了しました。"};
constexpr Wording kProgressRestored{.english = "Progress restored.",
                                    .chinese = "进度已恢复。",
                                    .japanese = "ロードが終了しました。"};
// Around the reason, then around the file's path.
constexpr Wording kCardUnreadable{.english = "The memory card cannot be read: ",
                                  .chinese = "无法读取记忆卡：",
                                  .japanese = "メモリーカードを読み込めません："};
constexpr Wording kCardFile{
    .english = ". Its file ", .chinese = "。其文件 ", .japanese = "。ファイル "};
constexpr Wording kCardKept{.english = " is kept as it is.",
                            .chinese = " 保持原样，未作改动。",
                            .japanese = " はそのまま残しています。"};

// The argument at index, empty when the notice holds fewer.
const std::string& argument(const std::vector<std::string>& arguments, std::size_t index) {
  // Static, so the returned reference stays valid after the call.
  static const std::string kNone;
  return index < arguments.size() ? arguments[index] : kNone;
}

}  // namespace

std::string Notice::text(std::uint32_t language) const {
  switch (kind_) {
    case NoticeKind::kNone:
      return {};
    case NoticeKind::kPlain:
      return argument(arguments_, 0);
    case NoticeKind::kScreenshotSaved:
      return kScreenshotSaved.text(language);
    case NoticeKind::kScreenshotFailed:
      return kScreenshotFailed.text(language) + argument(arguments_, 0);
    case NoticeKind::kAutosaveSet:
      return kAutosaveSet.text(language);
    case NoticeKind::kProgressSaved:
      return kProgressSaved.text(language);
    case NoticeKind::kProgressRestored:
      return kProgressRestored.text(language);
    case NoticeKind::kCardUnreadable:
      // With reason "R" and file "local/card.bin", the English text reads "The memory card cannot
      // be read: R. Its file local/card.bin is kept as it is."
      return kCardUnreadable.text(language) + argument(arguments_, 0) + kCardFile.text(language) +
             argument(arguments_, 1) + kCardKept.text(language);
  }
  // Reached only if kind_ holds a value outside the enumeration.
  return {};
}

Notice card_unreadable_notice(std::string_view reason, const std::filesystem::path& card_file,
                              const std::filesystem::path& root) {
  using Path = std::filesystem::path;
  // Purely lexical: the disk is not consulted, so the file need not exist and symbolic links are
  // not resolved.
  const Path below = card_file.lexically_normal().lexically_relative(root.lexically_normal());
  // For root /p, /p/local/card.bin gives local/card.bin and counts as inside; /q/card.bin gives
  // ../q/card.bin, so the whole path is shown. An empty result means that no relative path could
  // be formed.
  const bool inside = !below.empty() && *below.begin() != "..";
  // The generic form, '/' between the parts, as the window's other notices name folders.
  const std::string shown = inside ? path_to_utf8(Path(below.generic_string<Path::value_type>()))
                                   : path_to_utf8(card_file);
  // The order matters: text() takes argument 0 as the reason and argument 1 as the path.
  return Notice(NoticeKind::kCardUnreadable, {valid_utf8(reason), shown});
}

}  // namespace hq7
