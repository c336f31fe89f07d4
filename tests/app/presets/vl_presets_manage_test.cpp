// Managing presets and collections from the panel: snapshots, the save dialog, saving,
// deleting, importing and exporting, new, renamed and removed collections. Dialogs and
// message boxes are answered by the tests.
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextEdit>
#include <QToolButton>

#include "effectsdb/vldb_module.h"
#include "modal_answers.h"
#include "presets_fixture.h"
#include "vl_presets_cache.h"
#include "vl_save_preset_dialog.h"

namespace {

using apptest::ModalAnswers;
using apptest::PresetsWindow;

const piParam kSoft{1, 10, 0.5, 1, 1.5, 0, 0, 1, 2};
const piParam kCrisp{2, 6, 0.4, 2, 1.0, 1, 0.3, 1, 2};

// Rows of the local database: name, genre and id by a statement's first three columns.
QVector<QStringList> rows(const QString& where) {
  QVector<QStringList> out;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "manage_test_reader");
    db.setDatabaseName(vlDataFolder() + "VarnelPresetsDB");
    EXPECT_TRUE(db.open());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("SELECT name, genre, effectID, avgrating, fileName FROM effects_cache_t WHERE " + where));
    while (q.next())
      out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                  q.value(4).toString()});
  }
  QSqlDatabase::removeDatabase("manage_test_reader");
  return out;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers for the save dialog: name, collection to click (or a new one), OK or Cancel.
ModalAnswers::Answer saveAs(const QString& name, const QString& collection) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<VlSavePresetDialog*>(w);
    ASSERT_NE(d, nullptr);
    d->nameField()->setText(name);
    const auto found = d->collectionList()->findItems(collection, Qt::MatchExactly);
    if (!found.isEmpty()) d->collectionItemClicked(found[0]);
    d->okClicked();
  };
}

ModalAnswers::Answer text(const QString& value) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(d, nullptr);
    d->setTextValue(value);
    d->accept();
  };
}

ModalAnswers::Answer file(const QString& path) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    d->selectFile(path);
    QMetaObject::invokeMethod(d, "accept");
  };
}

class Manage : public PresetsWindow {
protected:
  void SetUp() override {
    PresetsWindow::SetUp();
    collection("Portraits", {{"Soft", 1, kSoft}, {"Crisp", 1, kCrisp}});
    collection("Crisp Collection", {{"Clean", 1, kCrisp}});
    QDir().mkpath(vlPresetsFolder() + "/Street");
    QSettings().setValue("LAST_USED_COLLECTION", "Portraits");
  }
  QString folder(const QString& c) const { return vlPresetsFolder() + "/" + c; }
  QStringList tileNames() const {
    QStringList names;
    for (auto* t : panel()->tiles()) names << t->presetItem()->name;
    return names;
  }
  void choose(const QString& name) {
    panel()->collectionList()->setCurrentItem(panel()->collectionList()->findItems(name, Qt::MatchExactly).value(0));
  }
};

TEST_F(Manage, SnapshotsAreNumberedShownAppliedAndGoneWithTheWindow) {
  open();
  const QByteArray before = fileBytes(folder("Portraits") + "/p0.vpp");
  piParam p = kCrisp;
  p.Strength = 5;
  w->setParams(&p);
  panel()->addSnapshot();
  EXPECT_EQ(panel()->viewName(), "Snapshots");
  EXPECT_EQ(tileNames(), QStringList{"Snapshot - 0"});
  EXPECT_EQ(w->params().Strength, 5.0);
  p.Strength = 6;
  w->setParams(&p);
  panel()->addSnapshot();
  EXPECT_EQ(tileNames(), (QStringList{"Snapshot - 0", "Snapshot - 1"}));
  EXPECT_EQ(rows("genre = 'Snapshots'").size(), 2);

  // Deleting one removes its cache entry and row.
  const int first = panel()->tiles()[0]->presetItem()->puid;
  panel()->tiles()[0]->nameButton()->click();
  panel()->doDeletePreset();
  EXPECT_FALSE(VLPresetsCache::instance()->snapshotExists(first));
  EXPECT_EQ(rows("genre = 'Snapshots'").size(), 1);
  EXPECT_EQ(tileNames(), QStringList{"Snapshot - 1"});

  w.reset();  // the window's end removes the snapshot rows, no file is touched
  EXPECT_EQ(rows("genre = 'Snapshots'").size(), 0);
  EXPECT_EQ(rows("genre = 'Portraits'").size(), 2);
  EXPECT_EQ(fileBytes(folder("Portraits") + "/p0.vpp"), before);
  for (int id : VLPresetsCache::instance()->getSnapshotPUIDs()) VLPresetsCache::instance()->removeSnapshot(id);
}

TEST_F(Manage, SaveDialogFillsPreselectsValidatesAndAsksForNewCollections) {
  QSettings().setValue("NAME", "Ann Author");
  open();
  VlSavePresetDialog dialog(panel());
  EXPECT_EQ(dialog.authorField()->text(), "Ann Author");
  EXPECT_EQ(dialog.collection(), "Portraits");
  ASSERT_NE(dialog.collectionList()->currentItem(), nullptr);
  EXPECT_EQ(dialog.collectionList()->currentItem()->text(), "Portraits");
  const QValidator* v = dialog.nameField()->validator();
  const struct {
    const char* text;
    QValidator::State state;
  } names[] = {{"1abc", QValidator::Invalid}, {"A b-1", QValidator::Acceptable}, {" A", QValidator::Invalid},
               {"A/b", QValidator::Invalid}, {"My_Look 2", QValidator::Acceptable}};
  for (const auto& n : names) {
    QString t = n.text;
    int pos = 0;
    EXPECT_EQ(v->validate(t, pos), n.state) << n.text;
  }

  ModalAnswers answers;
  answers.then(text("a/b")).then({}).then(text("Portraits")).then({}).then(text("Fresh"));
  dialog.saveInNewCollection();
  EXPECT_EQ(answers.texts.size(), 2);
  EXPECT_TRUE(answers.texts[0].contains("illegal character"));
  EXPECT_TRUE(answers.texts[1].contains("already exists"));
  EXPECT_EQ(dialog.collection(), "Fresh");
  EXPECT_TRUE(dialog.newCollection());
  dialog.cancelClicked();
  EXPECT_TRUE(dialog.cancelled());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.newCollection());
  EXPECT_FALSE(QDir(folder("Fresh")).exists());  // nothing made on disk by the dialog
}

// Names a collection cannot take: a folder's illegal characters, "." and "..", the name the
// snapshots are recorded under (in any case), one already listed.
TEST(CollectionNames, ReservedIllegalAndTakenNamesAreRefused) {
  apptest::app();
  const QStringList existing{"Portraits"};
  const struct {
    const char* name;
    const char* problem;  // a word of the message, or "" for a name that may be used
  } cases[] = {{"Snapshots", "reserved"}, {"snapshots", "reserved"}, {" SNAPSHOTS ", "reserved"},
               {".", "illegal"},          {"..", "illegal"},         {"a/b", "illegal"},
               {"Portraits", "exists"},   {"My Snapshots", ""},      {"Snapshots 2", ""},
               {"Street", ""}};
  for (const auto& c : cases) {
    const QString problem = collectionNameProblem(c.name, existing, false);
    if (*c.problem)
      EXPECT_TRUE(problem.contains(c.problem)) << c.name << ": " << problem.toStdString();
    else
      EXPECT_TRUE(problem.isEmpty()) << c.name << ": " << problem.toStdString();
  }
}

// A folder named "Snapshots" that the user made before the name was reserved keeps its
// rows at the next start, and deleting one of its presets removes the file too; the
// snapshot rows a crashed run left go.
TEST_F(Manage, AUserFolderNamedSnapshotsKeepsItsRowsAndFiles) {
  collection("Snapshots", {{"Mine", 1, kSoft}, {"Yours", 1, kCrisp}});
  open();
  ASSERT_EQ(rows("genre = 'Snapshots'").size(), 2);
  const QString mineId = rows("name = 'Mine'").value(0).value(2);
  choose("Portraits");
  panel()->addSnapshot();  // a snapshot of this run, then a crash: its row stays behind
  ASSERT_EQ(rows("genre = 'Snapshots'").size(), 3);
  for (int id : VLPresetsCache::instance()->getSnapshotPUIDs()) VLPresetsCache::instance()->removeSnapshot(id);
  w.reset();

  open();  // the next start
  EXPECT_EQ(rows("genre = 'Snapshots'").size(), 2);
  EXPECT_EQ(rows("name = 'Mine'").value(0).value(2), mineId);
  choose("Snapshots");
  const int mine = tileNamed("Mine");
  ASSERT_GE(mine, 0);
  panel()->tiles()[mine]->nameButton()->click();
  panel()->doDeletePreset();
  EXPECT_FALSE(QFile::exists(folder("Snapshots") + "/p0.vpp"));
  EXPECT_EQ(rows("name = 'Mine'").size(), 0);
  EXPECT_EQ(rows("name = 'Yours'").size(), 1);
}

// An empty name asks again with everything the user typed and chose still there.
TEST_F(Manage, SaveAskedAgainKeepsWhatWasTyped) {
  open();
  int rounds = 0;
  ModalAnswers answers;
  auto fill = [&](QWidget* w) {
    auto* d = qobject_cast<VlSavePresetDialog*>(w);
    ASSERT_NE(d, nullptr);
    ++rounds;
    d->authorField()->setText("Ann");
    d->findChild<QTextEdit*>()->setPlainText("Soft light");
    const auto found = d->collectionList()->findItems("Street", Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty());
    d->collectionList()->setCurrentItem(found[0]);
    d->collectionItemClicked(found[0]);
    d->okClicked();  // no name
  };
  auto check = [&](QWidget* w) {
    auto* d = qobject_cast<VlSavePresetDialog*>(w);
    ASSERT_NE(d, nullptr);
    ++rounds;
    EXPECT_EQ(d->authorField()->text(), "Ann");
    EXPECT_EQ(d->findChild<QTextEdit*>()->toPlainText(), "Soft light");
    EXPECT_EQ(d->collection(), "Street");
    EXPECT_EQ(d->collectionList()->currentItem()->text(), "Street");
    d->nameField()->setText("Evening");
    d->okClicked();
  };
  answers.then(fill).then({}).then(check);
  panel()->doSavePreset();
  EXPECT_EQ(rounds, 2);
  ASSERT_EQ(answers.texts.size(), 1);
  EXPECT_TRUE(answers.texts[0].contains("name is empty"));
  EXPECT_TRUE(QFile::exists(folder("Street") + "/Evening.vpp"));
}

TEST_F(Manage, SavingWritesRecordsAndShowsInTheChosenCollection) {
  open();
  piParam p = kCrisp;
  p.Radius = 15;
  w->setParams(&p);
  {
    ModalAnswers answers;
    answers.then(saveAs("My Soft Look", "Portraits"));
    panel()->doSavePreset();
  }
  EXPECT_TRUE(QFile::exists(folder("Portraits") + "/My_Soft_Look.vpp"));
  EXPECT_EQ(tileNames().last(), "My Soft Look");
  EXPECT_EQ(rows("name = 'My Soft Look'").size(), 1);

  {  // another collection: written and recorded, no tile
    ModalAnswers answers;
    answers.then(saveAs("Night", "Street"));
    panel()->doSavePreset();
  }
  EXPECT_TRUE(QFile::exists(folder("Street") + "/Night.vpp"));
  EXPECT_EQ(rows("genre = 'Street'").size(), 1);
  EXPECT_FALSE(tileNames().contains("Night"));

  {  // overwrite: asked, old tile gone, new one last, one row
    ModalAnswers answers;
    answers.then(saveAs("My_Soft_Look", "Portraits")).button(QMessageBox::Yes);
    panel()->doSavePreset();
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].contains("overwrite"));
  }
  EXPECT_EQ(tileNames(), (QStringList{"Crisp", "Soft", "My_Soft_Look"}));
  EXPECT_EQ(rows("fileName LIKE '%My_Soft_Look.vpp'").size(), 1);

  {  // empty name and no collection reopen the dialog
    ModalAnswers answers;
    answers.then(saveAs("", "Portraits")).then({}).then([](QWidget* w) {
      auto* d = qobject_cast<VlSavePresetDialog*>(w);
      d->collectionList()->setCurrentRow(-1);
      d->nameField()->setText("Lost");
      QMetaObject::invokeMethod(d, "cancelClicked");
    });
    panel()->doSavePreset();
    ASSERT_GE(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].contains("name is empty"));
    EXPECT_EQ(answers.answered, 3);
  }
  EXPECT_FALSE(panel()->presetsDisabled());
}

TEST_F(Manage, AFailedWriteShowsTheBoxAndRecordsNothing) {
  open();
  // A folder where the file would go: nothing can be written there, root or not.
  QDir().mkpath(folder("Street") + "/Blocked.vpp");
  ModalAnswers answers;
  answers.then(saveAs("Blocked", "Street")).button(QMessageBox::Yes);
  testing::internal::CaptureStderr();
  panel()->doSavePreset();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(answers.texts.size(), 2);
  EXPECT_TRUE(answers.texts[1].contains("Save Preset Failed"));
  EXPECT_EQ(rows("name = 'Blocked'").size(), 0);
  EXPECT_FALSE(panel()->presetsDisabled());
}

TEST_F(Manage, DeletingRemovesFileAndRowButSnapshotsKeepTheirSource) {
  open();
  panel()->tiles()[0]->nameButton()->click();  // Crisp
  const QString crispFile = panel()->tiles()[0]->presetItem()->filePath;
  panel()->addSnapshot();
  panel()->tiles()[0]->nameButton()->click();  // the snapshot, applied from its view
  panel()->handleViewFilter(3);  // applied: Crisp and the snapshot
  PresetItem* snapshotItem = nullptr;
  for (auto* t : panel()->tiles())
    if (t->presetItem()->collection == "Snapshots") snapshotItem = t->presetItem();
  ASSERT_NE(snapshotItem, nullptr);
  for (auto* t : panel()->tiles())
    if (t->presetItem() == snapshotItem) t->nameButton()->click();
  panel()->doDeletePreset();
  EXPECT_TRUE(QFile::exists(crispFile));
  EXPECT_EQ(rows("genre = 'Snapshots'").size(), 0);

  choose("Portraits");
  panel()->tiles()[1]->nameButton()->click();  // Soft
  const QString softFile = panel()->tiles()[1]->presetItem()->filePath;
  panel()->doDeletePreset();
  EXPECT_FALSE(QFile::exists(softFile));
  EXPECT_EQ(rows("name = 'Soft'").size(), 0);
  EXPECT_EQ(tileNames(), QStringList{"Crisp"});
  panel()->tiles()[0]->nameButton()->click();
  panel()->doDeletePreset();  // a second delete in a row
  EXPECT_TRUE(panel()->tiles().isEmpty());
  EXPECT_EQ(rows("genre = 'Portraits'").size(), 0);
}

TEST_F(Manage, ImportRecordsIntoTheChosenCollectionKeepingIdsAndFavourites) {
  open();
  panel()->tiles()[1]->starButton()->click();  // Soft becomes a favourite
  const QString softId = rows("name = 'Soft'").value(0).value(2);
  QTemporaryDir outside;
  PresetItem item;
  item.name = "Imported";
  item.params = kCrisp;
  PresetWriter(nullptr).writeXmlFile(outside.filePath("Imported.vpp"), &item);
  {
    ModalAnswers answers;
    answers.then(file(outside.filePath("Imported.vpp")));
    panel()->doImportPreset();
    EXPECT_EQ(answers.texts.size(), 0);
  }
  EXPECT_TRUE(QFile::exists(folder("Portraits") + "/Imported.vpp"));
  EXPECT_EQ(rows("name = 'Imported' AND genre = 'Portraits'").size(), 1);
  EXPECT_EQ(rows("name = 'Soft'").value(0).value(2), softId);
  EXPECT_EQ(rows("name = 'Soft'").value(0).value(3).toDouble(), 5.0);
  EXPECT_TRUE(tileNames().contains("Imported"));

  {  // the same name again: asked, and No keeps everything
    ModalAnswers answers;
    answers.then(file(outside.filePath("Imported.vpp"))).button(QMessageBox::No);
    panel()->doImportPreset();
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].contains("already exists"));
  }
  EXPECT_EQ(rows("name = 'Imported'").size(), 1);

  QFile broken(outside.filePath("Broken.vpp"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("<root><Nothing/></root>");
  broken.close();
  {
    ModalAnswers answers;
    answers.then(file(outside.filePath("Broken.vpp")));
    panel()->doImportPreset();
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].contains("Import Preset Failed"));
  }
  EXPECT_FALSE(QFile::exists(folder("Portraits") + "/Broken.vpp"));
}

TEST_F(Manage, CollectionsAreCheckedProtectedRenamedAndRemoved) {
  open();
  {
    ModalAnswers answers;
    answers.then(text("a/b")).then({}).then(text("..")).then({}).then(text("Snapshots")).then({}).then(
        text("New One"));
    panel()->doAddNewCollection();
    ASSERT_EQ(answers.texts.size(), 3);
    EXPECT_TRUE(answers.texts[0].contains("illegal character"));
    EXPECT_TRUE(answers.texts[1].contains("illegal character"));
    EXPECT_TRUE(answers.texts[2].contains("reserved"));
  }
  EXPECT_TRUE(QDir(folder("New One")).exists());
  EXPECT_TRUE(panel()->collections().contains("New One"));
  EXPECT_EQ(panel()->currentCollection(), "New One");

  choose("Crisp Collection");
  for (auto op : {&VlPresets::doRenameCollection, &VlPresets::doRemoveCollection}) {
    ModalAnswers answers;
    (panel()->*op)();
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].contains("built-in collection"));
  }
  EXPECT_TRUE(QDir(folder("Crisp Collection")).exists());

  choose("Portraits");
  panel()->tiles()[1]->starButton()->click();  // Soft: favourite
  const QString softId = rows("name = 'Soft'").value(0).value(2);
  {
    ModalAnswers answers;
    answers.button(QMessageBox::No);
    panel()->doRemoveCollection();
    EXPECT_EQ(answers.answered, 1);
  }
  EXPECT_EQ(QDir(folder("Portraits")).entryList(QDir::Files).size(), 2);
  EXPECT_EQ(rows("genre = 'Portraits'").size(), 2);

  {
    ModalAnswers answers;
    answers.then(text("Faces"));
    panel()->doRenameCollection();
  }
  EXPECT_FALSE(QDir(folder("Portraits")).exists());
  EXPECT_TRUE(QFile::exists(folder("Faces") + "/p0.vpp"));
  EXPECT_EQ(rows("genre = 'Portraits'").size(), 0);
  const auto soft = rows("name = 'Soft'");
  ASSERT_EQ(soft.size(), 1);
  EXPECT_EQ(soft[0][1], "Faces");
  EXPECT_EQ(soft[0][2], softId);
  EXPECT_EQ(soft[0][3].toDouble(), 5.0);
  EXPECT_TRUE(soft[0][4].startsWith(folder("Faces") + "/"));
  EXPECT_EQ(panel()->currentCollection(), "Faces");
  EXPECT_EQ(tileNames(), (QStringList{"Crisp", "Soft"}));

  {
    ModalAnswers answers;
    answers.button(QMessageBox::Yes);
    panel()->doRemoveCollection();
  }
  EXPECT_FALSE(QDir(folder("Faces")).exists());
  EXPECT_EQ(rows("genre = 'Faces'").size(), 0);
  EXPECT_FALSE(panel()->collections().contains("Faces"));
  VlSavePresetDialog dialog(panel());  // no longer offered for saving
  EXPECT_TRUE(dialog.collectionList()->findItems("Faces", Qt::MatchExactly).isEmpty());
  panel()->doRenameCollection();  // no current collection: nothing
  panel()->doRemoveCollection();
  EXPECT_TRUE(QDir(vlPresetsFolder()).exists());
  EXPECT_TRUE(QDir(folder("Street")).exists());
}

}  // namespace
