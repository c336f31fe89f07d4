/*
 * Finds or creates the SQLite file of the effects database and keeps the state that tells whether
 * it can be used. The constructor works out the path, then creates a file that is not there,
 * leaves a damaged one alone with the reason in damage, or adds tables that another file lacks.
 * createLocalDB does the creating, also for ensureReady, which tries again while dbReady is false.
 * Once damage is set it returns at once. deleteLocalDB forgets the path, which
 * determineLocalDBName can set again.
 */
#include "effectsdb/vldb_module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "app_trace.h"
#include "dialogs/wait_dialogs.h"
#include "effectsdb/vldb_local_connection.h"
#include "effectsdb/vldb_schema.h"

namespace {

const QString kSettingName = QStringLiteral("VL_LOCALDB_NAME");

QString effectsTableStatement() {
  QString sql = QStringLiteral("CREATE TABLE effects_cache_t (");
  for (size_t i = 0; i < vldb::kEffectColumns.size(); ++i) {
    if (i) sql += QStringLiteral(", ");
    sql += QLatin1String(vldb::kEffectColumns[i].name) + QLatin1Char(' ') + QLatin1String(vldb::kEffectColumns[i].type);
  }
  return sql + QLatin1Char(')');
}

// name must equal the table name inside create, because presence is tested by name alone.
struct Table {
  const char* name;
  QString create;
};

QVector<Table> localTables() {
  return {{"effects_cache_t", effectsTableStatement()},
          {"owned_products_cache_t", QStringLiteral("CREATE TABLE owned_products_cache_t (productID INTEGER)")},
          {"mirvo_photos_cache_t",
           QStringLiteral("CREATE TABLE mirvo_photos_cache_t (photoID INTEGER PRIMARY KEY, photoTitle VARCHAR(60), "
                          "artist VARCHAR(60), artistURL VARCHAR(80), photo BLOB, photoPriority INTEGER)")}};
}

// The searches' lookups: collection listing and hue searches read only their matches.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS effects_cache_genre ON effects_cache_t (genre, name)",
    "CREATE INDEX IF NOT EXISTS effects_cache_hue ON effects_cache_t (hueColor1)",
};

// Compares table names, not columns or indexes, so a table with other columns still counts as
// present.
bool hasAllTables(const QSqlDatabase& db) {
  const QStringList present = db.tables();
  for (const Table& t : localTables())
    if (!present.contains(QLatin1String(t.name))) return false;
  return true;
}

}  // namespace

VLDBModule::VLDBModule(QString workflowName, QString folder)
    : QObject(nullptr),
      platform(QStringLiteral("Macintosh")),
      dataPath(std::move(folder)),
      workflow(workflowName.trimmed().remove(QLatin1Char(' '))) {
  determineLocalDBName();
  const QFileInfo file(dbPath);
  // exists() follows links and is false for one whose target is gone; the second test sends such a
  // link to the damage check instead of creating a file through it.
  if (!file.exists() && !file.isSymLink()) {
    createLocalDB();
    return;
  }
  // A damaged file is left as it is: its owner decides (setAsideDamagedDB).
  damage = damageOfLocalDB(dbPath);
  if (!damage.isEmpty()) {
    appTrace("VQ-VLDBModule, the effects database is damaged", dbPath + QStringLiteral(": ") + damage);
    return;
  }
  dbReady = true;
  // A file left without its tables (empty, or cut short by a crash) gets the missing ones.
  bool complete = false;
  {
    // The inner block closes this connection before createLocalDB opens its own.
    vldb::LocalConnection local(dbPath);
    complete = local.isOpen() && hasAllTables(local.db());
  }
  if (!complete) createLocalDB();
}

VLDBModule::~VLDBModule() {
  delete waitDialog;
  qDeleteAll(photos);
}

void VLDBModule::determineLocalDBName() {
  dbPath = dataPath + QLatin1String(vldb::kLocalFileName);
  QSettings().setValue(kSettingName, dbPath);
}

bool VLDBModule::ensureReady() {
  if (!dbReady) createLocalDB();
  return dbReady;
}

void VLDBModule::createLocalDB() {
  if (!damage.isEmpty()) return;
  QDir().mkpath(dataPath);
  vldb::LocalConnection local(dbPath);
  if (!local.isOpen()) return;
  // One transaction holding the write lock: editors starting together create the tables
  // once, and none sees a part of them.
  if (!local.beginWrite(nullptr)) return;
  bool all = true;
  {
    // Read after beginWrite, so tables that another editor has just committed are seen and not
    // created twice.
    const QStringList present = local.db().tables();
    QSqlQuery query(local.db());
    for (const Table& t : localTables()) {
      // Tables already present keep their rows.
      if (!present.contains(QLatin1String(t.name)) && !query.exec(t.create)) all = false;
    }
    // Results are ignored because the indexes only speed up searches; dbReady does not depend on
    // them.
    for (const char* index : kIndexes) query.exec(QLatin1String(index));
  }
  // The commit runs even when a table failed, keeping those that were created. dbReady then stays
  // as it was, and a later call adds just the missing ones.
  if (local.commitWrite(nullptr) && all) dbReady = true;
}

void VLDBModule::deleteLocalDB() {
  if (!dbPath.isEmpty() && QFile::remove(dbPath)) dbReady = false;
  dbPath.clear();
  QSettings().setValue(kSettingName, QString());
}

bool VLDBModule::cacheExists() const { return !dbPath.isEmpty() && QFile::exists(dbPath); }

// Matches part of the name in any letter case; a name containing both words gives the first.
VLDBModuleProductId VLDBModule::determineAppID(QString name) {
  const QString lower = name.toLower();
  if (lower.contains(QLatin1String("nestra"))) return VLDBProductNestra;
  if (lower.contains(QLatin1String("ostrel"))) return VLDBProductOstrel;
  return VLDBProductNone;
}

// Replaces an earlier dialog, so the module holds at most one. show() returns at once and the
// caller's work goes on.
void VLDBModule::startWaitAnim() {
  delete waitDialog;
  waitDialog = new VlAnimatedWaitDialog;
  waitDialog->setMessage(tr("Smart Sync In Progress..."));
  waitDialog->show();
  waitDialog->raise();
  waitDialog->activateWindow();
}
