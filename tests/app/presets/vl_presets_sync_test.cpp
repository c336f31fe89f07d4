// Recording collections and presets in the local database: the one-time setup, reading
// a collection's files, the progress of a first load, the effect rows and their ids.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QApplication>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <sys/file.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "app_paths.h"
#include "builtin_collections.h"
#include "app_test_env.h"
#include "effectsdb/vldb_module.h"
#include "message_box_policy.h"
#include "modal_answers.h"
#include "preset_item.h"
#include "preset_writer.h"
#include "small_disk.h"
#include "vl_presets.h"

namespace {

// One row of effects_cache_t by column name.
class Rows {
public:
  explicit Rows(const QString& sql) {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sync_test_reader");
      db.setDatabaseName(vlDataFolder() + "VarnelPresetsDB");
      EXPECT_TRUE(db.open());
      QSqlQuery q(db);
      EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
      while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < q.record().count(); ++i) row[q.record().fieldName(i)] = q.value(i);
        rows.append(row);
      }
    }
    QSqlDatabase::removeDatabase("sync_test_reader");
  }
  QVector<QVariantMap> rows;
};

// The number of effect rows, 0 when the file holds no table (a database never built).
int rowCount() {
  int n = 0;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sync_test_counter");
    db.setDatabaseName(vlDataFolder() + "VarnelPresetsDB");
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec("SELECT COUNT(*) FROM effects_cache_t") && q.next()) n = q.value(0).toInt();
    }
  }
  QSqlDatabase::removeDatabase("sync_test_counter");
  return n;
}

// Fills the disk of folder with the file "filler".
void fill(const QString& folder) {
  std::ofstream out((folder + "/filler").toStdString(), std::ios::binary);
  const std::string block(512, 'x');
  while (out.write(block.data(), std::streamsize(block.size()))) out.flush();
}

// The data folder on a small disk of its own; full() fills it and room() empties it again.
// Where no disk can be mounted, the process may not make files grow while full() holds
// (RLIMIT_FSIZE, the signal it raises ignored): a database being built meets the same
// refusal (refuseRows stands in for a full disk under a database that exists).
class FullDataDisk {
public:
  FullDataDisk() {
    const QString data = QDir::cleanPath(vlDataFolder());
    QDir().mkpath(QFileInfo(data).path());
    m_disk = std::make_unique<SmallDisk>(data.toStdString(), "size=512k");
    m_folder = data;
    QDir().mkpath(data);
  }
  ~FullDataDisk() { room(); }
  bool mounted() const { return m_disk->ok(); }
  void full() {
    if (mounted()) {
      fill(m_folder);
      return;
    }
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, m_old.rlim_max};
    m_limited = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
  }
  void room() {
    QFile::remove(m_folder + "/filler");
    if (!m_limited) return;
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldSignal);
    m_limited = false;
  }

private:
  std::unique_ptr<SmallDisk> m_disk;
  QString m_folder;
  rlimit m_old{};
  sighandler_t m_oldSignal = SIG_DFL;
  bool m_limited = false;
};

// Where no disk can be mounted: the database as a full disk leaves it, every row refused
// with SQLite's words for a full disk; false lets rows in again.
void refuseRows(bool refuse) {
  if (refuse) VLDBModule made("VarnelSorbel", vlDataFolder());  // the file and its tables
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sync_test_writer");
    db.setDatabaseName(vlDataFolder() + "VarnelPresetsDB");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(refuse ? "CREATE TRIGGER full_disk BEFORE INSERT ON effects_cache_t BEGIN "
                                "SELECT RAISE(ABORT, 'database or disk is full'); END"
                              : "DROP TRIGGER full_disk"));
  }
  QSqlDatabase::removeDatabase("sync_test_writer");
}

class PresetsSync : public ::testing::Test {
protected:
  void SetUp() override {
    apptest::app();
    apptest::clearSettings();
    QDir(vlDataFolder()).removeRecursively();
    folder = tmp.path() + "/Presets";
  }
  // A collection folder with n one-preset files named p0.vpp ...
  void collection(const QString& name, int n, double radius = 8) {
    QDir().mkpath(folder + "/" + name);
    PresetWriter writer(nullptr);
    for (int i = 0; i < n; ++i) {
      PresetItem item;
      item.name = QString("%1 %2").arg(name).arg(i);
      item.author = "Ann";
      item.params = kDefaultParams;
      item.params.Radius = radius;
      ASSERT_TRUE(writer.writeXmlFile(QString("%1/%2/p%3.vpp").arg(folder, name).arg(i), &item));
    }
  }
  void file(const QString& path, const QByteArray& text) {
    QFile f(folder + "/" + path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QStringList syncLabels(VlPresets& panel) {
    QStringList labels;
    const QMetaObject::Connection c =
        QObject::connect(&panel, &VlPresets::syncStepStarted, [&labels](const QString& l) { labels << l; });
    panel.loadPresets(folder, "VarnelSorbel");
    QObject::disconnect(c);  // later syncs must not reach the list of this call
    return labels;
  }

  QTemporaryDir tmp;
  QString folder;
};

TEST_F(PresetsSync, FirstStartRecordsEveryCollectionOnceBehindTheSetupDialog) {
  collection("Alpha", 2);
  collection("Beta", 3);
  collection("Gamma", 1);
  {
    VlPresets panel(nullptr, nullptr);
    const QStringList labels = syncLabels(panel);
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0], "[1/3]  Processing Collection: Alpha ... Please Wait !");
    EXPECT_EQ(labels[1], "[2/3]  Processing Collection: Beta ... Please Wait !");
    EXPECT_EQ(labels[2], "[3/3]  Processing Collection: Gamma ... Please Wait !");
    EXPECT_EQ(panel.collections(), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_FALSE(QSettings().value("DB_SYNC_REQUIRED", true).toBool());
    EXPECT_TRUE(panel.collectionRecordedInDB("Beta", "VarnelSorbel"));
    EXPECT_FALSE(panel.collectionRecordedInDB("beta", "VarnelSorbel"));
  }
  EXPECT_EQ(Rows("SELECT genre FROM effects_cache_t").rows.size(), 6);
  {
    VlPresets next(nullptr, nullptr);  // the next start: no dialog, nothing recorded again
    EXPECT_TRUE(syncLabels(next).isEmpty());
    EXPECT_FALSE(next.dbSync(true));  // forced: every collection is recorded already
  }
  EXPECT_EQ(Rows("SELECT genre FROM effects_cache_t").rows.size(), 6);

  // A missing database file forces the setup.
  QFile::remove(vlDataFolder() + "VarnelPresetsDB");
  VlPresets again(nullptr, nullptr);
  EXPECT_EQ(syncLabels(again).size(), 3);
  EXPECT_EQ(Rows("SELECT genre FROM effects_cache_t").rows.size(), 6);
}

// Cancelling the setup stops it after the collection in progress, and the setup counts as
// done: the collections left are recorded when they are loaded, not at every start.
TEST_F(PresetsSync, ACancelledSetupStopsAfterTheCollectionInProgressAndCountsAsDone) {
  collection("Alpha", 2);
  collection("Beta", 3);
  collection("Gamma", 1);
  VlPresets panel(nullptr, nullptr);
  int steps = 0;
  QObject::connect(&panel, &VlPresets::syncStepStarted, [&steps] {
    if (++steps != 2) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QProgressDialog*>(w)) dialog->cancel();
  });
  panel.loadPresets(folder, "VarnelSorbel");
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(panel.collectionRecordedInDB("Beta", "VarnelSorbel"));
  EXPECT_FALSE(panel.collectionRecordedInDB("Gamma", "VarnelSorbel"));
  EXPECT_FALSE(QSettings().value("DB_SYNC_REQUIRED", true).toBool());
}

TEST_F(PresetsSync, NoCollectionFolderStillEndsTheFirstStart) {
  VlPresets panel(nullptr, nullptr);
  EXPECT_TRUE(syncLabels(panel).isEmpty());
  EXPECT_TRUE(panel.collections().isEmpty());
  EXPECT_FALSE(QSettings().value("DB_SYNC_REQUIRED", true).toBool());
  EXPECT_EQ(panel.collectionList()->count(), 0);
  // The empty panel says how to add collections.
  const QLabel* hint = panel.findChild<QLabel*>("noCollectionsHint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisibleTo(&panel));
  EXPECT_TRUE(hint->text().contains("New Collection")) << hint->text().toStdString();
}

// A first start with empty data folders: the shipped collections are put into the
// presets folder, recorded and listed, without install-presets. A shipped collection the
// user already has is left as it is.
TEST_F(PresetsSync, FirstStartFindsTheShippedCollectionsWithoutACopyStep) {
  ::setenv("VL_PRESETS_SOURCE", VL_COLLECTIONS_DIR, 1);
  collection("Skin Collection", 1);  // the user's own version
  collection("Mine", 2);
  VlPresets panel(nullptr, nullptr);
  const QStringList labels = syncLabels(panel);
  ::unsetenv("VL_PRESETS_SOURCE");
  EXPECT_EQ(labels.size(), 5);
  QStringList listed;
  for (int i = 0; i < panel.collectionList()->count(); ++i) listed << panel.collectionList()->item(i)->text();
  EXPECT_EQ(listed, (QStringList{"Cartoon Collection", "Crisp Collection", "Mine", "Skin Collection",
                                 "Stylized Edges Collection"}));
  EXPECT_EQ(QDir(folder + "/Crisp Collection").entryList({"*.vpp"}, QDir::Files).size(), 5);
  EXPECT_EQ(QDir(folder + "/Skin Collection").entryList({"*.vpp"}, QDir::Files), QStringList{"p0.vpp"});
  EXPECT_EQ(Rows("SELECT genre FROM effects_cache_t").rows.size(), 5 + 5 + 5 + 1 + 2);
  EXPECT_FALSE(panel.findChild<QLabel*>("noCollectionsHint")->isVisibleTo(&panel));
  EXPECT_TRUE(QDir(folder).entryList({".*.partial"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

// A first start on a disk too full for the database: the shipped preset files are put in
// place and none is recorded, a box says so once, and the setup is not marked done, so a
// start with room records every preset (the setup was marked done whatever happened, and
// the presets were never recorded).
TEST_F(PresetsSync, AFirstStartOnAFullDiskSaysSoAndAStartWithRoomRecordsEveryPreset) {
  ::setenv("VL_PRESETS_SOURCE", VL_COLLECTIONS_DIR, 1);
  const auto presetFiles = [&] {
    int n = 0;
    for (const QString& c : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      n += int(QDir(folder + "/" + c).entryList({"*.vpp"}, QDir::Files).size());
    return n;
  };
  {
    FullDataDisk disk;
    QStringList texts;
    if (disk.mounted())
      disk.full();
    else
      refuseRows(true);
    {
      apptest::ModalAnswers answers;
      VlPresets panel(nullptr, nullptr);
      panel.loadPresets(folder, "VarnelSorbel");
      texts = answers.texts;
    }
    if (disk.mounted())
      disk.room();
    else
      refuseRows(false);
    EXPECT_EQ(presetFiles(), 20);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(QSettings().value("DB_SYNC_REQUIRED", true).toBool());
    ASSERT_GE(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("Presets Not Recorded")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("in the effects database " + vlDataFolder() + "VarnelPresetsDB: "))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("recorded at the next start")) << texts[0].toStdString();

    apptest::ModalAnswers answers;  // the next start, with room
    VlPresets next(nullptr, nullptr);
    next.loadPresets(folder, "VarnelSorbel");
    EXPECT_EQ(answers.texts.size(), 0) << answers.texts.join("\n").toStdString();
    EXPECT_EQ(rowCount(), 20);
    EXPECT_FALSE(QSettings().value("DB_SYNC_REQUIRED", true).toBool());
  }
  ::unsetenv("VL_PRESETS_SOURCE");
}

// A damaged database on a disk too full for a new one: it is kept aside, and the box says
// that the new one could not be built, and why (it said a new database was built while
// the new file was empty and no preset was shown); a start with room builds it.
TEST_F(PresetsSync, ARebuildOnAFullDiskSaysItFailedAndAStartWithRoomBuildsIt) {
  collection("Alpha", 3);
  QSettings().setValue("LAST_USED_COLLECTION", "Alpha");
  FullDataDisk disk;
  {
    VlPresets panel(nullptr, nullptr);
    panel.loadPresets(folder, "VarnelSorbel");
  }
  ASSERT_EQ(rowCount(), 3);
  const QString dbFile = vlDataFolder() + "VarnelPresetsDB";
  {
    QFile f(dbFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray garbage(8192, 0);
    for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) % 251);
    ASSERT_EQ(f.write(garbage), garbage.size());
  }
  QStringList texts;
  int tiles = -1;
  disk.full();
  {
    apptest::ModalAnswers answers;
    VlPresets panel(nullptr, nullptr);
    panel.loadPresets(folder, "VarnelSorbel");
    texts = answers.texts;
    tiles = int(panel.tiles().size());
  }
  disk.room();
  ASSERT_GE(texts.size(), 1);
  const std::string told = texts[0].toStdString();
  EXPECT_TRUE(texts[0].contains("The effects database was damaged")) << told;
  EXPECT_TRUE(texts[0].contains("but a new database could not be built from your preset files: ")) << told;
  EXPECT_TRUE(texts[0].contains("recorded at the next start")) << told;
  EXPECT_FALSE(texts[0].contains("a new database was built")) << told;
  EXPECT_EQ(tiles, 0);
  EXPECT_EQ(QDir(vlDataFolder()).entryList({"VarnelPresetsDB.damaged-*"}, QDir::Files).size(), 1);
  EXPECT_TRUE(QSettings().value("DB_SYNC_REQUIRED", false).toBool());

  apptest::ModalAnswers answers;
  VlPresets next(nullptr, nullptr);
  next.loadPresets(folder, "VarnelSorbel");
  EXPECT_EQ(answers.texts.size(), 0) << answers.texts.join("\n").toStdString();
  EXPECT_EQ(next.tiles().size(), 3);
  EXPECT_EQ(rowCount(), 3);
  EXPECT_FALSE(QSettings().value("DB_SYNC_REQUIRED", true).toBool());
}

TEST_F(PresetsSync, FirstLoadProgressRunsAheadByAFifth) {
  const struct {
    int files;
    std::vector<long> reports;
  } cases[] = {{10, {3, 4, 5, 6, 7, 8, 9, 10, 10, 10}}, {4, {4, 4, 4, 4}}, {1, {1}}, {5, {2, 3, 4, 5, 5}}};
  for (const auto& c : cases) {
    CollectionLoadProgress progress(c.files);
    std::vector<long> reports;
    for (int i = 1; i <= c.files; ++i) reports.push_back(progress.next(i));
    EXPECT_EQ(reports, c.reports) << c.files << " files";
  }
}

// A "Parameters" element with the nine parameters a preset file must hold.
const QByteArray kNineParameters =
    "<Parameters Strength=\"1000\" Radius=\"8000\" Threshold=\"500\" Sharpness=\"1000\" Edge_Radius=\"1500\" "
    "Accent=\"0\" Texture=\"0\" Boost=\"1000\" Texture_Size=\"2000\"/>";

TEST_F(PresetsSync, FilesOfSeveralPresetsAndUnreadableFiles) {
  collection("Mixed", 2);
  file("Mixed/two.vpp",
       "<root><VarnelLabs><VarnelSorbel Version=\"3.1.2\"><A NAME=\"First\">" + kNineParameters +
           "</A><B NAME=\"Second\">" + kNineParameters + "</B></VarnelSorbel></VarnelLabs></root>");
  file("Mixed/broken.vpp", "<root><VarnelLabs");
  file("Mixed/empty.vpp", "");
  file("Mixed/notes.txt", "<root/>");
  VlPresets panel(nullptr, nullptr);
  panel.db();  // the database exists and the first start is over: no setup runs
  QSettings().setValue("DB_SYNC_REQUIRED", false);
  panel.loadPresets(folder, "VarnelSorbel");
  EXPECT_FALSE(panel.collectionRecordedInDB("Mixed", "VarnelSorbel"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(panel.loadPresetsOfCollection("Mixed", "VarnelSorbel"), 4);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(panel.collectionFiles().size(), 5);
  EXPECT_FALSE(panel.presetsDisabled());
  const Rows rows("SELECT name FROM effects_cache_t ORDER BY name");
  ASSERT_EQ(rows.rows.size(), 3);  // of the two-preset file only the last
  EXPECT_EQ(rows.rows[0]["name"], "Mixed 0");
  EXPECT_EQ(rows.rows[1]["name"], "Mixed 1");
  EXPECT_EQ(rows.rows[2]["name"], "Second");
  // Recorded now: a second load reads no file.
  EXPECT_EQ(panel.loadPresetsOfCollection("Mixed", "VarnelSorbel"), 0);
  EXPECT_EQ(panel.loadPresetsOfCollection("Missing", "VarnelSorbel"), 0);
}

TEST_F(PresetsSync, RowsCarryThePresetAndFreshIds) {
  VlPresets panel(nullptr, nullptr);
  panel.loadPresets(folder, "VarnelSorbel");
  PresetItem item;
  item.name = "Soft";
  item.author = "Ann";
  item.description = "d";
  item.goodFor = "portraits";
  item.alsoGoodFor = "skin";
  item.category = "MyVarnel";
  item.collection = "Portraits";
  item.filePath = "/x/Soft.vpp";
  item.myRating = 5;
  item.xml = "<x/>";
  item.colorModel = "rgb";
  item.params = piParam{1, 2, 3, 4, 5, 6, 7, 8, 9};
  item.paletteColors = {QColor(10, 20, 30), QColor(40, 50, 60), QColor(70, 80, 90)};
  item.colorWeights = "0.2 0.5 0.3";
  panel.recordPresetInDB(&item);
  const int first = item.puid;
  EXPECT_GE(first, 0);
  panel.recordPresetInDB(&item);  // recorded twice: a second id
  EXPECT_NE(item.puid, first);

  const Rows rows(QString("SELECT * FROM effects_cache_t WHERE effectID = %1").arg(first));
  ASSERT_EQ(rows.rows.size(), 1);
  const QVariantMap& r = rows.rows[0];
  EXPECT_EQ(r["creatorName"], "Ann");
  EXPECT_EQ(r["name"], "Soft");
  EXPECT_EQ(r["description"], "d");
  EXPECT_EQ(r["price"].toDouble(), 0.0);
  EXPECT_EQ(r["isDemo"].toInt(), 0);
  EXPECT_EQ(r["xml"], "<x/>");
  EXPECT_EQ(r["avgrating"].toDouble(), 5.0);
  EXPECT_EQ(r["keywords"], "portraits skin");
  EXPECT_EQ(r["category"], "MyVarnel");
  EXPECT_EQ(r["genre"], "Portraits");
  EXPECT_EQ(r["forAppName"], "VarnelSorbel");
  EXPECT_EQ(r["locale"], item.locale);
  EXPECT_EQ(r["colorModel"], "rgb");
  EXPECT_EQ(r["colorWeights"], "0.2 0.5 0.3");
  EXPECT_EQ(r["fileName"], "/x/Soft.vpp");
  EXPECT_EQ(r["params"].toByteArray(), QByteArray(reinterpret_cast<const char*>(&item.params), 72));
  // Weights 0.2 0.5 0.3: colour 2 is dominant, colour 3 second.
  EXPECT_EQ(r["dominantColorR1"].toInt(), 40);
  EXPECT_EQ(r["dominantColorG1"].toInt(), 50);
  EXPECT_EQ(r["dominantColorB1"].toInt(), 60);
  EXPECT_EQ(r["dominantColorR2"].toInt(), 70);
  EXPECT_EQ(r["dominantColorB2"].toInt(), 90);
}

TEST_F(PresetsSync, EqualPresetsInOneSecondGetTheirOwnIds) {
  // Ten presets of equal texts are recorded within one second: each gets its own id, and
  // every one of them is in its collection.
  VlPresets panel(nullptr, nullptr);
  panel.loadPresets(folder, "VarnelSorbel");
  std::vector<std::unique_ptr<PresetItem>> items;
  for (int i = 0; i < 10; ++i) {
    items.push_back(std::make_unique<PresetItem>());
    items.back()->name = "Same";
    items.back()->collection = "Twins";
  }
  apptest::ModalAnswers answers;
  QSet<int> ids;
  for (auto& item : items) {
    panel.recordPresetInDB(item.get());
    ids.insert(item->puid);
  }
  EXPECT_EQ(ids.size(), 10);
  EXPECT_EQ(answers.answered, 0);  // no "already exists" box
  EXPECT_EQ(Rows("SELECT effectID FROM effects_cache_t WHERE genre = 'Twins'").rows.size(), 10);
  const QVector<VLDBModuleEffect*> listed = panel.db()->getCachedEffects(VLDBGetByCollection, "Twins");
  EXPECT_EQ(listed.size(), 10);
  qDeleteAll(listed);
}

TEST_F(PresetsSync, ShippedCollectionsReadAndRecord) {
  QDir().mkpath(folder);
  const QDir shipped(VL_COLLECTIONS_DIR);
  const QStringList names = shipped.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(names, (QStringList{"Cartoon Collection", "Crisp Collection", "Skin Collection",
                                "Stylized Edges Collection"}));
  int files = 0;
  for (const QString& name : names) {
    QDir().mkpath(folder + "/" + name);
    for (const QString& f : QDir(shipped.filePath(name)).entryList({"*.vpp"}, QDir::Files)) {
      QFile::copy(shipped.filePath(name + "/" + f), folder + "/" + name + "/" + f);
      ++files;
    }
  }
  VlPresets panel(nullptr, nullptr);
  EXPECT_EQ(syncLabels(panel).size(), 4);
  const Rows rows("SELECT name, genre, params FROM effects_cache_t");
  EXPECT_EQ(rows.rows.size(), files);
  for (const QVariantMap& r : rows.rows) {
    piParam p;
    const QByteArray blob = r["params"].toByteArray();
    ASSERT_EQ(blob.size(), 72);
    std::memcpy(&p, blob.constData(), 72);
    EXPECT_GE(p.Radius, 4) << r["name"].toString().toStdString();
    EXPECT_LE(p.Accent, 5) << r["name"].toString().toStdString();
    EXPECT_GE(p.Strength, 1) << r["name"].toString().toStdString();
  }
}

// A first start cut short (two of a shipped collection's five files copied and recorded):
// a later start copies the missing files and records them, each file once; the user's
// own collection of a shipped name is left alone, and so is a collection seeded whole
// that the user pruned afterwards.
TEST_F(PresetsSync, LaterStartCompletesACollectionLeftShort) {
  const QDir shipped(QString(VL_COLLECTIONS_DIR) + "/Crisp Collection");
  const QStringList all = shipped.entryList({"*.vpp"}, QDir::Files, QDir::Name);
  ASSERT_EQ(all.size(), 5);
  QDir().mkpath(folder + "/Crisp Collection");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(QFile::copy(shipped.filePath(all[i]), folder + "/Crisp Collection/" + all[i]));
  collection("Skin Collection", 1);
  QTemporaryDir nothingShipped;
  ::setenv("VL_PRESETS_SOURCE", nothingShipped.path().toUtf8().constData(), 1);
  {
    VlPresets first(nullptr, nullptr);
    first.loadPresets(folder, "VarnelSorbel");
  }
  ASSERT_EQ(Rows("SELECT fileName FROM effects_cache_t WHERE genre = 'Crisp Collection'").rows.size(), 2);

  ::setenv("VL_PRESETS_SOURCE", VL_COLLECTIONS_DIR, 1);
  {
    VlPresets later(nullptr, nullptr);
    later.loadPresets(folder, "VarnelSorbel");
  }
  EXPECT_EQ(QDir(folder + "/Crisp Collection").entryList({"*.vpp"}, QDir::Files, QDir::Name), all);
  for (const QString& f : all) {
    QFile mine(folder + "/Crisp Collection/" + f), theirs(shipped.filePath(f));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mine.readAll() == theirs.readAll()) << f.toStdString();
  }
  const Rows crisp("SELECT DISTINCT fileName FROM effects_cache_t WHERE genre = 'Crisp Collection'");
  EXPECT_EQ(crisp.rows.size(), 5);
  EXPECT_EQ(Rows("SELECT effectID FROM effects_cache_t WHERE genre = 'Crisp Collection'").rows.size(), 5);
  EXPECT_EQ(QDir(folder + "/Skin Collection").entryList({"*.vpp"}, QDir::Files), QStringList{"p0.vpp"});
  EXPECT_EQ(QDir(folder + "/Cartoon Collection").entryList({"*.vpp"}, QDir::Files).size(), 5);

  // Whole now: what the user removes stays removed.
  ASSERT_TRUE(QFile::remove(folder + "/Crisp Collection/" + all[4]));
  EXPECT_EQ(vlSeedBuiltInCollections(folder), QStringList{});
  EXPECT_FALSE(QFileInfo::exists(folder + "/Crisp Collection/" + all[4]));
  ::unsetenv("VL_PRESETS_SOURCE");
  const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left, (QStringList{".first-start.lock", ".seeded-collections"}));
}

// The first-start lock: another editor's lock holds an editor for the wait it is given,
// and then it goes on without; one editor's lock keeps out the next; a lock file whose
// editor ended holds nobody.
TEST_F(PresetsSync, FirstStartLockWaitsABoundedTime) {
  QDir().mkpath(folder);
  const QByteArray lockPath = QFile::encodeName(folder + "/.first-start.lock");
  const int other = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  {
    const VlFirstStartLock waiting(folder, 30);
    EXPECT_FALSE(waiting.held());
  }
  ::close(other);  // the other editor ends; its lock file stays
  ASSERT_TRUE(QFileInfo::exists(folder + "/.first-start.lock"));
  {
    const VlFirstStartLock first(folder, 0);
    EXPECT_TRUE(first.held());
    // Two editors starting together: the second is not let in while the first holds it.
    const VlFirstStartLock second(folder, 0);
    EXPECT_FALSE(second.held());
  }
  const VlFirstStartLock next(folder, 0);
  EXPECT_TRUE(next.held());
  // Without the lock the seeding still puts every shipped file in place.
  ::setenv("VL_PRESETS_SOURCE", VL_COLLECTIONS_DIR, 1);
  EXPECT_EQ(vlSeedBuiltInCollections(folder).size(), 4);
  ::unsetenv("VL_PRESETS_SOURCE");
  EXPECT_EQ(QDir(folder + "/Skin Collection").entryList({"*.vpp"}, QDir::Files).size(), 5);
}

// Two editors recording one collection at once: the second finds the files recorded
// inside its transaction and stores nothing more.
TEST_F(PresetsSync, RecordingACollectionTwiceStoresEachFileOnce) {
  std::vector<std::unique_ptr<VLDBModuleEffect>> effects;
  QVector<VLDBModuleEffect*> batch;
  for (int i = 0; i < 3; ++i) {
    effects.push_back(std::make_unique<VLDBModuleEffect>());
    effects.back()->effectID = 100 + i;
    effects.back()->name = QString("P%1").arg(i);
    effects.back()->genre = "Alpha";
    effects.back()->forAppName = "VarnelSorbel";
    effects.back()->fileName = QString("/p/Alpha/p%1.vpp").arg(i);
    batch.append(effects.back().get());
  }
  VLDBModule one("VarnelSorbel", vlDataFolder()), two("VarnelSorbel", vlDataFolder());
  QString error;
  EXPECT_EQ(one.recordNewPresetsInLocalDB(batch, error), 3);
  EXPECT_EQ(two.recordNewPresetsInLocalDB(batch, error), 0);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  // Another collection of the same files is another record.
  for (auto& e : effects) e->genre = "Beta";
  EXPECT_EQ(two.recordNewPresetsInLocalDB(batch, error), 3);
  EXPECT_EQ(Rows("SELECT effectID FROM effects_cache_t").rows.size(), 6);
  EXPECT_EQ(one.recordedFilesOfCollection("Alpha", "VarnelSorbel").size(), 3);
}

// A damaged database at a start with a person at the screen: one box says which file
// is damaged; the file is kept aside under a dated name, a new database is built from
// the preset files and the last used collection shows; ratings that can still be read
// stay.
TEST_F(PresetsSync, DamagedDatabaseIsKeptAsideAndBuiltAgain) {
  collection("Alpha", 4);
  const QString dbFile = vlDataFolder() + "VarnelPresetsDB";
  {
    VlPresets panel(nullptr, nullptr);
    panel.loadPresets(folder, "VarnelSorbel");
    for (const QVariantMap& r : Rows("SELECT effectID, fileName FROM effects_cache_t").rows)
      if (r["fileName"].toString().endsWith("p0.vpp") || r["fileName"].toString().endsWith("p2.vpp"))
        panel.db()->updatePresetRating(r["effectID"].toInt(), 5);
  }
  // A preset file gone since: its rating is read from the old file, but no preset keeps it.
  ASSERT_TRUE(QFile::remove(folder + "/Alpha/p3.vpp"));
  const QStringList favourites{folder + "/Alpha/p0.vpp", folder + "/Alpha/p2.vpp"};
  const auto favouriteFiles = [] {
    QStringList files;
    for (const QVariantMap& r : Rows("SELECT fileName FROM effects_cache_t WHERE avgrating > 4 ORDER BY fileName").rows)
      files << r["fileName"].toString();
    return files;
  };
  ASSERT_EQ(favouriteFiles(), favourites);
  QByteArray good;
  {
    QFile f(dbFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    good = f.readAll();
  }
  const int pageSize = (uchar(good[16]) << 8) | uchar(good[17]);
  const auto rootPage = [](const char* name) {
    return Rows(QString("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(name)).rows.value(0)["rootpage"].toInt();
  };
  const int tablePage = rootPage("effects_cache_t"), indexPage = rootPage("effects_cache_genre");
  ASSERT_GT(tablePage, 1);
  ASSERT_GT(indexPage, 1);
  QByteArray garbage(good.size(), 0);
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) % 251);
  QByteArray indexZeroed = good;
  indexZeroed.replace((indexPage - 1) * pageSize, pageSize, QByteArray(pageSize, 0));
  QByteArray flipped = good;
  flipped[(tablePage - 1) * pageSize] = char(flipped[(tablePage - 1) * pageSize] ^ 0x08);
  QByteArray foreign;
  {
    QTemporaryDir scratch;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign_maker");
      db.setDatabaseName(scratch.path() + "/notes.db");
      ASSERT_TRUE(db.open());
      QSqlQuery(db).exec("CREATE TABLE notes (title TEXT)");
    }
    QSqlDatabase::removeDatabase("foreign_maker");
    QFile f(scratch.path() + "/notes.db");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    foreign = f.readAll();
  }
  const struct {
    const char* kind;
    QByteArray bytes;  // empty: a folder in the file's place
    bool ratingsKept;
  } cases[] = {{"garbage", garbage, false},
               {"truncated", good.left(good.size() / 2 + 100), false},
               {"index page zeroed", indexZeroed, true},
               {"header only", good.left(100), false},
               {"flipped bit", flipped, false},
               {"foreign schema", foreign, false},
               {"folder", QByteArray(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    QDir(vlDataFolder()).removeRecursively();
    QDir().mkpath(vlDataFolder());
    if (c.bytes.isEmpty()) {
      ASSERT_TRUE(QDir().mkpath(dbFile + "/inside"));
    } else {
      QFile f(dbFile);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_EQ(f.write(c.bytes), c.bytes.size());
    }
    apptest::clearSettings();
    QSettings().setValue("DB_SYNC_REQUIRED", false);
    QSettings().setValue("LAST_USED_COLLECTION", "Alpha");
    QSettings().setValue("VL_LOCALDB_NAME", dbFile);
    apptest::ModalAnswers answers;
    VlPresets panel(nullptr, nullptr);
    panel.loadPresets(folder, "VarnelSorbel");
    ASSERT_EQ(answers.texts.size(), 1) << answers.texts.join("\n").toStdString();
    EXPECT_TRUE(answers.texts[0].contains(dbFile.toHtmlEscaped())) << answers.texts[0].toStdString();
    EXPECT_TRUE(answers.texts[0].contains("damaged")) << answers.texts[0].toStdString();
    const QStringList kept = QDir(vlDataFolder()).entryList({"VarnelPresetsDB.damaged-*"}, QDir::AllEntries);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(answers.texts[0].contains(kept[0])) << answers.texts[0].toStdString();
    if (c.bytes.isEmpty()) {
      EXPECT_TRUE(QFileInfo::exists(vlDataFolder() + kept[0] + "/inside"));
    } else {
      QFile f(vlDataFolder() + kept[0]);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_TRUE(f.readAll() == c.bytes);
    }
    EXPECT_EQ(VLDBModule::damageOfLocalDB(dbFile), QString());
    EXPECT_EQ(Rows("SELECT fileName FROM effects_cache_t WHERE genre = 'Alpha'").rows.size(), 3);
    EXPECT_EQ(panel.tiles().size(), 3);
    EXPECT_TRUE(answers.texts[0].contains("a new database was built from your preset files"))
        << answers.texts[0].toStdString();
    EXPECT_FALSE(answers.texts[0].contains(" 0 presets")) << answers.texts[0].toStdString();
    if (c.ratingsKept) {
      EXPECT_EQ(favouriteFiles(), favourites);
      // The presets that kept a rating, not the rows read from the old file.
      EXPECT_TRUE(answers.texts[0].contains("with the ratings and favourites of 3 presets kept from the old one"))
          << answers.texts[0].toStdString();
    }
  }
}

// A run nobody watches opens no box and leaves a damaged file where it is, as it was,
// saying on standard error which file and why.
TEST_F(PresetsSync, ADamagedDatabaseIsLeftAloneByARunNobodyWatches) {
  collection("Alpha", 2);
  QDir().mkpath(vlDataFolder());
  const QString dbFile = vlDataFolder() + "VarnelPresetsDB";
  QByteArray garbage(8192, 0);
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) % 251);
  {
    QFile f(dbFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(garbage), garbage.size());
  }
  QSettings().setValue("VL_LOCALDB_NAME", dbFile);
  vlSetPersonAtScreen(false);
  apptest::ModalAnswers answers;
  testing::internal::CaptureStderr();
  {
    VlPresets panel(nullptr, nullptr);
    panel.loadPresets(folder, "VarnelSorbel");
  }
  const std::string said = testing::internal::GetCapturedStderr();
  vlSetPersonAtScreen(true);
  EXPECT_EQ(answers.answered, 0) << answers.texts.join("\n").toStdString();
  EXPECT_TRUE(QDir(vlDataFolder()).entryList({"VarnelPresetsDB.damaged-*"}, QDir::AllEntries).isEmpty());
  QFile f(dbFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll() == garbage);
  EXPECT_NE(said.find("the effects database " + dbFile.toStdString() + " cannot be used: "), std::string::npos) << said;
  EXPECT_NE(said.find("it is left as it is"), std::string::npos) << said;
}

}  // namespace
