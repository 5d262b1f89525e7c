// The texts of the program's own dialogs for the page's alert, confirm and
// prompt: Korean, and the buttons a page's question needs.
#include "script_dialogs.h"

#include <gtest/gtest.h>

namespace app_shell {
namespace {

TEST(ScriptDialogTexts, KoreanTitlesAndButtonsForEveryKind) {
  struct Case {
    ScriptDialogKind kind;
    std::string_view title, accept;
    std::optional<std::string_view> dismiss;
  };
  for (const Case& c : {Case{ScriptDialogKind::alert, "알림", "확인", std::nullopt},
                        Case{ScriptDialogKind::confirm, "확인", "확인", "취소"},
                        Case{ScriptDialogKind::prompt, "입력", "확인", "취소"},
                        Case{ScriptDialogKind::leave_page, "페이지 나가기", "나가기", "머무르기"}}) {
    const ScriptDialogTexts texts = script_dialog_texts(c.kind);
    EXPECT_EQ(texts.title, c.title);
    EXPECT_EQ(texts.accept, c.accept);
    EXPECT_EQ(texts.dismiss, c.dismiss);
  }
}

}  // namespace
}  // namespace app_shell
