/*
 * Checks the wording of notices and the path shown for an unreadable memory card. A notice holds a
 * kind and arguments, and is put into words only when text() is asked for a language, so one
 * object serves all three. The card notice is built by its own function, which first shortens the
 * file's path against the player's root and then stores reason and path as arguments.
 */
#include "shell/notice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/text_conversion.h"
#include "text/languages.h"

namespace hq7 {
namespace {

// Each notice in the three languages; a failure's text stays as it is in all of them.
TEST(Notice, IsWordedInTheLanguageItIsShownIn) {
  const std::filesystem::path root = std::filesystem::path("dist") / "top";
  // The texts stand in the order Japanese, Chinese, English, which the initialisers below must
  // follow since nothing but position tells them apart.
  struct Case {
    Notice notice;
    std::string japanese;
    std::string chinese;
    std::string english;
  };
  // The default notice has no words in any language, and a plain one repeats its text unchanged.
  // Where a kind takes arguments, only the frame around them is translated: the reason "Truncated
  // card file" stays English in all three.
  const std::vector<Case> cases = {
      {Notice(), "", "", ""},
      {Notice::plain("Session save checksum mismatch"), "Session save checksum mismatch",
       "Session save checksum mismatch", "Session save checksum mismatch"},
      {Notice(NoticeKind::kScreenshotSaved), "captures/screenshots に保存しました",
       "截图已保存 · captures/screenshots", "Saved to captures/screenshots"},
      {Notice(NoticeKind::kScreenshotFailed, {"Cannot capture an empty client area"}),
       "画像保存失敗 · Cannot capture an empty client area",
       "截图失败 · Cannot capture an empty client area",
       "Screenshot failed · Cannot capture an empty client area"},
      {Notice(NoticeKind::kAutosaveSet), "オートセーブ先を設定しました。", "自动保存槽已设置。",
       "Autosave slot set."},
      {Notice(NoticeKind::kProgressSaved), "セーブが終了しました。", "进度已保存。",
       "Progress saved."},
      {Notice(NoticeKind::kProgressRestored), "ロードが終了しました。", "进度已恢复。",
       "Progress restored."},
      {card_unreadable_notice(
           "Truncated card file",
           root / "local" / "pc-core" / "player" / "saves" / "memory-card" / "card.bin", root),
       "メモリーカードを読み込めません：Truncated card file。ファイル "
       "local/pc-core/player/saves/memory-card/card.bin はそのまま残しています。",
       "无法读取记忆卡：Truncated card file。其文件 "
       "local/pc-core/player/saves/memory-card/card.bin 保持原样，未作改动。",
       "The memory card cannot be read: Truncated card file. Its file "
       "local/pc-core/player/saves/memory-card/card.bin is kept as it is."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(c.notice.text(kLanguageJapanese), c.japanese);
    EXPECT_EQ(c.notice.text(kLanguageChinese), c.chinese);
    EXPECT_EQ(c.notice.text(kLanguageEnglish), c.english);
    // empty() has to agree with the worded text; in this table it is true for the default notice
    // alone.
    EXPECT_EQ(c.notice.empty(), c.english.empty());
  }
}

// The card's file is named below the player's root, '/' between its parts, wherever the root is
// written with a trailing separator or a "." part; a file outside the root is named whole.
TEST(CardUnreadableNotice, NamesTheFileBelowThePlayersRootOrWholeOutsideIt) {
  const std::filesystem::path top = std::filesystem::path("dist") / "top";
  const std::filesystem::path card = top / "memory-card" / "card.bin";
  const std::filesystem::path outside = std::filesystem::path("elsewhere") / "card.bin";
  struct Case {
    std::filesystem::path file;
    std::filesystem::path root;
    std::string shown;
  };
  // Joining an empty part adds a trailing separator, so the second and third roots are other
  // spellings of the first and must give the same short path. The outside file is expected as
  // path_to_utf8 writes it, so that case does not depend on the platform's separator.
  const std::vector<Case> cases = {
      {card, top, "memory-card/card.bin"},
      {card, top / "", "memory-card/card.bin"},
      {card, top / "." / "", "memory-card/card.bin"},
      {outside, top, path_to_utf8(outside)},
  };
  for (const Case& c : cases) {
    // The root is traced because three cases share one file and differ in nothing else.
    SCOPED_TRACE(path_to_utf8(c.root));
    const Notice notice = card_unreadable_notice("Invalid card volume", c.file, c.root);
    EXPECT_EQ(notice.kind(), NoticeKind::kCardUnreadable);
    // Compares the stored arguments, reason first and path second, so a change of wording in one
    // language cannot break this test.
    EXPECT_EQ(notice.arguments(), (std::vector<std::string>{"Invalid card volume", c.shown}));
  }
}

}  // namespace
}  // namespace hq7
