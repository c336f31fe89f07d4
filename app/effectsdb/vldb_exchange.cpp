// The client of the effects exchange: a MySQL-protocol server on Qt's default connection.
#include <QFileDialog>
#include <QHash>
#include <QPair>
#include <QPixmap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include "app_trace.h"
#include "effectsdb/vldb_pictures.h"
#include "effectsdb/exchange_settings.h"
#include "effectsdb/vldb_module.h"

#include <algorithm>
#include <vector>

namespace {

// The false keeps this from opening a closed connection. Callers go through exchangeReady() or
// openExchangeDB() first and use this just to fetch the handle.
QSqlDatabase exchange() { return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false); }

// Values are bound by position, so their order must follow the '?' marks in sql. On failure the
// reason stays in q.lastError() for the caller.
bool prepareBound(QSqlQuery& q, const QString& sql, const QVariantList& values) {
  if (!q.prepare(sql)) return false;
  for (const QVariant& v : values) q.addBindValue(v);
  return q.exec();
}

// Five marks, filled by the five copies from keywordValues(); a column added here needs another
// copy there.
const QString kKeywordTest = QStringLiteral(
    "(keyWords LIKE ? OR category LIKE ? OR genre LIKE ? OR name LIKE ? OR description LIKE ?)");

// "sky" becomes "%sky%", which matches the word anywhere in a column.
QVariantList keywordValues(const QString& keyword) {
  const QString pattern = QLatin1Char('%') + keyword + QLatin1Char('%');
  return {pattern, pattern, pattern, pattern, pattern};
}

}  // namespace

QStringList VLDBModule::builtInGenres() {
  return {QStringLiteral("Landscape"), QStringLiteral("Architecture"),  QStringLiteral("Portrait"),
          QStringLiteral("Wedding"),   QStringLiteral("Macro"),         QStringLiteral("Wild Life"),
          QStringLiteral("Nature"),    QStringLiteral("Interiors"),     QStringLiteral("Sports/Action"),
          QStringLiteral("Fashion"),   QStringLiteral("Travel"),        QStringLiteral("Street"),
          QStringLiteral("Night"),     QStringLiteral("Infrared"),      QStringLiteral("Fine Art"),
          QStringLiteral("Photo Journalism")};
}

QStringList VLDBModule::builtInCategories() {
  return {QStringLiteral("Black & White"),
          QStringLiteral("Stylized / Painterly Looks"),
          QStringLiteral("HDR"),
          QStringLiteral("Historical Process Simulation"),
          QStringLiteral("Film / Vintage Looks"),
          QStringLiteral("Toned"),
          QStringLiteral("Vibrant"),
          QStringLiteral("Slight / Subtle Looks")};
}

// Replaces the default connection with a new one built from freshly read settings, so a changed
// setting counts from the next opening. Unusable settings end it before a connection is
// registered, and message is written only on failure.
int VLDBModule::openExchangeDB(QString& message) {
  const QString name = QLatin1String(QSqlDatabase::defaultConnection);
  if (QSqlDatabase::contains(name)) {
    // The handle is a temporary that is gone at the end of this statement, so no copy is left when
    // removeDatabase() runs.
    exchange().close();
    QSqlDatabase::removeDatabase(name);
  }
  const ExchangeSettings settings = ExchangeSettings::read();
  const QString problem = settings.problem();
  if (!problem.isEmpty()) {
    message = problem;
    return ExchangeNotOpened;
  }
  // Added without a name, it becomes the default connection, the one exchange() and
  // exchangeReady() look up.
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
  // Bounded waits, so an unanswering server does not hold the caller for ever.
  settings.configure(db);
  // Only host and port go into the trace, not the login.
  appTrace("Exchange connection to", QString(settings.host + QLatin1Char(':') + QString::number(settings.port)));
  if (db.open()) return ExchangeOpened;
  message = db.lastError().text();
  appTrace("Exchange connection failed", message);
  return ExchangeNotOpened;
}

// Asking with true makes Qt try to open a registered but closed connection. If that works the
// answer is ExchangeNothing; otherwise, or when none is registered yet, openExchangeDB() builds a
// new one and reports ExchangeOpened or ExchangeNotOpened.
int VLDBModule::exchangeReady(QString& message) {
  if (QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), true).isOpen()) return ExchangeNothing;
  return openExchangeDB(message);
}

namespace {

// Both statuses mean the default connection is open: it already was, or it has just been made.
bool usable(int status) { return status == VLDBModule::ExchangeNothing || status == VLDBModule::ExchangeOpened; }

}  // namespace

void VLDBModule::recordUsageForEffect(int effectID) {
  QString scratch;
  if (!usable(exchangeReady(scratch))) return;
  QSqlQuery q(exchange());
  // One statement: the server raises the stored value, so concurrent clients lose nothing.
  prepareBound(q, QStringLiteral("UPDATE effects_t SET numApplied = numApplied + 1 WHERE effectID = ?"), {effectID});
}

// The connection is checked before the dialogs, so the user does not pick files that cannot be
// sent. Cancelling either dialog leaves the stored pair as it is, since both pictures change in
// one statement.
void VLDBModule::updateBeforeAfterImagesForEffect(int effectID) {
  QString scratch;
  if (!usable(exchangeReady(scratch))) return;
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QString before = QFileDialog::getOpenFileName(nullptr, tr("Load Before Image"), folder, QStringLiteral("*.jpg *.jpeg"));
  if (before.isEmpty()) return;
  const QString after = QFileDialog::getOpenFileName(nullptr, tr("Load After Image"), folder, QStringLiteral("*.jpg *.jpeg"));
  if (after.isEmpty()) return;
  QSqlQuery q(exchange());
  q.prepare(QStringLiteral("UPDATE eximages_t SET beforeImage = :beforeImage, afterImage = :afterImage WHERE effectID = :effectID"));
  q.bindValue(QStringLiteral(":beforeImage"), vlExchangePicture(before));
  q.bindValue(QStringLiteral(":afterImage"), vlExchangePicture(after));
  q.bindValue(QStringLiteral(":effectID"), effectID);
  q.exec();
}

// where is a condition with '?' marks, filled in order from values; an empty one counts the whole
// table. An exchange that cannot be reached gives 0, a failed query -1.
int VLDBModule::countEffects(const QString& where, const QVariantList& values) {
  QString scratch;
  if (!usable(exchangeReady(scratch))) return 0;
  QSqlQuery q(exchange());
  QString sql = QStringLiteral("SELECT effectID FROM effects_t");
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  if (!prepareBound(q, sql, values)) return -1;
  // The number of rows in the result, which is why the query fetches ids and is not set
  // forward-only: size() needs a result it can measure.
  return q.size();
}

int VLDBModule::numOfEffects() { return countEffects({}, {}); }
int VLDBModule::numOfEffectsForGenre(QString genre) { return countEffects(QStringLiteral("genre = ?"), {genre}); }
int VLDBModule::numOfEffectsForCategory(QString category) {
  return countEffects(QStringLiteral("category = ?"), {category});
}
int VLDBModule::numOfEffectsForKeyWord(QString keyword) { return countEffects(kKeywordTest, keywordValues(keyword)); }
int VLDBModule::numOfEffectsForCreator(int creatorID) { return countEffects(QStringLiteral("creatorID = ?"), {creatorID}); }
int VLDBModule::numOfEffectForProduct(VLDBModuleProductId product) {
  return countEffects(QStringLiteral("forApp = ?"), {int(product)});
}

// Two statements whatever the length of the page: the effect rows with their creators'
// screen names, then the picture rows of all of them (by id lists of at most
// kPicturesPerStatement). Each picture row of an effect gives one record, in the order of
// the effect rows.
QVector<VLDBModuleEffect*> VLDBModule::listEffects(QString* message, const QString& where, const QVariantList& values,
                                                   const QString& order, bool creationTime, bool paged, int offset,
                                                   int count) {
  QVector<VLDBModuleEffect*> out;
  QString scratch;
  if (!usable(exchangeReady(scratch))) return out;
  QSqlDatabase db = exchange();
  QString sql = QStringLiteral("SELECT effectID, name, description, creatorID, xml, avgrating, price, isDemo, ");
  if (creationTime) sql += QStringLiteral("creationTime, ");
  sql += QStringLiteral("forApp, packID, keyWords, category, genre, numRatings, numApplied, "
                        "getScreenName(creatorID) AS creatorName FROM effects_t");
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  if (!order.isEmpty()) sql += QStringLiteral(" ORDER BY ") + order;
  // The caller's values come first because LIMIT stands last in the statement. Offset 40 with
  // count 20 gives the 41st to the 60th row.
  QVariantList bound = values;
  if (paged) {
    sql += QStringLiteral(" LIMIT ?, ?");
    bound << offset << count;
  }
  QSqlQuery rows(db);
  // The rows are read once, front to back, so the result need not support moving backwards.
  rows.setForwardOnly(true);
  if (!prepareBound(rows, sql, bound)) return out;
  // The rows are copied out first because the picture statements need the complete list of ids.
  std::vector<VLDBModuleEffect> effects;
  while (rows.next()) {
    VLDBModuleEffect e;
    e.effectID = rows.value(QStringLiteral("effectID")).toInt();
    e.creatorName = rows.value(QStringLiteral("creatorName")).toString();
    e.creatorID = rows.value(QStringLiteral("creatorID")).toInt();
    e.name = rows.value(QStringLiteral("name")).toString();
    e.description = rows.value(QStringLiteral("description")).toString();
    e.price = rows.value(QStringLiteral("price")).toFloat();
    e.isDemo = rows.value(QStringLiteral("isDemo")).toBool();
    e.xml = rows.value(QStringLiteral("xml")).toString();
    e.avgrating = rows.value(QStringLiteral("avgrating")).toFloat();
    e.numRatings = rows.value(QStringLiteral("numRatings")).toInt();
    e.numApplied = rows.value(QStringLiteral("numApplied")).toInt();
    e.forAppID = rows.value(QStringLiteral("forApp")).toInt();
    e.packID = rows.value(QStringLiteral("packID")).toInt();
    e.keywords = rows.value(QStringLiteral("keyWords")).toString();
    e.category = rows.value(QStringLiteral("category")).toString();
    e.genre = rows.value(QStringLiteral("genre")).toString();
    effects.push_back(e);
  }
  // An empty id list would also make "IN ()" below, which MySQL rejects.
  if (effects.empty()) return out;

  // The pictures of every listed effect, by effect id, in the order the server gives them.
  constexpr size_t kPicturesPerStatement = 1000;
  QHash<int, QVector<QPair<QByteArray, QByteArray>>> pictures;
  // 2500 effects take three statements, for 1000, 1000 and 500 ids.
  for (size_t first = 0; first < effects.size(); first += kPicturesPerStatement) {
    const size_t n = std::min(kPicturesPerStatement, effects.size() - first);
    // Starts with one mark and gains n - 1 more: three ids give "(?, ?, ?)".
    QString in = QStringLiteral("SELECT effectID, beforeImage, afterImage FROM eximages_t WHERE effectID IN (?");
    in += QStringLiteral(", ?").repeated(int(n) - 1) + QLatin1Char(')');
    QVariantList ids;
    for (size_t i = first; i < first + n; ++i) ids << effects[i].effectID;
    QSqlQuery read(db);
    read.setForwardOnly(true);
    if (!prepareBound(read, in, ids)) {
      // message is null when the caller has no place for the text, as in the listing by product.
      // No record has been made yet, so a failure in any batch returns an empty list.
      if (message) *message = QStringLiteral("IMAGE Not read back ");
      return out;
    }
    while (read.next())
      pictures[read.value(0).toInt()].append({read.value(1).toByteArray(), read.value(2).toByteArray()});
  }
  // Walking the effects, not the hash, keeps the server's order. An effect with two picture rows
  // gives two records and one with none gives no record, so a page can hold more or fewer records
  // than the count asked for.
  for (const VLDBModuleEffect& e : effects) {
    for (const auto& picture : pictures.value(e.effectID)) {
      // Each record is allocated separately and handed out as a raw pointer; nothing here keeps or
      // frees it, so that falls to the receiver.
      auto* record = new VLDBModuleEffect(e);
      record->beforeImg = vldbPixmap(picture.first);
      record->afterImg = vldbPixmap(picture.second);
      out.append(record);
    }
  }
  return out;
}

QVector<VLDBModuleEffect*> VLDBModule::getEffectsForProductInChunks(int offset, int count, VLDBModuleProductId product) {
  // Passes no message, so an empty result does not tell the caller whether the query failed or
  // found nothing.
  return listEffects(nullptr, QStringLiteral("forApp = ?"), {int(product)}, QStringLiteral("avgrating DESC"), true, true,
                     offset, count);
}

QVector<VLDBModuleEffect*> VLDBModule::getEffectsByCategoryInChunks(QString& message, QString category, int offset,
                                                                    int count) {
  return listEffects(&message, QStringLiteral("category = ?"), {category}, {}, false, true, offset, count);
}

QVector<VLDBModuleEffect*> VLDBModule::getEffectsByGenreInChunks(QString& message, QString genre, int offset, int count) {
  return listEffects(&message, QStringLiteral("genre = ?"), {genre}, {}, false, true, offset, count);
}

QVector<VLDBModuleEffect*> VLDBModule::getEffectsByKeywordInChunks(QString& message, QString keyword, int offset,
                                                                   int count) {
  return listEffects(&message, kKeywordTest, keywordValues(keyword), {}, false, true, offset, count);
}

QVector<VLDBModuleEffect*> VLDBModule::getEffectsByCreatorInChunks(QString& message, int creatorID, int offset,
                                                                   int count) {
  return listEffects(&message, QStringLiteral("creatorID = ?"), {creatorID}, {}, false, true, offset, count);
}

QVector<VLDBModuleEffect*> VLDBModule::getEffectsByRating(QString& message, float minimumRating) {
  // Not paged: the zeros for offset and count are ignored, and every effect at or above the
  // minimum is fetched.
  return listEffects(&message, QStringLiteral("avgrating >= ?"), {minimumRating}, {}, false, false, 0, 0);
}

QVector<VLDBModuleEffect*> VLDBModule::getAllEffectsInChunks(QString& message, int offset, int count,
                                                             VLDBModuleSortPref sort) {
  QString order;
  switch (sort) {
    case VLDBSortByNewest: order = QStringLiteral("creationTime DESC"); break;
    case VLDBSortByCreator: order = QStringLiteral("creatorID ASC"); break;
    case VLDBSortByUsage: order = QStringLiteral("numApplied DESC"); break;
    // Any other sort value lists the best rated first.
    default: order = QStringLiteral("avgrating DESC"); break;
  }
  return listEffects(&message, {}, {}, order, true, true, offset, count);
}

// Three cases: an exchange that cannot be reached gives the built-in list and the connection's
// error in message, a failed query gives an empty list, and a table without rows gives the
// built-in list again.
QStringList VLDBModule::exchangeList(QString& message, const QString& sql, const QStringList& builtIn) {
  if (!usable(exchangeReady(message))) return builtIn;
  QSqlQuery q(exchange());
  if (!q.exec(sql)) return {};
  QStringList out;
  while (q.next()) out << q.value(0).toString();
  return out.isEmpty() ? builtIn : out;
}

QStringList VLDBModule::getGenres(QString& message) {
  return exchangeList(message, QStringLiteral("SELECT genreName FROM genres_t ORDER BY genreName ASC"), builtInGenres());
}

QStringList VLDBModule::getCategories(QString& message) {
  return exchangeList(message, QStringLiteral("SELECT catName FROM categories_t ORDER BY catName ASC"),
                      builtInCategories());
}

// Stores this user's rating, then reads back every rating of the product and stores their average.
// The steps are separate statements without a transaction, so a failure at the average leaves the
// new rating in place, and ExchangeAverageFailed tells that case from ExchangeRatingFailed.
int VLDBModule::addProductRating(QString& message, int productID, int rating) {
  int status = ExchangeNothing;
  if (!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), true).isOpen()) {
    QString scratch;
    // The status is kept to the end: success returns ExchangeOpened if the connection was made
    // here, otherwise ExchangeNothing. The error text stays in scratch and does not reach message.
    status = openExchangeDB(scratch);
    if (status != ExchangeOpened) return status;
  }
  QSqlDatabase db = exchange();
  QSqlQuery mine(db);
  if (!prepareBound(mine, QStringLiteral("SELECT rating FROM product_ratings_t WHERE raterID = ? AND productID = ?"),
                    {userID, productID}))
    return ExchangeRatingFailed;
  QSqlQuery store(db);
  // A row found means the user has rated this product before, so the rating is changed, not added.
  // Both server functions take user, product and rating in that order, which lets one list of
  // values serve either.
  const QString call = mine.next() ? QStringLiteral("SELECT updateUserProductRating(?, ?, ?)")
                                   : QStringLiteral("SELECT addUserProductRating(?, ?, ?)");
  if (!prepareBound(store, call, {userID, productID, rating})) {
    message = QStringLiteral("RATING ADD FAILED: ") + store.lastError().text();
    return ExchangeRatingFailed;
  }
  message = QStringLiteral("RATING ADDED");
  QSqlQuery all(db);
  const bool read = prepareBound(all, QStringLiteral("SELECT rating FROM product_ratings_t WHERE productID = ?"), {productID});
  // A failed read counts as no ratings, so it ends in the branch below and not in a division by
  // zero.
  const int n = read ? all.size() : 0;
  if (n <= 0) {  // no rating to average: store none
    message = QStringLiteral("RATING NOT UPDATED ");
    return ExchangeAverageFailed;
  }
  int sum = 0;
  while (all.next()) sum += all.value(0).toInt();
  // Both sides are converted first, as integer division would drop the fraction: ratings 4 and 5
  // give 9 / 2 = 4.5, not 4.
  const float average = float(sum) / float(n);
  QSqlQuery update(db);
  if (!prepareBound(update, QStringLiteral("SELECT updateProductRating(?, ?)"), {productID, average})) {
    message = QStringLiteral("RATING NOT UPDATED ") + update.lastError().text();
    return ExchangeAverageFailed;
  }
  message = QStringLiteral("RATING UPDATED");
  return status;
}
