// What the presets side says in its boxes and dialogs: the product's name as the title,
// titles and collection names that fit, the collection a question is about, and the
// keyboard focus where the next key goes.
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QToolButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>

#include "app_main.h"
#include "modal_answers.h"
#include "presets_fixture.h"
#include "vl_quick_look_widget.h"
#include "vl_save_preset_dialog.h"

namespace {

using apptest::ModalAnswers;
using apptest::PresetsWindow;

class Dialogs : public PresetsWindow {
protected:
  void SetUp() override {
    PresetsWindow::SetUp();
    collection("Stylized Edges Collection", {{"Etched", 1, kDefaultParams}});
    collection("Street", {{"Night", 1, kDefaultParams}});
    QSettings().setValue("LAST_USED_COLLECTION", "Street");
  }
};

// Down to a 900-pixel window the gap before the key words gives way, not the names.
TEST_F(Dialogs, TheQuickLooksCollectionBoxShowsWholeNames) {
  vlApplyLooks(*apptest::app());
  open();
  for (int width : {900, 1000, 1280}) {
    VLQuickLookWidget b(QSize(width, 760), panel()->getPresetItems(), "Stylized Edges Collection", "VarnelSorbel",
                        QSize(), vlDataFolder(), w.get());
    b.show();
    QComboBox* box = b.collectionBox();
    ASSERT_EQ(box->currentText(), "Stylized Edges Collection");
    EXPECT_GE(box->width(), box->sizeHint().width()) << width;
    EXPECT_LE(b.closeButton()->geometry().right(), b.header()->width()) << width;
  }
}

TEST_F(Dialogs, BoxesAreTitledWithTheProductAndQuestionsNameTheirCollection) {
  open();
  QStringList titles;
  ModalAnswers answers;
  answers.then([&](QWidget* d) {
    titles << d->windowTitle();
    static_cast<QDialog*>(d)->accept();
  });
  panel()->collectionList()->setCurrentRow(panel()->collections().indexOf("Stylized Edges Collection"));
  panel()->doRemoveCollection();  // built in: a message
  answers.then([&](QWidget* d) {
    titles << d->windowTitle();
    qobject_cast<QMessageBox*>(d)->button(QMessageBox::No)->click();
  });
  panel()->collectionList()->setCurrentRow(panel()->collections().indexOf("Street"));
  panel()->doRemoveCollection();  // holds a preset: a question, answered No
  ASSERT_EQ(answers.texts.size(), 2);
  EXPECT_EQ(titles, (QStringList{"Varnel Sorbel 3", "Varnel Sorbel 3"}));
  EXPECT_TRUE(answers.texts[1].contains("Remove Collection")) << answers.texts[1].toStdString();
  EXPECT_TRUE(answers.texts[1].contains("Street")) << answers.texts[1].toStdString();
  EXPECT_TRUE(panel()->collections().contains("Street"));
}

TEST_F(Dialogs, TheRenameDialogIsWideEnoughForItsTitle) {
  open();
  int width = 0, needed = 0;
  ModalAnswers answers;
  answers.then([&](QWidget* d) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    needed = QFontMetrics(bold).horizontalAdvance(d->windowTitle()) + 100;
    width = d->width();
    static_cast<QDialog*>(d)->reject();
  });
  panel()->collectionList()->setCurrentRow(panel()->collections().indexOf("Street"));
  panel()->doRenameCollection();
  EXPECT_GT(needed, 100);
  EXPECT_GE(width, needed);
}

TEST_F(Dialogs, TheSaveDialogOpenedAgainHasTheFocusInTheName) {
  open();
  QWidget* focus = nullptr;
  QLineEdit* name = nullptr;
  ModalAnswers answers;
  answers
      .then([&](QWidget* w) {
        auto* d = qobject_cast<VlSavePresetDialog*>(w);
        d->authorField()->setFocus();  // the person typed the author last
        d->okClicked();                // no name
      })
      .then({})
      .then([&](QWidget* w) {
        auto* d = qobject_cast<VlSavePresetDialog*>(w);
        focus = d->focusWidget();
        name = d->nameField();
        d->reject();
      });
  panel()->doSavePreset();
  ASSERT_EQ(answers.texts.size(), 1);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(focus, name);
}

}  // namespace
