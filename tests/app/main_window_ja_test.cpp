// Under the ja_JP locale the window has no update manager and its menu no update, gallery
// or account entries. (Its own program: the system locale is read once per process.)
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <memory>

#include "app_test_env.h"

namespace {

TEST(JapaneseLocale, MenuHasNoUpdateEntries) {
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  apptest::EngineScope engine;
  ASSERT_EQ(QLocale::system().name(), "ja_JP");
  apptest::SourceImage img(64, 48, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  QStringList texts;
  for (QAction* a : w->menu()->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  ASSERT_EQ(texts.size(), 9);
  EXPECT_EQ(texts[0], "Preferences...");
  EXPECT_EQ(texts[1], "-");
  EXPECT_EQ(texts.mid(3), QStringList({"Users Guide...", "Tech Support...", "Product Info...", "Tutorials ...",
                                       "About...", "Startup Guide..."}));
  // No update manager is made, so there is no download to ask about on the way out.
  EXPECT_EQ(w->updateManager(), nullptr);
  EXPECT_TRUE(w->isOKToExit());
}

}  // namespace
