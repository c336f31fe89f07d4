// The local effects database's file, tables and recording of effects.
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "dialogs/wait_dialogs.h"
#include "effectsdb/vldb_schema.h"
#include "vldb_fixture.h"

namespace {

using vldbtest::Effects;
using vldbtest::LocalDb;

// Checks the local database from creation to deletion: effects, products and photos are handed to
// the module, then read back either by raw SQL on the fixture's own connection or by the module's
// getters. Several tests replace the module with a new one on the same or another folder, to see
// what the file alone preserves. The later tests cover the wait dialog, a write that meets another
// connection's lock, and the check that tells foreign files from unfinished ones.
TEST_F(LocalDb, CreatesTheDataFolderAndTheThreeTablesInOrder) {
  EXPECT_TRUE(QFile::exists(dataPath + QStringLiteral("VarnelPresetsDB")));
  EXPECT_TRUE(module->dbReady);
  EXPECT_EQ(module->dbPath, dataPath + QStringLiteral("VarnelPresetsDB"));
  // The fixture passes "Varnel Sorbel" with a space; the module keeps the name without it.
  EXPECT_EQ(module->workflow, QStringLiteral("VarnelSorbel"));
  EXPECT_EQ(module->platform, QStringLiteral("Macintosh"));
  EXPECT_EQ(QSettings().value(QStringLiteral("VL_LOCALDB_NAME")).toString(), module->dbPath);

  // Column names and declared types in table order.
  QSqlQuery info = sql(QStringLiteral("PRAGMA table_info(effects_cache_t)"));
  int n = 0;
  while (info.next()) {
    // An assertion rather than an expectation, because a 42nd column would index past the last
    // entry these tests use, 40.
    ASSERT_LT(n, 41);
    EXPECT_EQ(info.value(1).toString(), QLatin1String(vldb::kEffectColumns[n].name));
    // SQLite reports the key as a separate flag in field 5, so a column declared INTEGER PRIMARY
    // KEY comes back as INTEGER with a nonzero flag, and the suffix is put back before comparing.
    const QString type = info.value(2).toString() + (info.value(5).toInt() ? QStringLiteral(" PRIMARY KEY") : QString());
    EXPECT_EQ(type, QLatin1String(vldb::kEffectColumns[n].type)) << n;
    ++n;
  }
  // The loop alone would accept a table that stops early; the count catches missing columns at the
  // end.
  EXPECT_EQ(n, 41);
  // Spot checks against the table as written down, so a slip in the shared list shows.
  EXPECT_STREQ(vldb::kEffectColumns[13].name, "keywords");
  EXPECT_STREQ(vldb::kEffectColumns[24].name, "hueColor1");
  EXPECT_STREQ(vldb::kEffectColumns[40].type, "VARCHAR(999)");
  // SQLite keeps the text of a CREATE TABLE statement as it was written, so this also pins the
  // spacing and the declared lengths.
  EXPECT_EQ(value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'owned_products_cache_t'")).toString(),
            QStringLiteral("CREATE TABLE owned_products_cache_t (productID INTEGER)"));
  EXPECT_EQ(value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'mirvo_photos_cache_t'")).toString(),
            QStringLiteral("CREATE TABLE mirvo_photos_cache_t (photoID INTEGER PRIMARY KEY, photoTitle VARCHAR(60), "
                           "artist VARCHAR(60), artistURL VARCHAR(80), photo BLOB, photoPriority INTEGER)"));
}

TEST_F(LocalDb, AnExistingFileIsOpenedUnchanged) {
  add(7, QStringLiteral("Kept"));
  const QByteArray before = [&] {
    QFile f(module->dbPath);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  // The new module is built before the old one is destroyed, so for a moment both exist on the
  // same file. Neither opening nor closing may change a byte of it.
  module = std::make_unique<VLDBModule>(QStringLiteral("VarnelSorbel"), dataPath);
  EXPECT_TRUE(module->dbReady);
  QFile f(module->dbPath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  // "show all" is passed where a collection name goes, yet it returns the row whose genre is
  // "Portraits".
  Effects kept(module->getCachedEffects(VLDBGetByCollection, QStringLiteral("show all")));
  EXPECT_EQ(kept.ids(), QVector<int>{7});
}

TEST_F(LocalDb, AFileWithoutTablesGetsThemAndKeepsItsRows) {
  module.reset();
  const QString other = dir.path() + QStringLiteral("/Other/");
  QDir().mkpath(other);
  {  // An empty file, as a crash may leave.
    // Opening for writing creates a file of zero bytes, which SQLite accepts as a database without
    // tables.
    QFile f(other + QStringLiteral("VarnelPresetsDB"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  module = std::make_unique<VLDBModule>(QStringLiteral("VarnelSorbel"), other);
  add(1, QStringLiteral("First"));
  QString error;
  Effects found(module->getEffectsForPUIDs(error, {1}));
  EXPECT_EQ(found.size(), 1);
  EXPECT_TRUE(error.isEmpty());

  // Two of three tables present: the missing one is made, the rows stay.
  sql(QStringLiteral("DROP TABLE mirvo_photos_cache_t"));
  module = std::make_unique<VLDBModule>(QStringLiteral("VarnelSorbel"), other);
  EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'mirvo_photos_cache_t'")).toInt(), 1);
  EXPECT_EQ(module->numOfAllCachedEffects(), 1);
}

TEST_F(LocalDb, DeleteClearsPathAndSettingAndANewModuleStartsAfresh) {
  add(1, QStringLiteral("Gone"));
  // Copied first, because deleting empties dbPath and the file's absence could not be checked
  // afterwards.
  const QString path = module->dbPath;
  module->deleteLocalDB();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(module->dbReady);
  EXPECT_TRUE(module->dbPath.isEmpty());
  EXPECT_TRUE(QSettings().value(QStringLiteral("VL_LOCALDB_NAME")).toString().isEmpty());
  // Nothing reaches a scratch database in the meantime.
  EXPECT_EQ(module->numOfAllCachedEffects(), 0);

  module = std::make_unique<VLDBModule>(QStringLiteral("VarnelSorbel"), dataPath);
  EXPECT_EQ(QSettings().value(QStringLiteral("VL_LOCALDB_NAME")).toString(), path);
  // The row added at the start would make this 1 if the old file had survived.
  EXPECT_EQ(module->numOfAllCachedEffects(), 0);
}

TEST(VLDBModuleAppId, FollowsTheWorkflowNameIgnoringCase) {
  const struct {
    const char* name;
    // "Ostrel and Nestra" matches both names and expects 15, so Nestra takes precedence over
    // Ostrel. A name with neither, or an empty one, gives 0.
    int id;
  } cases[] = {{"NestraTool", 15}, {"ostrel pro", 14}, {"Ostrel and Nestra", 15}, {"VarnelSorbel", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(VLDBModule::determineAppID(QString::fromLatin1(c.name)), c.id) << c.name;
}

TEST(VLDBSearchCriteriaTest, ACopyKeepsItsOwnValues) {
  QVector<VLDBSearchCriteria> stack;
  {
    VLDBSearchCriteria search;
    search.type = VLDBGetByPUIDs;
    search.text = QStringLiteral("words");
    search.PUIDs = {4, 2};
    search.color = Qt::red;
    search.weights.insert(0.5f, Qt::blue);
    stack.push_back(search);
    // The original is changed after the push, so a stored entry that shared its list or text would
    // show up empty below.
    search.PUIDs.clear();
    search.text.clear();
  }
  EXPECT_EQ(stack[0].type, VLDBGetByPUIDs);
  EXPECT_EQ(stack[0].text, QStringLiteral("words"));
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(stack[0].PUIDs, (QVector<int>{4, 2}));
  EXPECT_EQ(stack[0].color, QColor(Qt::red));
  EXPECT_EQ(stack[0].weights.value(0.5f), QColor(Qt::blue));
  EXPECT_FALSE(VLDBSearchCriteria().color.isValid());
}

// --- recording ---

TEST_F(LocalDb, RecordingTwiceStoresOneRowAndSaysAlreadyExists) {
  VLDBModuleEffect e;
  e.effectID = 42;
  e.name = QStringLiteral("First");
  QString error;
  EXPECT_EQ(module->recordPresetInLocalDB(&e, error), 0);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  e.name = QStringLiteral("Second");
  // The return value is 0 for a stored row and for a refused one alike, so callers have to read
  // the error text to tell them apart.
  EXPECT_EQ(module->recordPresetInLocalDB(&e, error), 0);
  EXPECT_EQ(error, QStringLiteral("already exists"));
  EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM effects_cache_t")).toInt(), 1);
  EXPECT_EQ(value(QStringLiteral("SELECT name FROM effects_cache_t")).toString(), QStringLiteral("First"));
}

TEST_F(LocalDb, RecordingReportsTheDriversTextWhenItCannotStore) {
  VLDBModuleEffect e;
  e.effectID = 1;
  QString error;
  // The file cannot be opened: its folder is gone.
  QDir(dataPath).removeRecursively();
  // Dropping the trailing slash makes the path name the folder itself. A plain file of that name
  // keeps the folder from being created again, so the database cannot be opened there.
  QFile blocker(dataPath.chopped(1));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder was
  blocker.close();
  // Set by hand so that the module counts itself ready and the error has to come from the file.
  module->dbReady = true;
  module->recordPresetInLocalDB(&e, error);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_NE(error, QStringLiteral("already exists"));

  // The insert fails: a table of another shape.
  QFile::remove(dataPath.chopped(1));
  // The blocking file had to go first, since the new module creates the folder and the tables
  // again under the same path.
  module = std::make_unique<VLDBModule>(QStringLiteral("VarnelSorbel"), dataPath);
  sql(QStringLiteral("DROP TABLE effects_cache_t"));
  sql(QStringLiteral("CREATE TABLE effects_cache_t (effectID INTEGER PRIMARY KEY)"));
  // The text from the first half would otherwise still be there and could hide a missing report.
  error.clear();
  module->recordPresetInLocalDB(&e, error);
  // The replacement table has only effectID, so the driver's message names a column it could not
  // find.
  EXPECT_TRUE(error.contains(QStringLiteral("creatorName"))) << error.toStdString();
}

TEST_F(LocalDb, ColourFiguresOfTheDominantColours) {
  // Expected values are hue, saturation and lightness in Qt's HSL form. Lightness is the mean of
  // the largest and smallest channel: red gives (255 + 0) / 2 = 127.5, expected as 128, and white
  // gives 255. Grey and white have no hue, which Qt reports as -1.
  const struct {
    QColor colour;
    int hue, saturation, lightness;
  } cases[] = {{QColor(128, 128, 128), -1, 0, 128},
               {QColor(255, 0, 0), 0, 255, 128},
               {QColor(0, 0, 255), 240, 255, 128},
               {QColor(255, 255, 255), -1, 0, 255}};
  int id = 1;
  for (const auto& c : cases) {
    add(id, QStringLiteral("c"), QStringLiteral("g"), c.colour, c.colour);
    QSqlQuery q = sql(QStringLiteral("SELECT hueColor1, satColor1, lumColor1, hueColor2, satColor2, lumColor2 "
                                     "FROM effects_cache_t WHERE effectID = ?"),
                      {id});
    ASSERT_TRUE(q.next());
    for (int k = 0; k < 2; ++k) {
      // The query lists three figures per colour, so k = 0 reads fields 0 to 2 and k = 1 reads 3
      // to 5. Both colours were given the same value, so one expected set serves for both.
      EXPECT_EQ(q.value(3 * k).toInt(), c.hue) << id;
      EXPECT_EQ(q.value(3 * k + 1).toInt(), c.saturation) << id;
      EXPECT_EQ(q.value(3 * k + 2).toInt(), c.lightness) << id;
    }
    ++id;
  }
}

TEST_F(LocalDb, SmallPicturesFollowTheBeforePicturesLongerSide) {
  // The before picture decides which side becomes 80, and the after picture follows that choice.
  // In the last case the before picture is wider (400 by 300), so both widths become 80: the
  // heights are 300 * 80 / 400 = 60 and 400 * 80 / 300 = 106.7, expected as 107. That after
  // picture therefore exceeds 80 on its longer side.
  const struct {
    QSize before, after, tinyBefore, tinyAfter;
  } cases[] = {{{400, 300}, {400, 300}, {80, 60}, {80, 60}},
               {{300, 400}, {300, 400}, {60, 80}, {60, 80}},
               {{300, 300}, {300, 300}, {80, 80}, {80, 80}},
               {{400, 300}, {300, 400}, {80, 60}, {80, 107}}};
  int id = 1;
  for (const auto& c : cases) {
    VLDBModuleEffect e;
    e.effectID = id;
    QImage before(c.before, QImage::Format_RGB32), after(c.after, QImage::Format_RGB32);
    before.fill(Qt::darkCyan);
    after.fill(Qt::darkMagenta);
    e.beforeImg = QPixmap::fromImage(before);
    e.afterImg = QPixmap::fromImage(after);
    e.beforeImgTiny = QPixmap(5, 5);  // never stored: the small pictures are made anew
    module->addRecordToLocalDB(&e);
    QSqlQuery q = sql(QStringLiteral("SELECT beforeImg, afterImg, beforeImgTiny, afterImgTiny FROM effects_cache_t "
                                     "WHERE effectID = ?"),
                      {id});
    ASSERT_TRUE(q.next());
    const QSize expected[] = {c.before, c.after, c.tinyBefore, c.tinyAfter};
    for (int k = 0; k < 4; ++k) {
      const QByteArray bytes = q.value(k).toByteArray();
      // A JPEG stream begins with the bytes FF D8. The compression is lossy, so format and size
      // are compared and not the pixels.
      EXPECT_TRUE(bytes.startsWith("\xFF\xD8")) << "JPEG " << k;
      EXPECT_EQ(QImage::fromData(bytes).size(), expected[k]) << id << " column " << k;
    }
    ++id;
  }
}

TEST_F(LocalDb, ADefaultRecordStoresEmptyTextsZerosAndEmptyPictures) {
  VLDBModuleEffect e;
  e.effectID = 3;
  module->addRecordToLocalDB(&e);
  QSqlQuery q = sql(QStringLiteral("SELECT * FROM effects_cache_t"));
  ASSERT_TRUE(q.next());
  for (int i = 1; i < 41; ++i) {
    const QVariant v = q.value(i);
    // Unset values must be stored as empty or zero, not as NULL. Checking this separately matters
    // because a NULL would also convert to 0 or to an empty array below.
    EXPECT_FALSE(v.isNull()) << vldb::kEffectColumns[i].name;
    const QString type = QLatin1String(vldb::kEffectColumns[i].type);
    if (type == QLatin1String("INTEGER") || type == QLatin1String("FLOAT")) {
      // The default dominant colours have no hue, so the hue columns hold -1 where the other
      // numbers hold 0.
      const int expected = QLatin1String(vldb::kEffectColumns[i].name).startsWith(QLatin1String("hueColor")) ? -1 : 0;
      EXPECT_EQ(v.toDouble(), expected) << vldb::kEffectColumns[i].name;
    } else {
      EXPECT_EQ(v.toByteArray().size(), 0) << vldb::kEffectColumns[i].name;
    }
  }
}

TEST_F(LocalDb, ParamsRoundTripAsSeventyTwoBytes) {
  VLDBModuleEffect e;
  e.effectID = 9;
  e.genre = QStringLiteral("Mine");
  const double values[9] = {0.5, -1, 2.25, 3, 4e-3, 5, 6.5, 7, 1e9};
  // Nine doubles of 8 bytes make the 72. The length is passed explicitly because the values
  // contain zero bytes, at which a plain C string would end.
  e.params = QByteArray(reinterpret_cast<const char*>(values), sizeof values);
  QString error;
  module->recordPresetInLocalDB(&e, error);
  Effects back(module->getCachedEffects(VLDBGetByCollection, QStringLiteral("Mine")));
  ASSERT_EQ(back.size(), 1);
  ASSERT_EQ(back[0]->params.size(), 72);
  // Compares the raw bytes, so even a change in the last bit of a double would fail.
  EXPECT_EQ(std::memcmp(back[0]->params.constData(), values, 72), 0);
}

TEST_F(LocalDb, OwnedProductsAndPhotos) {
  // The repeated 3 is deliberate: the table has no key, and both the duplicate and the order must
  // come back.
  module->ownedProducts = {3, 9, 3};
  module->recordCustomerProductsInLocalDB();
  // Emptied so that the list read next has to come from the table and not from memory.
  module->ownedProducts.clear();
  EXPECT_EQ(module->getMyCachedProducts(), (QVector<int>{3, 9, 3}));
  module->ownedProducts.clear();
  // Recording replaces the stored list instead of adding to it, so an empty list clears the table.
  module->recordCustomerProductsInLocalDB();
  EXPECT_TRUE(module->getMyCachedProducts().isEmpty());

  // With no photos held, the call must leave the table empty instead of storing a blank row.
  module->addNewPhotosToLocalDB();
  EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM mirvo_photos_cache_t")).toInt(), 0);
  auto* photo = new VLDBModulePhoto;
  photo->photoID = 5;
  photo->artistURL = QUrl(QStringLiteral("https://example.org/a"));
  photo->photo = QImage(20, 10, QImage::Format_RGB32);
  photo->photo.fill(Qt::red);
  module->photos << photo;
  module->addNewPhotosToLocalDB();
  QSqlQuery q = sql(QStringLiteral("SELECT photoID, artistURL, photo FROM mirvo_photos_cache_t"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 5);
  EXPECT_EQ(q.value(1).toString(), QStringLiteral("https://example.org/a"));
  EXPECT_EQ(QImage::fromData(q.value(2).toByteArray()).size(), QSize(20, 10));
}

}  // namespace

namespace {

using vldbtest::LocalDb;

TEST_F(LocalDb, WaitAnimationShowsTheSyncMessageAndIsReplaced) {
  module->startWaitAnim();
  ASSERT_NE(module->waitDialog, nullptr);
  EXPECT_TRUE(module->waitDialog->isVisible());
  EXPECT_EQ(module->waitDialog->message(), QStringLiteral("Smart Sync In Progress..."));
  // A QPointer turns null when its object is destroyed, so the check below proves that the first
  // dialog was deleted and not merely hidden.
  QPointer<VlAnimatedWaitDialog> first = module->waitDialog;
  module->startWaitAnim();
  EXPECT_TRUE(first.isNull());
  EXPECT_NE(module->waitDialog, nullptr);
}

// Another editor writing the file at that moment (its transaction holds the file's lock
// for a while): a write waits for it and then stores its rows, instead of failing at once
// with "database is locked".
TEST_F(LocalDb, AWriteWaitsForAnotherEditorsWriteToEnd) {
  // Two signals fix the order: the other thread reports that it holds the lock, and this one
  // reports that it is about to write. Without them the write could run before the lock was taken
  // or after it was released.
  std::promise<bool> locked;
  std::promise<void> writing;
  // The path is copied into the thread, which then never touches the module while this thread is
  // using it.
  std::thread other([&, path = module->dbPath] {
    bool ok = false;
    {
      // Qt allows a connection to be used only in the thread that created it, so this thread opens
      // its own under a separate name.
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other_editor"));
      db.setDatabaseName(path);
      QSqlQuery q(db);
      // An exclusive transaction takes the lock at once, whereas a plain BEGIN would wait until
      // the first read or write.
      ok = db.open() && q.exec(QStringLiteral("BEGIN EXCLUSIVE"));
      // Reported on failure too, since the main thread would otherwise wait forever.
      locked.set_value(ok);
      if (ok) {
        writing.get_future().wait();
        // Counted from the signal just before the write, so the lock is held for some 200 ms while
        // the module tries to store its row.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        q.exec(QStringLiteral("COMMIT"));
      }
    }
    // The inner block has ended by now, so the query and the connection handle are gone before the
    // name is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("other_editor"));
  });
  ASSERT_TRUE(locked.get_future().get());
  VLDBModuleEffect e;
  e.effectID = 11;
  e.name = QStringLiteral("Waited");
  QString error;
  writing.set_value();
  EXPECT_EQ(module->recordPresetsInLocalDB({&e}, error), 1);
  // The thread uses both promises by reference, so it has to finish before they go out of scope.
  other.join();
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(value(QStringLiteral("SELECT name FROM effects_cache_t WHERE effectID = 11")).toString(),
            QStringLiteral("Waited"));
}

// What the check of the local file takes for damage: a creation cut short is completed, a
// file holding another program's tables or an effects table without one of its columns
// is not the editor's.
TEST(LocalDbCheck, OnlyFilesThatAreNotTheEditorsCountAsDamaged) {
  apptest::app();
  // One of the three tables alone passes as an unfinished creation. A foreign table is reported by
  // name, and an effects table with only effectID by a column it lacks. The last text stops before
  // that column's name, since only the start of the message is compared.
  const struct {
    const char* schema;
    const char* damage;  // "" for none
  } cases[] = {
      {"CREATE TABLE owned_products_cache_t (productID INTEGER)", ""},
      {"CREATE TABLE notes (title TEXT)", "it holds the tables of another program (notes)"},
      {"CREATE TABLE effects_cache_t (effectID INTEGER)", "its effects table is another program's (it has no column "},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/VarnelPresetsDB";
    {
      // The block closes the connection before the check opens the file, leaving just the schema
      // behind.
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check_maker");
      db.setDatabaseName(path);
      ASSERT_TRUE(db.open());
      ASSERT_TRUE(QSqlQuery(db).exec(c.schema)) << c.schema;
    }
    QSqlDatabase::removeDatabase("check_maker");
    const QString damage = VLDBModule::damageOfLocalDB(path);
    // Every string starts with an empty one, so a case without damage needs the exact comparison
    // instead.
    if (*c.damage)
      EXPECT_TRUE(damage.startsWith(QLatin1String(c.damage))) << c.schema << ": " << damage.toStdString();
    else
      EXPECT_EQ(damage, QString()) << c.schema;
  }
}

}  // namespace
