// A preset file that is a symbolic link (to a file the user keeps elsewhere) stays a link
// when a preset is saved over it: the file it names gets the new preset.
#include <sys/stat.h>

#include "modal_answers.h"
#include "presets_fixture.h"
#include "vl_save_preset_dialog.h"

#include <QListWidget>
#include <QLineEdit>

namespace {

using apptest::ModalAnswers;

// Saves a preset through the real dialog onto a name whose file in the collection is a symbolic
// link, then looks at both ends of the link. The old preset is written outside the presets folder
// and linked in before the window opens. The save is then driven by queued answers: the dialog
// first, the overwrite question second. Afterwards the link, the target's permissions and bytes,
// and the listings of both folders are compared.
class SavedOverALink : public apptest::PresetsWindow {};

// Hidden and system entries are listed too, so a temporary file left behind by the save would show
// up in the comparison.
QStringList allNames(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(SavedOverALink, TheLinkStaysAndItsFileGetsThePreset) {
  const apptest::ScopedTempDir elsewhere("linked");
  const QString mine = QString::fromStdString((elsewhere.path / "My_Look.vpp").string());
  const QString portraits = vlPresetsFolder() + "/Portraits";
  collection("Portraits", {{"Soft", 1, kDefaultParams}});
  PresetItem old;
  old.name = "My_Look";
  old.params = kDefaultParams;
  ASSERT_TRUE(PresetWriter(nullptr).writeXmlFile(mine, &old));
  const QString link = portraits + "/My_Look.vpp";
  ASSERT_EQ(::symlink(mine.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  ::chmod(mine.toLocal8Bit().constData(), 0640);
  // Read before the save, because the same path holds the new preset afterwards.
  const QByteArray before = bytesOf(mine);
  open();
  piParam p = kDefaultParams;
  p.Radius = 15;
  w->setParams(&p);
  {
    ModalAnswers answers;
    answers.then([](QWidget* w) {
      auto* d = qobject_cast<VlSavePresetDialog*>(w);
      ASSERT_NE(d, nullptr);
      d->nameField()->setText("My_Look");
      d->collectionItemClicked(d->collectionList()->findItems("Portraits", Qt::MatchExactly).value(0));
      d->okClicked();
    });
    answers.button(QMessageBox::Yes);  // overwrite
    panel()->doSavePreset();
  }
  struct stat st;
  // lstat looks at the link itself, while the stat below follows the path to the real file; stat
  // here would miss a link replaced by a plain file.
  ASSERT_EQ(::lstat(link.toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(mine.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const QByteArray after = bytesOf(mine);
  EXPECT_NE(after, before);
  EXPECT_EQ(bytesOf(link), after);
  EXPECT_EQ(allNames(portraits), (QStringList{"My_Look.vpp", "p0.vpp"}));
  EXPECT_EQ(allNames(QString::fromStdString(elsewhere.path.string())), QStringList{"My_Look.vpp"});
}

}  // namespace
