// Under the ja_JP locale the window has no update manager and its menu no update, gallery
// or account entries. The system locale is read once per process, so the window is made in
// a child run of the test program that has the locale from its start (a death test of the
// thread-safe style starts the program again for this test alone): the check holds
// wherever the test runs, alone or after others in one process.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app_test_env.h"

namespace {

void checkTheJapaneseMenu() {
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

// Runs the check in the child and ends it: status 1, each failure written to standard
// error (printed with this test's result), when any failed.
[[noreturn]] void checkInTheChild() {
  ::testing::TestPartResultArray failures;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    checkTheJapaneseMenu();
  }
  for (int i = 0; i < failures.size(); ++i) {
    const ::testing::TestPartResult& f = failures.GetTestPartResult(i);
    std::fprintf(stderr, "%s:%d: %s\n", f.file_name() ? f.file_name() : "?", f.line_number(), f.message());
  }
  std::exit(failures.size() ? 1 : 0);
}

TEST(JapaneseLocale, MenuHasNoUpdateEntries) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(checkInTheChild(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
