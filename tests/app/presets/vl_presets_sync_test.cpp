// Recording collections and presets in the local database: the one-time setup, reading
// a collection's files, the progress of a first load, the effect rows and their ids.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "app_paths.h"
#include "app_test_env.h"
#include "effectsdb/vldb_module.h"
#include "modal_answers.h"
#include "preset_item.h"
#include "preset_writer.h"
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

}  // namespace
