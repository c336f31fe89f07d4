// Message boxes of a run that nobody watches: answered at once with the answer that declines,
// never put on the screen, their words kept in the trace; with a person at the screen
// they wait for the answer as ever.
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app_test_env.h"
#include "message_box_policy.h"
#include "modal_answers.h"

namespace {

class MessageBoxPolicy : public ::testing::Test {
protected:
  void SetUp() override {
    apptest::app();
    gVlTrace_p = new VlTrace;
    vlInstallMessageBoxPolicy(*apptest::app());
  }
  void TearDown() override {
    vlSetPersonAtScreen(true);
    delete gVlTrace_p;
    gVlTrace_p = nullptr;
  }
};

TEST_F(MessageBoxPolicy, NobodyAtTheScreenGetsNoBoxToWaitIn) {
  ASSERT_FALSE(vlPersonAtScreen());
  struct Case {
    const char* what;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    int answer;  // what exec() returns
  } cases[] = {
      {"a notice", QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::Ok},
      {"a question whose default is yes", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No},
      {"a choice with cancel", QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save,
       QMessageBox::Cancel},
      {"a question with cancel", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
       QMessageBox::Cancel},
  };
  for (const Case& c : cases) {
    QMessageBox box;
    box.setWindowTitle("DB Error");
    box.setText(QString("<h3>%1</h3><p>in words</p>").arg(c.what));
    box.setInformativeText("<i>What</i> to do.");
    box.setDetailedText("The log\nof it.");
    box.setStandardButtons(c.buttons);
    if (c.defaultButton != QMessageBox::NoButton) box.setDefaultButton(c.defaultButton);
    testing::internal::CaptureStderr();
    EXPECT_EQ(box.exec(), c.answer) << c.what;
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(box.testAttribute(Qt::WA_DontShowOnScreen)) << c.what;
    EXPECT_FALSE(box.isVisible()) << c.what;
    // The whole of the box, its detail too, in the trace and on standard error.
    const QString words = QString("DB Error: %1 in words What to do. The log of it.").arg(c.what);
    const QString trace = QString::fromUtf8(gVlTrace_p->contents());
    EXPECT_TRUE(trace.contains(words)) << trace.toStdString();
    EXPECT_NE(printed.find("varnelsorbel3: " + words.toStdString() + "\n"), std::string::npos) << printed;
  }
  // A box whose only button is an action gets no button pressed.
  QMessageBox actions;
  actions.addButton("Install", QMessageBox::ActionRole);
  actions.setText("Install now?");
  actions.exec();
  EXPECT_EQ(actions.clickedButton(), nullptr);
  // The static boxes go the same way.
  EXPECT_EQ(QMessageBox::question(nullptr, "Delete", "Delete the preset?"), QMessageBox::No);
}

TEST_F(MessageBoxPolicy, APersonAtTheScreenAnswersTheBox) {
  vlSetPersonAtScreen(true);
  apptest::ModalAnswers answers;
  answers.button(QMessageBox::Yes);
  QMessageBox box;
  box.setText("Delete the preset?");
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.exec(), QMessageBox::Yes);
  EXPECT_FALSE(box.testAttribute(Qt::WA_DontShowOnScreen));
  EXPECT_EQ(answers.texts, QStringList{"Delete the preset?"});
  EXPECT_FALSE(QString::fromUtf8(gVlTrace_p->contents()).contains("Delete the preset?"));
}

}  // namespace
