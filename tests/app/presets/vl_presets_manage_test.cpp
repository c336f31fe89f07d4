// Managing presets and collections from the panel: snapshots, the save dialog, saving,
// deleting, importing and exporting, new, renamed and removed collections. Dialogs and
// message boxes are answered by the tests.
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextEdit>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <thread>

#include "effectsdb/vldb_module.h"
#include "modal_answers.h"
#include "preset_reader.h"
#include "presets_fixture.h"
#include "removed_at_end.h"
#include "small_disk.h"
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
  return [=](QWidget* w) { apptest::chooseFile(w, path); };
}

// Runs a statement on the local database (a trigger that refuses writes, or dropping it).
void execute(const QString& sql) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "manage_test_writer");
    db.setDatabaseName(vlDataFolder() + "VarnelPresetsDB");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
  }
  QSqlDatabase::removeDatabase("manage_test_writer");
}

// Every name in folder with its size, hidden ones too (a temporary left behind), but a
// disk's filler: "a.vpp 1234, b.vpp 0".
std::string allNames(const QString& folder) {
  QStringList names;
  for (const QFileInfo& f :
       QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name))
    if (f.fileName() != "filler") names << f.fileName() + " " + QString::number(f.size());
  return names.join(", ").toStdString();
}

// Fills the disk of folder with the file "filler".
void fill(const QString& folder) {
  std::ofstream out((folder + "/filler").toStdString(), std::ios::binary);
  const std::string block(1024, 'x');
  while (out.write(block.data(), std::streamsize(block.size()))) out.flush();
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

// A full disk (a small tmpfs as the collection's folder): saving over a preset, saving a
// new one, importing and exporting fail with the reason in words and leave every file as
// it was (a write through QSaveFile of Qt 6.4 left 0-byte files and said nothing).
TEST_F(Manage, AFullDiskKeepsEveryFileAndSaysWhy) {
  open();
  SmallDisk disk(folder("Street").toStdString(), "size=64k");
  if (!disk.ok()) GTEST_SKIP() << "a small tmpfs cannot be mounted here";
  {
    ModalAnswers answers;
    answers.then(saveAs("Keep Me", "Street"));
    panel()->doSavePreset();
    EXPECT_EQ(answers.texts.size(), 0);
  }
  const QString kept = folder("Street") + "/Keep_Me.vpp";
  const QByteArray old = fileBytes(kept);
  ASSERT_GT(old.size(), 500);
  QTemporaryDir outside;
  PresetItem item;
  item.name = "Imported";
  item.params = kCrisp;
  ASSERT_TRUE(PresetWriter(nullptr).writeXmlFile(outside.filePath("Imported.vpp"), &item));
  fill(folder("Street"));

  testing::internal::CaptureStderr();
  {  // over the preset
    ModalAnswers answers;
    answers.then(saveAs("Keep Me", "Street")).button(QMessageBox::Yes);
    panel()->doSavePreset();
    EXPECT_EQ(answers.texts.size(), 2);
    EXPECT_TRUE(answers.texts.value(1).contains("Save Preset Failed")) << answers.texts.value(1).toStdString();
    EXPECT_TRUE(answers.texts.value(1).contains("No space left on device")) << answers.texts.value(1).toStdString();
  }
  {  // a new preset
    ModalAnswers answers;
    answers.then(saveAs("Fresh", "Street"));
    panel()->doSavePreset();
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts.value(0).contains("No space left on device")) << answers.texts.value(0).toStdString();
  }
  choose("Street");
  {  // an import into the full collection
    ModalAnswers answers;
    answers.then(file(outside.filePath("Imported.vpp")));
    panel()->doImportPreset();
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts.value(0).contains("Import Preset Failed")) << answers.texts.value(0).toStdString();
    EXPECT_TRUE(answers.texts.value(0).contains("No space left on device")) << answers.texts.value(0).toStdString();
  }
  {  // an export onto the full disk
    ASSERT_FALSE(panel()->tiles().isEmpty());
    panel()->tiles()[0]->nameButton()->click();
    ModalAnswers answers;
    answers.then(file(folder("Street") + "/Out.vpp"));
    panel()->doExportPreset();
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts.value(0).contains("No space left on device")) << answers.texts.value(0).toStdString();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fileBytes(kept) == old);
  EXPECT_EQ(allNames(folder("Street")), "Keep_Me.vpp " + std::to_string(old.size()));
  EXPECT_EQ(rows("name = 'Keep Me'").size(), 1);
  EXPECT_EQ(rows("name = 'Fresh' OR name = 'Imported'").size(), 0);
}

// The database cannot store a row (as on a disk with 4 KB left): the preset file is not
// written either, the star is not changed, and each says in words what failed (the
// database box glued driver text, id and name together).
TEST_F(Manage, WhatTheDatabaseCannotStoreIsNotWrittenAndIsSaid) {
  open();
  QTemporaryDir outside;
  PresetItem item;
  item.name = "Imported";
  item.params = kCrisp;
  ASSERT_TRUE(PresetWriter(nullptr).writeXmlFile(outside.filePath("Imported.vpp"), &item));
  const QString full = "SELECT RAISE(ABORT, 'database or disk is full');";
  const std::string portraits = allNames(folder("Portraits"));
  execute("CREATE TRIGGER refuse_rows BEFORE INSERT ON effects_cache_t BEGIN " + full + " END");
  {
    ModalAnswers answers;
    answers.then(saveAs("Lonely", "Street"));
    panel()->doSavePreset();
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts.value(0).contains("Save Preset Failed")) << answers.texts.value(0).toStdString();
    // One sentence: what failed, where, and the database's words after a colon.
    EXPECT_TRUE(answers.texts.value(0).contains("Could not record the preset \"Lonely\" in the effects database " +
                                                vlDataFolder() + "VarnelPresetsDB: database or disk is full."))
        << answers.texts.value(0).toStdString();
    EXPECT_FALSE(answers.texts.value(0).contains("Unable to")) << answers.texts.value(0).toStdString();
  }
  EXPECT_EQ(allNames(folder("Street")), "");
  {
    ModalAnswers answers;
    answers.then(file(outside.filePath("Imported.vpp")));
    panel()->doImportPreset();
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts.value(0).contains("Could not record the preset \"Imported\" in the effects database " +
                                                vlDataFolder() + "VarnelPresetsDB: database or disk is full."))
        << answers.texts.value(0).toStdString();
  }
  EXPECT_EQ(allNames(folder("Portraits")), portraits);
  execute("DROP TRIGGER refuse_rows");

  execute("CREATE TRIGGER refuse_stars BEFORE UPDATE ON effects_cache_t BEGIN " + full + " END");
  VLPresetItemWidget* soft = tile(tileNamed("Soft"));
  ASSERT_NE(soft, nullptr);
  const QImage plain = VLPresetItemWidget::plainStar().pixmap(13).toImage();
  {
    ModalAnswers answers;
    soft->starButton()->click();
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts.value(0).contains("could not be marked as a favorite in the effects database: database or "
                                          "disk is full"))
        << answers.texts.value(0).toStdString();
  }
  EXPECT_EQ(soft->presetItem()->myRating, 1);
  EXPECT_EQ(soft->icon().pixmap(13).toImage(), plain);
  EXPECT_EQ(rows("name = 'Soft'").value(0).value(3).toDouble(), 1.0);
  execute("DROP TRIGGER refuse_stars");
  soft->starButton()->click();  // stored now
  EXPECT_EQ(rows("name = 'Soft'").value(0).value(3).toDouble(), 5.0);
  EXPECT_EQ(soft->presetItem()->myRating, 5);
}

// Importing what is not a usable preset file: refused at once with the file's name and
// why, nothing copied or recorded, the file left where it is. A FIFO named *.vpp held
// the window for ever; cut or bare files were taken with all-zero parameters; a file that
// could not be read was reported as one that could not be written.
TEST_F(Manage, ImportRefusesWhatIsNotAUsablePresetFile) {
  open();
  QTemporaryDir outside;
  const auto put = [&](const char* name, const QByteArray& text) {
    QFile f(outside.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  const QString pipe = outside.filePath("Pipe.vpp");
  ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
  const apptest::RemovedAtEnd pipeGoes(pipe.toStdString());  // QTemporaryDir leaves a FIFO
  put("Cut.vpp", "<?xml version=\"1.0\"?>\n<root><VarnelLabs><VarnelSorbel Version=\"3.1.2\"><Cut NAME=\"Cut\">");
  put("Bare.vpp", "<root><VarnelLabs><VarnelSorbel Version=\"3.1.2\"><Bare/></VarnelSorbel></VarnelLabs></root>");
  put("Huge.vpp", QByteArray(2 * 1024 * 1024, ' '));
  const struct {
    const char* name;
    const char* words;
  } cases[] = {{"Pipe.vpp", "cannot be read: it is a FIFO, not a regular file"},
               {"Cut.vpp", "\"Cut.vpp\" is not a preset file that can be used: the preset \"Cut\": it has no parameters"},
               {"Bare.vpp", "\"Bare.vpp\" is not a preset file that can be used: a preset has no name"},
               {"Huge.vpp", "cannot be read: it is larger than 1 MB"}};
  // Should the import open the FIFO and wait for a writer, the watch opens it for writing
  // after 10 s, which ends that wait, and the test fails.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool released = false;
  std::thread watch([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) return;
    const int fd = ::open(pipe.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    released = fd >= 0;
    if (fd >= 0) ::close(fd);
  });
  const auto before = rows("1 = 1").size();
  const std::string portraits = allNames(folder("Portraits"));
  for (const auto& c : cases) {
    ModalAnswers answers;
    answers.then(file(outside.filePath(c.name)));
    testing::internal::CaptureStderr();
    panel()->doImportPreset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answers.texts.size(), 1) << c.name;
    EXPECT_TRUE(answers.texts.value(0).contains("Import Preset Failed")) << answers.texts.value(0).toStdString();
    EXPECT_TRUE(answers.texts.value(0).contains(c.words)) << answers.texts.value(0).toStdString();
    EXPECT_EQ(err.find("Cannot write file"), std::string::npos) << c.name << ": " << err;
    EXPECT_FALSE(QFileInfo::exists(folder("Portraits") + "/" + c.name)) << c.name;
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(c.name))) << c.name;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  done.notify_one();
  watch.join();
  EXPECT_FALSE(released) << "the import waited for a writer to open the FIFO";
  EXPECT_EQ(rows("1 = 1").size(), before);
  EXPECT_EQ(allNames(folder("Portraits")), portraits);
}

// Export names the extension in its filter: a name typed without it gets it, and a file
// of that name is replaced only when the user says so.
TEST_F(Manage, ExportAddsTheExtension) {
  open();
  QTemporaryDir outside;
  panel()->tiles()[0]->nameButton()->click();
  {
    ModalAnswers answers;
    answers.then(file(outside.filePath("exported_sharp")));
    panel()->doExportPreset();
    EXPECT_EQ(answers.texts.size(), 0);
  }
  EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden).join(",").toStdString(), "exported_sharp.vpp");
  PresetReader reader("VarnelSorbel", nullptr);
  ASSERT_EQ(reader.readFile(outside.filePath("exported_sharp.vpp")), 1);
  EXPECT_EQ(reader.currentPreset()->name, panel()->tiles()[0]->presetItem()->name);

  const QByteArray before = fileBytes(outside.filePath("exported_sharp.vpp"));
  panel()->tiles()[1]->nameButton()->click();
  {
    ModalAnswers answers;
    answers.then(file(outside.filePath("exported_sharp"))).button(QMessageBox::No);
    panel()->doExportPreset();
    EXPECT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts.value(0).contains("already exists"));
  }
  EXPECT_EQ(fileBytes(outside.filePath("exported_sharp.vpp")), before);
}

// A collection's refused file is skipped and noted when the collection is recorded, and
// left where it is; the others are recorded.
TEST_F(Manage, ARefusedFileIsSkippedAtTheFirstLoadAndLeftWhereItIs) {
  QFile bare(folder("Portraits") + "/bare.vpp");
  ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
  bare.write("<root><VarnelLabs><VarnelSorbel Version=\"3.1.2\"><Bare/></VarnelSorbel></VarnelLabs></root>");
  bare.close();
  testing::internal::CaptureStderr();
  open();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Refused preset file " + (folder("Portraits") + "/bare.vpp").toStdString() +
                     ": a preset has no name"),
            std::string::npos)
      << err;
  EXPECT_EQ(tileNames().join(",").toStdString(), "Crisp,Soft");
  EXPECT_EQ(rows("genre = 'Portraits'").size(), 2);
  EXPECT_TRUE(QFile::exists(folder("Portraits") + "/bare.vpp"));
  // Told once: a later load looks at the file again (it may have been mended) in silence.
  testing::internal::CaptureStderr();
  panel()->reloadCurrentCollection();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(tileNames().join(",").toStdString(), "Crisp,Soft");
}

}  // namespace
