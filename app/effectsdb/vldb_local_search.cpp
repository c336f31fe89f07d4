// The read, rate and delete operations on the local effects database.
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "effectsdb/vldb_colour.h"
#include "effectsdb/vldb_local_connection.h"
#include "effectsdb/vldb_module.h"
#include "effectsdb/vldb_pictures.h"

using vldb::execBound;
using vldb::LocalConnection;

namespace {

// searchRecord reads these columns by position, from 0 for effectID to 18 for fileName, so a
// column added, dropped or moved here must change there in the same step. Nothing checks the
// match: a shifted list would still run and fill the wrong fields.
const QString kSearchColumns = QStringLiteral(
    "effectID, name, description, xml, avgrating, keyWords, category, genre, forAppID, colorPalette, colorWeights, "
    "dominantColorR1, dominantColorG1, dominantColorB1, colorModel, locale, forAppName, params, fileName");

// Positions 0 to 17 for catalogueRecord, with the two pictures last at 16 and 17. The full-size
// read uses the same reader on SELECT * and so depends on the same positions.
const QString kCatalogueColumns = QStringLiteral(
    "effectID, creatorName, creatorID, name, description, price, isDemo, xml, avgrating, numRatings, numApplied, "
    "forAppID, packID, keywords, category, genre, beforeImgTiny, afterImgTiny");

// The query must stand on a row. A NULL column converts to 0 or an empty string, so a sparse row
// still gives a record; fields outside the search columns keep their initial values.
VLDBModuleEffect* searchRecord(const QSqlQuery& q) {
  auto* e = new VLDBModuleEffect;
  e->effectID = q.value(0).toInt();
  e->name = q.value(1).toString();
  e->description = q.value(2).toString();
  e->xml = q.value(3).toString();
  e->avgrating = q.value(4).toFloat();
  e->keywords = q.value(5).toString();
  e->category = q.value(6).toString();
  e->genre = q.value(7).toString();
  e->forAppID = q.value(8).toInt();
  e->colorPalette = q.value(9).toString();
  e->colorWeights = q.value(10).toString();
  e->dominantColorR1 = q.value(11).toInt();
  e->dominantColorG1 = q.value(12).toInt();
  e->dominantColorB1 = q.value(13).toInt();
  e->colorModel = q.value(14).toString();
  e->locale = q.value(15).toString();
  e->forAppName = q.value(16).toString();
  e->params = q.value(17).toByteArray();
  e->fileName = q.value(18).toString();
  return e;
}

// The catalogue columns by position; the two pictures go to the small pictures or, for
// full-size reads, to the large ones.
VLDBModuleEffect* catalogueRecord(const QSqlQuery& q, bool fullSize) {
  auto* e = new VLDBModuleEffect;
  e->effectID = q.value(0).toInt();
  e->creatorName = q.value(1).toString();
  e->creatorID = q.value(2).toInt();
  e->name = q.value(3).toString();
  e->description = q.value(4).toString();
  e->price = q.value(5).toFloat();
  e->isDemo = q.value(6).toBool();
  e->xml = q.value(7).toString();
  e->avgrating = q.value(8).toFloat();
  e->numRatings = q.value(9).toInt();
  e->numApplied = q.value(10).toInt();
  e->forAppID = q.value(11).toInt();
  e->packID = q.value(12).toInt();
  e->keywords = q.value(13).toString();
  e->category = q.value(14).toString();
  e->genre = q.value(15).toString();
  (fullSize ? e->beforeImg : e->beforeImgTiny) = vldbPixmap(q.value(16).toByteArray());
  (fullSize ? e->afterImg : e->afterImgTiny) = vldbPixmap(q.value(17).toByteArray());
  return e;
}

// Takes a query that has run but has not been stepped, since the first next() moves onto row one.
// make is called while its row is current and must take what it needs then, because the next step
// replaces the row.
template <class Make>
QVector<VLDBModuleEffect*> collect(QSqlQuery& q, Make make) {
  QVector<VLDBModuleEffect*> out;
  while (q.next()) out.append(make(q));
  return out;
}

QVector<VLDBModuleEffect*> collectSearch(QSqlQuery& q) { return collect(q, searchRecord); }

// Values fill the ? marks from left to right, so their order has to follow the statement's text.
// The query must be prepared already.
bool bindAndExec(QSqlQuery& q, const QVariantList& values) {
  for (const QVariant& v : values) q.addBindValue(v);
  return q.exec();
}

// The search rows after `tail` (a WHERE or ORDER BY clause with its limit), its values
// bound in order; the driver's text in error when the query fails.
QVector<VLDBModuleEffect*> searchRows(QSqlDatabase db, const QString& tail, const QVariantList& values,
                                      QString& error) {
  QSqlQuery q(db);
  // The short circuit keeps lastError() on the step that failed: a statement that does not
  // prepare, for instance on a missing table, is never bound or run.
  if (!q.prepare(QStringLiteral("SELECT ") + kSearchColumns + QStringLiteral(" FROM effects_cache_t ") + tail) ||
      !bindAndExec(q, values)) {
    error = vldb::errorWords(q.lastError());
    return {};
  }
  return collectSearch(q);
}

}  // namespace

// The strategy picks the clause after one shared SELECT and also how text is read: a collection
// name, one hue, two hues or a search word; the random pick ignores it. With no error argument, a
// failure gives the same empty list as a search without matches.
QVector<VLDBModuleEffect*> VLDBModule::getCachedEffects(VLDBCurrentGetStrategy strategy, QString text) {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  // Declared after the connection and so destroyed before it; a query must not outlive the
  // connection it runs on.
  QSqlQuery q(local.db());
  const QString select = QStringLiteral("SELECT ") + kSearchColumns + QStringLiteral(" FROM effects_cache_t");
  bool ok = false;
  switch (strategy) {
    case VLDBGetByCollection:
      if (text.toLower() == QLatin1String("show all"))
        ok = q.exec(select);
      else
        ok = execBound(q, select + QStringLiteral(" WHERE genre = ? ORDER BY name ASC"), {text});
      break;
    case VLDBGetByHue: {
      // Hue 200 reads 190 to 210, both ends included. Text that is not a number converts to 0 and
      // reads -10 to 10. The limit keeps the 20 lowest hues of the window, not the 20 nearest to
      // its centre.
      const int h = text.toInt();
      ok = execBound(q, select + QStringLiteral(" WHERE hueColor1 BETWEEN ? AND ? ORDER BY hueColor1 ASC LIMIT 20"),
                     {h - 10, h + 10});
      break;
    }
    case VLDBGetByTwoHues: {
      // "30 200" reads 17 to 43 in hueColor1 and 187 to 213 in hueColor2, and a row must meet
      // both. value() gives an empty string for a part that is not there, which becomes hue 0
      // instead of an index failure.
      const QStringList parts = text.split(QLatin1Char(' '));
      const int h1 = parts.value(0).toInt(), h2 = parts.value(1).toInt();
      ok = execBound(q,
                     select + QStringLiteral(" WHERE hueColor1 BETWEEN ? AND ? AND hueColor2 BETWEEN ? AND ? "
                                             "ORDER BY hueColor1 ASC LIMIT 20"),
                     {h1 - 13, h1 + 13, h2 - 13, h2 + 13});
      break;
    }
    case VLDBGetByKeywords: {
      // "sky" becomes "%sky%", a match anywhere in a column. The pattern is bound five times, once
      // for each ? mark, so another column in the clause needs another copy.
      const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
      ok = execBound(q,
                     select + QStringLiteral(" WHERE keyWords LIKE ? OR category LIKE ? OR genre LIKE ? OR name LIKE ? "
                                             "OR description LIKE ? LIMIT 16"),
                     {pattern, pattern, pattern, pattern, pattern});
      break;
    }
    case VLDBGetRandom:
      ok = q.exec(select + QStringLiteral(" ORDER BY RANDOM() LIMIT 12"));
      break;
    default:
      return {};
  }
  if (!ok) return {};
  return collectSearch(q);
}

// A favourite is rated strictly above 4: 4 itself stays out, 4.5 is in. numOfMyFavEffects and
// getMyFavoriteEffectsInChunks repeat the condition, and all three must change together for counts
// and lists to agree.
QVector<VLDBModuleEffect*> VLDBModule::getMyFavorites(QString& error) {
  ensureReady();
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  QSqlQuery q(local.db());
  if (!q.exec(QStringLiteral("SELECT ") + kSearchColumns + QStringLiteral(" FROM effects_cache_t WHERE avgrating > 4"))) {
    error = vldb::errorWords(q.lastError());
    return {};
  }
  return collectSearch(q);
}

// Results follow the order of ids. An id without a row is skipped, so positions in the list need
// not line up with ids; an id given twice yields two separate records.
QVector<VLDBModuleEffect*> VLDBModule::getEffectsForPUIDs(QString& error, QVector<int> ids) {
  ensureReady();
  if (ids.isEmpty()) return {};
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  QVector<VLDBModuleEffect*> out;
  QSqlQuery q(local.db());
  if (!q.prepare(QStringLiteral("SELECT ") + kSearchColumns + QStringLiteral(" FROM effects_cache_t WHERE effectID = ?"))) {
    error = vldb::errorWords(q.lastError());
    return out;
  }
  for (int id : ids) {
    q.bindValue(0, id);
    if (!q.exec()) {
      // A failed id does not end the loop, so the list can hold other effects while error is set.
      // After several failures the text is that of the last.
      error = vldb::errorWords(q.lastError());
      continue;
    }
    if (q.next()) out.append(searchRecord(q));
    // Ends the read after the one row taken, while the statement stays prepared for the next id.
    q.finish();
  }
  return out;
}

// The distance is a sort key, not a filter: up to 16 effects come back however far their colour
// lies from the one asked for.
QVector<VLDBModuleEffect*> VLDBModule::getEffectsByDominantColor(QString& error, QColor color) {
  ensureReady();
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  // Luma counts a quarter as much as each chroma term.
  QVariantList values;
  const QString distance = vldb::distanceSql(1, vldb::searchYuv(color), {0.25, 1, 1}, values);
  return searchRows(local.db(), QStringLiteral("ORDER BY ") + distance + QStringLiteral(" ASC LIMIT 16"), values, error);
}

// A row must meet six BETWEEN conditions, one for each channel of each colour. first is compared
// with colour 1 of the row and second with colour 2; the swapped pairing is not tried.
QVector<VLDBModuleEffect*> VLDBModule::getEffectsBy2DominantColors(QString& error, QColor first, QColor second) {
  ensureReady();
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  QString where;
  QVariantList values;
  // These letters and n build the column name: k = 0 with n = 1 gives dominantColorR1.
  const char* channels[] = {"R", "G", "B"};
  for (int n = 1; n <= 2; ++n) {
    const QColor& c = n == 1 ? first : second;
    const int rgb[] = {c.red(), c.green(), c.blue()};
    for (int k = 0; k < 3; ++k) {
      if (!where.isEmpty()) where += QStringLiteral(" AND ");
      where += QStringLiteral("dominantColor%1%2 BETWEEN ? AND ?").arg(QLatin1String(channels[k])).arg(n);
      // Red 100 binds 80 and 120. The window is not clamped, so red 10 binds -10 and 30, which
      // BETWEEN accepts.
      values << rgb[k] - 20 << rgb[k] + 20;
    }
  }
  return searchRows(local.db(), QStringLiteral("WHERE ") + where + QStringLiteral(" LIMIT 0, 25"), values, error);
}

QVector<VLDBModuleEffect*> VLDBModule::getEffectsByWeightedColors(QString& error, QMap<float, QColor> weights) {
  ensureReady();
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  // The two heaviest entries; a missing one counts as black of weight 0.
  float wA = 0, wB = 0;
  QColor a(Qt::black), b(Qt::black);
  // The map sorts by weight, so the heaviest entry is last. Each step back is guarded by
  // constBegin(), as there is nothing before the first entry. With weights 0.2, 0.5 and 0.7, a
  // gets the colour of 0.7, b that of 0.5, and 0.2 is not used.
  auto it = weights.constEnd();
  if (it != weights.constBegin()) {
    --it;
    wA = it.key();
    a = it.value();
    if (it != weights.constBegin()) {
      --it;
      wB = it.key();
      b = it.value();
    }
  }
  // Each weight multiplies only the luma term of its colour, which carries a factor 0.3.
  QVariantList values;
  // The two distanceSql calls stay in separate statements: C++ leaves open which operand of + is
  // evaluated first, and the values must enter the list in the order of the SQL text.
  QString distance = vldb::distanceSql(1, vldb::searchYuv(a), {wA * 0.3, 1, 1}, values);  // binds in order
  distance += QStringLiteral(" + ") + vldb::distanceSql(2, vldb::searchYuv(b), {wB * 0.3, 1, 1}, values);
  return searchRows(local.db(), QStringLiteral("ORDER BY ") + distance + QStringLiteral(" ASC LIMIT 16"), values, error);
}

namespace {

// DISTINCT works on the stored text and trimming comes after it, so values that differ only in
// outer blanks come out as equal entries. A NULL becomes an empty string.
QStringList trimmedColumn(QSqlQuery& q) {
  QStringList out;
  while (q.next()) out << q.value(0).toString().trimmed();
  return out;
}

}  // namespace

QStringList VLDBModule::getAllCollectionsForWorkflow(QString workflowName) {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  QSqlQuery q(local.db());
  if (!execBound(q, QStringLiteral("SELECT DISTINCT genre FROM effects_cache_t WHERE forAppName = ?"), {workflowName}))
    return {};
  return trimmedColumn(q);
}

QStringList VLDBModule::getAllWorkflows() {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  QSqlQuery q(local.db());
  if (!q.exec(QStringLiteral("SELECT DISTINCT forAppName FROM effects_cache_t"))) return {};
  return trimmedColumn(q);
}

namespace {

// 0 stands for an empty table as well as for a file that does not open or a statement that fails.
// next() is needed even for the single row of a COUNT, as a query starts before its first row.
int countRows(const QString& path, const QString& sql) {
  LocalConnection local(path);
  if (!local.isOpen()) return 0;
  QSqlQuery q(local.db());
  if (!q.exec(sql) || !q.next()) return 0;
  return q.value(0).toInt();
}

}  // namespace

int VLDBModule::numOfAllCachedEffects() {
  return countRows(dbPath, QStringLiteral("SELECT COUNT(effectID) FROM effects_cache_t"));
}

int VLDBModule::numOfMyFavEffects() {
  return countRows(dbPath, QStringLiteral("SELECT COUNT(effectID) FROM effects_cache_t WHERE avgrating > 4"));
}

QVector<VLDBModuleEffect*> VLDBModule::getCachedEffectsForProduct(VLDBModuleProductId product) {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  QSqlQuery q(local.db());
  if (!execBound(q,
                 QStringLiteral("SELECT ") + kCatalogueColumns +
                     QStringLiteral(" FROM effects_cache_t WHERE forAppID = ? ORDER BY avgrating DESC"),
                 {int(product)}))
    return {};
  return collect(q, [](const QSqlQuery& row) { return catalogueRecord(row, false); });
}

// count limits only the order by rating; for the other preferences the whole table comes back.
// SQLite takes a negative LIMIT as no limit.
QVector<VLDBModuleEffect*> VLDBModule::getAllCachedEffects(VLDBModuleSortPref pref, int count) {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  QSqlQuery q(local.db());
  const QString select = QStringLiteral("SELECT ") + kCatalogueColumns + QStringLiteral(" FROM effects_cache_t");
  bool ok;
  if (pref == VLDBSortByRating)
    ok = execBound(q, select + QStringLiteral(" ORDER BY avgrating DESC LIMIT ?"), {count});
  else if (pref == VLDBSortByName)
    ok = q.exec(select + QStringLiteral(" ORDER BY name ASC"));
  else
    ok = q.exec(select);
  if (!ok) return {};
  return collect(q, [](const QSqlQuery& row) { return catalogueRecord(row, false); });
}

// SELECT * delivers the columns in the table's own order, which effectsTableStatement takes from
// vldb::kEffectColumns. A column inserted there ahead of the full-size pictures would shift the
// fields read here.
QVector<VLDBModuleEffect*> VLDBModule::getMyFavoriteEffectsInChunks(QString&, int, int) {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return {};
  QSqlQuery q(local.db());
  // Every column: the first sixteen are the catalogue's, then beforeImg and afterImg.
  if (!q.exec(QStringLiteral("SELECT * FROM effects_cache_t WHERE avgrating > 4"))) return {};
  return collect(q, [](const QSqlQuery& row) { return catalogueRecord(row, true); });
}

// When the database does not open, the list is returned as it last stood. Once open, it is rebuilt
// from nothing, so a failing query leaves it empty.
QVector<int> VLDBModule::getMyCachedProducts() {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return ownedProducts;
  ownedProducts.clear();
  QSqlQuery q(local.db());
  if (q.exec(QStringLiteral("SELECT productID FROM owned_products_cache_t")))
    while (q.next()) ownedProducts.append(q.value(0).toInt());
  return ownedProducts;
}

// The rating replaces avgrating outright and numRatings stays as it is. The failures meet in why,
// whose emptiness is the return value, so a success also clears the caller's error text.
bool VLDBModule::updatePresetRating(int effectID, int rating, QString* error) {
  QString openError;
  LocalConnection local(dbPath, &openError);
  QString why;
  if (!local.isOpen()) {
    why = openError.isEmpty() ? tr("The effects database does not open.") : openError;
  } else {
    // An UPDATE that matches no row is no SQL error, so the affected rows tell an unknown id from
    // a stored rating. SQLite counts matched rows, so storing the same rating again still
    // succeeds.
    QSqlQuery q(local.db());
    if (!execBound(q, QStringLiteral("UPDATE effects_cache_t SET avgrating = ? WHERE effectID = ?"),
                   {rating, effectID}))
      why = vldb::errorWords(q.lastError());
    else if (q.numRowsAffected() == 0)
      why = tr("the preset is not in the effects database");
  }
  if (error) *error = why;
  return why.isEmpty();
}

int VLDBModule::addEffectRating(QString&, int effectID, int rating) {
  updatePresetRating(effectID, rating);
  return 0;
}

void VLDBModule::removeRecordFromLocalDB(int effectID) {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return;
  QSqlQuery q(local.db());
  execBound(q, QStringLiteral("DELETE FROM effects_cache_t WHERE effectID = ?"), {effectID});
}

// Both folders come without a trailing slash, which is added here. A collection without rows is no
// failure: nothing changes and the result is true.
bool VLDBModule::moveCollectionInLocalDB(const QString& from, const QString& to, const QString& fromFolder,
                                         const QString& toFolder, QString& error) {
  QString openError;
  LocalConnection local(dbPath, &openError);
  if (!local.isOpen()) {
    error = openError.isEmpty() ? tr("The effects database does not open.") : openError;
    return false;
  }
  // One statement: the rows move together or not at all.
  QSqlQuery q(local.db());
  // For fromFolder "/p/Old", 6 characters, the first 7 are compared with "/p/Old/" and the rest is
  // taken from character 8, as substr counts from 1: "/p/Old/a" becomes "/p/New/a". The slash
  // keeps "/p/Older/a" from matching; such a row keeps its path but still takes the new genre.
  const bool ok = execBound(
      q,
      QStringLiteral("UPDATE effects_cache_t SET genre = ?, fileName = CASE WHEN substr(fileName, 1, ?) = ? "
                     "THEN ? || substr(fileName, ?) ELSE fileName END WHERE genre = ?"),
      {to, int(fromFolder.size()) + 1, fromFolder + QLatin1Char('/'), toFolder + QLatin1Char('/'),
       int(fromFolder.size()) + 2, from});
  if (!ok) error = vldb::errorWords(q.lastError());
  return ok;
}

// The match is on genre alone, so the collection's rows go whatever workflow they belong to.
void VLDBModule::removeAllRecordsFor(QString collection) {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return;
  QSqlQuery q(local.db());
  execBound(q, QStringLiteral("DELETE FROM effects_cache_t WHERE genre = ?"), {collection});
}
