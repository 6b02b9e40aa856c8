// The program's texts in the user's language: the English catalog for an
// English locale, the texts as they stand for any other.

#include <wx/menu.h>
#include <wx/statusbr.h>

#include <cstdlib>
#include <string>

#include "GuiHarness.h"
#include "Resources.h"
#include "app/shell/DendrixApp.h"
#include "app/frame/MainFrame.h"
#include "app/shell/Translation.h"

namespace {

// Each locale is classed by its language part alone: "en" counts when it ends the name or is
// followed by "_", "." or "@", so "en_GB.UTF-8" is English but "eng", "C" and "" are not.
TEST(LocaleNameTest, EnglishLocalesAreKnownByTheirName) {
  const struct {
    const char* locale;
    bool english;
  } cases[] = {
      {"en", true},     {"en_GB.UTF-8", true}, {"en_US", true},        {"en.UTF-8", true},
      {"en@quot", true}, {"C", false},         {"C.UTF-8", false},     {"POSIX", false},
      {"ja_JP.UTF-8", false}, {"eng", false},  {"", false},            {"fr_FR", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsEnglishLocale(c.locale), c.english) << c.locale;
}

// Starts the program with LC_ALL set to the locale, and sets it back after.
class LanguageTest : public GuiTest {
 protected:
  // A program that is already running is first ended, frame closed and then the exit handler, so
  // that StartUp starts it afresh and finds the new LC_ALL.
  void StartIn(const char* locale) {
    if (FrameOpen()) {
      CloseFrame();
      App().ExitInstance();
    }
    setenv("LC_ALL", locale, 1);
    ASSERT_TRUE(App().StartUp(Options()));
  }
  void TearDown() override {
    GuiTest::TearDown();
    // "C.UTF-8" is non-English by the cases above, so later tests see the texts as they stand.
    setenv("LC_ALL", "C.UTF-8", 1);
  }

  std::string MenuTitle(int index) { return Frame().GetMenuBar()->GetMenuLabel(index).utf8_string(); }
  std::string ItemLabel(int command) {
    return Frame().GetMenuBar()->FindItem(command)->GetItemLabel().utf8_string();
  }
  std::string Status() { return Frame().GetStatusBar()->GetStatusText(0).utf8_string(); }
};

TEST_F(LanguageTest, AnEnglishLocaleGetsEnglishTextsAndAnyOtherTheTextsAsTheyStand) {
  StartIn("en_GB.UTF-8");
  EXPECT_EQ(MenuTitle(1), "&File");
  EXPECT_EQ(ItemLabel(res::ID_FILE_NEW), "&New\tCtrl+N");
  EXPECT_EQ(ItemLabel(res::ID_FILE_MRU_FILE1), "Recent Files");
  EXPECT_EQ(ItemLabel(res::ID_APP_ABOUT), "&About Dendrix...");
  EXPECT_EQ(Status(), "Ready");
  EXPECT_EQ(Tr(res::kAboutCaption), "About Dendrix");

  // Each pass restarts the program, since the frame is still open from the pass before; both
  // locales must give the same untranslated texts, the status included.
  for (const char* locale : {"C", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(locale);
    StartIn(locale);
    EXPECT_EQ(MenuTitle(1), "ファイル(&F)");
    EXPECT_EQ(ItemLabel(res::ID_FILE_NEW), "新規作成(&N)\tCtrl+N");
    EXPECT_EQ(Status(), res::IDS_IDLE_MESSAGE);
  }
}

}  // namespace
