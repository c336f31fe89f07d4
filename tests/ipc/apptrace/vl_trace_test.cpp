// The application's trace and its numbered error report, with a recording interface in
// place of the box, and the box itself driven offscreen.
#include "ipc/vl_error_box.h"
#include "ipc/vl_trace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

// Fontconfig keeps caches for the life of the process; LeakSanitizer would report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig"; }

namespace {

// Records what the report asked and answers with a fixed choice.
class RecordingUi : public VlErrorUi {
public:
  // With no saveAs the save dialog answers with a null name, as if the person had cancelled it.
  explicit RecordingUi(Choice answer, QString saveAs = QString()) : m_answer(answer), m_saveAs(saveAs) {}
  // Keeps a copy of the report, so a test can inspect it after reportError has returned.
  Choice choose(const Report& report) override {
    reports.push_back(report);
    return m_answer;
  }
  QString saveFileName(const QString& proposedPath) override {
    // Stays empty unless the report gets as far as asking for a file name, which lets a test prove
    // that no save dialog was reached.
    proposed = proposedPath;
    return m_saveAs;
  }
  void openUrl(const QUrl& url) override { opened.push_back(url); }

  std::vector<Report> reports;
  QString proposed;
  std::vector<QUrl> opened;

private:
  Choice m_answer;
  QString m_saveAs;
};

// A file that cannot be opened reads as empty, so a comparison with expected text fails instead of
// crashing.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(VlTrace, PutFormatsLines) {
  VlTrace trace;
  trace.put("VQ-Main(), get image from IPC", "begin");
  // A literal 0 has to come out as the number 0, not as a null pointer or an empty text.
  trace.put("VQ-main(), errorCode", 0);
  trace.put("VQ-Main() - load Translator, end", QString("de_DE"));
  int x = 0;
  trace.put("VQ-Main(), get image from IPC - end", static_cast<void*>(&x));
  // The address changes from run to run, so the expected text is formatted here with the same %p
  // rather than written out.
  char expectedPtr[32];
  std::snprintf(expectedPtr, sizeof expectedPtr, "%p", static_cast<void*>(&x));
  EXPECT_EQ(trace.contents().toStdString(),
            std::string("VQ-Main(), get image from IPC - begin\n"
                        "VQ-main(), errorCode - 0\n"
                        "VQ-Main() - load Translator, end - de_DE\n"
                        "VQ-Main(), get image from IPC - end - ") +
                expectedPtr + "\n");
}

TEST(VlTrace, DateTimeValueIsWrittenAsText) {
  VlTrace trace;
  // The expected text has milliseconds but no zone suffix, although the QDateTime is in local
  // time. The label contains a dash of its own, so the line shows two separators.
  const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
  trace.put("VQ-Main() Sorbel 3 - begin", QVariant(when));
  EXPECT_EQ(trace.contents().toStdString(), "VQ-Main() Sorbel 3 - begin - 2024-05-06T07:08:09.000\n");
}

// The first successful save ends the collecting. Later saves still work, but they write the same
// lines again.
TEST(VlTrace, SaveWritesEverythingCollectedAndLaterLinesAreNotKept) {
  QTemporaryDir dir;
  VlTrace trace;
  trace.put("VQ-a", 1);
  EXPECT_FALSE(trace.saveToFile("/nonexistent-folder/x/vltrace.txt"));  // a failed save keeps collecting
  trace.put("VQ-b", 2);
  ASSERT_TRUE(trace.saveToFile(dir.filePath("one.txt")));
  EXPECT_EQ(readFile(dir.filePath("one.txt")), "VQ-a - 1\nVQ-b - 2\n");
  // This line must be missing both from the second file and from contents(), since one.txt has
  // already been written.
  trace.put("VQ-c", 3);
  ASSERT_TRUE(trace.saveToFile(dir.filePath("two.txt")));
  EXPECT_EQ(readFile(dir.filePath("two.txt")), "VQ-a - 1\nVQ-b - 2\n");
  EXPECT_EQ(trace.contents().toStdString(), "VQ-a - 1\nVQ-b - 2\n");
}

TEST(VlTrace, FailedSaveSaysSoOnStandardError) {
  VlTrace trace;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(trace.saveToFile("/nonexistent-folder/x/vltrace.txt"));
  EXPECT_FALSE(trace.saveToFile(QString()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Could not open /nonexistent-folder/x/vltrace.txt for writing: "), std::string::npos);
  // A null path is reported like any other failure; the name is simply empty, which leaves two
  // spaces side by side.
  EXPECT_NE(err.find("Could not open  for writing: "), std::string::npos);
}

// One row of the table: expected is the main text built from code and message. An empty message
// drops the separator too, so 2007 alone gives "Error Code: 2007", while code 0 is still printed.
struct MainTextCase {
  int code;
  const char* message;
  const char* expected;
};

TEST(VlTraceReport, MainTextAndTraceLine) {
  const MainTextCase cases[] = {
      {2007, "", "Error Code: 2007"},
      {2005, "IPC Memory Verify Failed", "IPC Memory Verify Failed - Error Code: 2005"},
      {0, "Proc Engine Error", "Proc Engine Error - Error Code: 0"},
  };
  for (const MainTextCase& c : cases) {
    // A fresh trace and interface for each case, so that contents() holds exactly one line and
    // reports exactly one entry.
    VlTrace trace;
    RecordingUi ui(VlErrorUi::Cancel);
    trace.setErrorUi(&ui);
    trace.reportError(c.code, c.message, QString());
    ASSERT_EQ(ui.reports.size(), 1u);
    EXPECT_EQ(ui.reports[0].code, c.code);
    EXPECT_EQ(ui.reports[0].mainText, c.expected);
    EXPECT_EQ(trace.contents(), QByteArray("Error - ") + c.expected + "\n");
    // Cancel must neither open a page nor ask for a file name.
    EXPECT_TRUE(ui.opened.empty());
    EXPECT_TRUE(ui.proposed.isEmpty());
  }
}

TEST(VlTraceReport, ExplanationIsEscapedInTheRichText) {
  VlTrace trace;
  RecordingUi ui(VlErrorUi::Cancel);
  trace.setErrorUi(&ui);
  trace.reportError(2002, "Library Not Loaded", "<img src=x> & \"lib\"");
  const QString info = ui.reports.at(0).informativeText;
  // The explanation is escaped, while the <p> right after it is the report's own markup and stays
  // as it is. Without the escaping, the rich text would treat the <img> as a tag.
  EXPECT_TRUE(info.startsWith("&lt;img src=x&gt; &amp; &quot;lib&quot;<p>")) << info.toStdString();
  // The sentences are compared exactly as the report writes them, so a change of wording there has
  // to be made here as well.
  EXPECT_TRUE(info.contains("The plug-in has encounterred an error, and it will terminate."));
  EXPECT_TRUE(info.contains("Search Varnel Knowledge Base for possible solution."));
  // The plain explanation field keeps the unescaped text; only informativeText is prepared for
  // rich text.
  EXPECT_EQ(ui.reports.at(0).explanation, "<img src=x> & \"lib\"");
}

TEST(VlTraceReport, DumpTraceSavesWhereThePersonChose) {
  QTemporaryDir dir;
  VlTrace trace;
  trace.put("VQ-Main(), get param from IPC", "begin");
  RecordingUi ui(VlErrorUi::DumpTrace, dir.filePath("dump.txt"));
  trace.setErrorUi(&ui);
  trace.reportError(2006, "Unsupported image type", "3");
  // The Desktop path is only the proposal; the dump goes to the name that the dialog returned.
  EXPECT_EQ(ui.proposed, QDir::homePath() + "/Desktop/vltrace.txt");
  // The error's own line is in the dump, so reportError has to add it to the trace before it
  // saves.
  EXPECT_EQ(readFile(dir.filePath("dump.txt")),
            "VQ-Main(), get param from IPC - begin\nError - Unsupported image type - Error Code: 2006\n");
}

TEST(VlTraceReport, CancelledSaveDialogOnlyPrints) {
  VlTrace trace;
  // DumpTrace with a null file name stands for a person who presses the button and then cancels
  // the dialog. The save is still tried with the empty name, and its failure message is the only
  // output looked for.
  RecordingUi ui(VlErrorUi::DumpTrace, QString());
  trace.setErrorUi(&ui);
  testing::internal::CaptureStderr();
  trace.reportError(2003, "Cannot Load Image", QString());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not open  for writing"), std::string::npos);
}

TEST(VlTraceReport, KnowledgeBaseQueryIsEncoded) {
  VlTrace trace;
  trace.setKnowledgeBaseHost("https://kb.example.org");
  RecordingUi ui(VlErrorUi::SearchKnowledgeBase);
  trace.setErrorUi(&ui);
  trace.reportError(2004, "Cannot Load Image", QString());
  ASSERT_EQ(ui.opened.size(), 1u);
  // FullyEncoded shows the address as it is sent: spaces as %20 and the colon of "Error Code:" as
  // %3A.
  EXPECT_EQ(ui.opened[0].toString(QUrl::FullyEncoded),
            "https://kb.example.org/support/kb/index.php?View=search&s=1&q=Cannot%20Load%20Image%20-%20"
            "Error%20Code%3A%202004&sb=Go");

  // A message with query delimiters stays one value.
  trace.reportError(2004, "a&sb=x#frag?y", QString());
  // The same interface is used for both reports, so the second address is at index 1.
  const QUrlQuery query(ui.opened.at(1));
  // The four are View, s, q and sb. An unescaped & in the message would add a fifth item and a
  // second sb, and an unescaped # would cut off the rest as a fragment.
  EXPECT_EQ(query.queryItems().size(), 4);
  EXPECT_EQ(query.queryItemValue("q", QUrl::FullyDecoded), "a&sb=x#frag?y - Error Code: 2004");
  EXPECT_EQ(query.queryItemValue("sb"), "Go");
  EXPECT_TRUE(ui.opened.at(1).fragment().isEmpty());
}

TEST(VlTraceReport, WithoutABoxTheReportIsLoggedAndReturns) {
  VlTrace trace;
  testing::internal::CaptureStderr();
  // No setErrorUi call was made. Standard error gets the main text, a colon and the explanation,
  // while the trace line leaves the explanation out.
  trace.reportError(2000, "Proc Engine Not Found", "libvlisorbel30.so: cannot open");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Proc Engine Not Found - Error Code: 2000: libvlisorbel30.so: cannot open\n");
  EXPECT_EQ(trace.contents(), "Error - Proc Engine Not Found - Error Code: 2000\n");
}

// The box itself, offscreen: a timer presses a button once the box is up.
class MessageBoxTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv for as long as it lives, so both are static.
    // The application object is never deleted and serves every test of the process.
    static int argc = 1;
    static char name[] = "vl_trace_test";
    static char* argv[] = {name, nullptr};
    // A platform already chosen in the environment is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  // Shows the box for report and presses the button whose text is buttonText.
  static VlErrorUi::Choice pressOnBox(const VlErrorUi::Report& report, const QString& buttonText,
                                      QString* defaultText = nullptr, QString* shownText = nullptr) {
    // choose() blocks in the box's own event loop, so the button has to be pressed from a timer
    // that fires inside that loop. The locals captured by reference outlive it, because the timer
    // is destroyed when this function returns.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The box may not be up at the first ticks; the timer keeps trying every 5 ms.
      if (!box) return;
      // Stopped before the click, so that no later tick acts on the box again.
      poll.stop();
      if (defaultText && box->defaultButton()) *defaultText = box->defaultButton()->text();
      if (shownText) *shownText = box->text();
      for (QAbstractButton* b : box->buttons()) {
        if (b->text() == buttonText) {
          b->click();
          return;
        }
      }
      // If no button has the wanted text, the box is closed anyway, so the test can fail on the
      // returned choice instead of hanging.
      box->reject();
    });
    poll.start(5);
    VlMessageBoxErrorUi ui;
    return ui.choose(report);
  }
};

TEST_F(MessageBoxTest, ButtonsMapToChoices) {
  const VlErrorUi::Report report{2007, "Error Code: 2007", QString(), VlTrace::informativeText(QString())};
  QString defaultText, shownText;
  EXPECT_EQ(pressOnBox(report, "Dump Trace", &defaultText, &shownText), VlErrorUi::DumpTrace);
  EXPECT_EQ(defaultText, "Dump Trace");
  EXPECT_EQ(shownText, "Error Code: 2007");
  EXPECT_EQ(pressOnBox(report, "Search Knowledge Base"), VlErrorUi::SearchKnowledgeBase);
  // text() includes the ampersand that marks the shortcut key, so the name has to be given with
  // it.
  EXPECT_EQ(pressOnBox(report, "&Cancel"), VlErrorUi::Cancel);
}

}  // namespace
