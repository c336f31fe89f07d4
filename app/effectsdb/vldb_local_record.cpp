// The write side of the local effects database: effect rows with their JPEG pictures,
// small pictures and colour figures, owned products and photos.
#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "effectsdb/vldb_local_connection.h"
#include "effectsdb/vldb_module.h"
#include "effectsdb/vldb_schema.h"

using vldb::execBound;
using vldb::LocalConnection;

namespace {

// A null picture gives an empty value; otherwise the buffer writes the JPEG straight into bytes.
template <class Picture>
QByteArray jpegBytes(const Picture& picture) {
  QByteArray bytes("", 0);  // empty, not null: a missing picture is stored as an empty value
  if (picture.isNull()) return bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPG");
  return bytes;
}

// The small picture: 80 pixels along the side that the before picture is longer in
// (its height when square).
QPixmap tiny(const QPixmap& picture, bool byWidth) {
  if (picture.isNull()) return {};
  // The side is the caller's choice, not the picture's: with byWidth a 400 x 800 picture becomes
  // 80 x 160.
  return byWidth ? picture.scaledToWidth(80, Qt::FastTransformation)
                 : picture.scaledToHeight(80, Qt::FastTransformation);
}

// HSL hue (-1 for grey), HSV saturation and HSL lightness of a dominant colour.
struct ColourFigures {
  int hue, saturation, lightness;
};

ColourFigures figures(int r, int g, int b) {
  // Clamped because QColor is invalid with parts outside 0 to 255. For example 300, 300, 300
  // becomes white: hue -1, saturation 0, lightness 255.
  const QColor c(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255), 255);
  return {c.hslHue(), c.hsvSaturation(), c.lightness()};
}

// Moves effect->effectID on to the next free id (within the 28 bits of a preset id) while
// it is taken; the driver's words on a failure.
QString takeFreeId(QSqlQuery& taken, VLDBModuleEffect* effect) {
  // Expects taken to be prepared with kTakenId. The mask wraps the count: after 0x0fffffff comes
  // 0. Called inside a write transaction, so no other editor can take the id between this lookup
  // and the insert. The effect itself is changed, and callers put the old id back when their
  // transaction fails.
  for (;;) {
    taken.bindValue(0, effect->effectID);
    if (!taken.exec()) return vldb::errorWords(taken.lastError());
    const bool used = taken.next();
    taken.finish();
    if (!used) return {};
    effect->effectID = (effect->effectID + 1) & 0x0fffffff;
  }
}

const char* const kTakenId = "SELECT 1 FROM effects_cache_t WHERE effectID = ? LIMIT 1";

// Builds names and placeholders from the same list, giving ":effectID" for effectID. insertRecord
// binds by these names, so a column added to kEffectColumns needs a binding there as well.
QString insertStatement() {
  QString names, holders;
  for (size_t i = 0; i < vldb::kEffectColumns.size(); ++i) {
    if (i) {
      names += QStringLiteral(", ");
      holders += QStringLiteral(", ");
    }
    names += QLatin1String(vldb::kEffectColumns[i].name);
    holders += QLatin1Char(':') + QLatin1String(vldb::kEffectColumns[i].name);
  }
  return QStringLiteral("INSERT INTO effects_cache_t (%1) VALUES (%2)").arg(names, holders);
}

}  // namespace

// Opens the default connection itself, so it must not be called while the caller still has a
// LocalConnection of that name; code inside a transaction uses the overload that takes the
// database.
QString VLDBModule::insertRecord(VLDBModuleEffect* e) {
  QString error;
  LocalConnection local(dbPath, &error);
  if (!local.isOpen()) return error.isEmpty() ? tr("The effects database does not open.") : error;
  return insertRecord(local.db(), e);
}

// Writes one row on the caller's connection, and so within the caller's transaction if there is
// one. Returns an empty string on success, else the database's words. The id is taken as it is;
// finding a free one is up to the caller.
QString VLDBModule::insertRecord(QSqlDatabase& db, VLDBModuleEffect* e) {
  QSqlQuery q(db);
  if (!q.prepare(insertStatement())) return vldb::errorWords(q.lastError());
  const auto text = [&](const char* name, const QString& value) {
    // A null QString would be bound as SQL NULL, so it is replaced by an empty text.
    q.bindValue(QLatin1Char(':') + QLatin1String(name), value.isNull() ? QString(QLatin1String("")) : value);
  };
  const auto number = [&](const char* name, const QVariant& value) {
    q.bindValue(QLatin1Char(':') + QLatin1String(name), value);
  };
  number("effectID", e->effectID);
  number("creatorID", e->creatorID);
  number("numRatings", e->numRatings);
  number("numApplied", e->numApplied);
  number("forAppID", e->forAppID);
  number("packID", e->packID);
  text("creatorName", e->creatorName);
  text("name", e->name);
  text("description", e->description);
  text("xml", e->xml);
  text("keywords", e->keywords);
  text("category", e->category);
  text("genre", e->genre);
  text("locale", e->locale);
  text("forAppName", e->forAppName);
  text("colorModel", e->colorModel);
  text("colorPalette", e->colorPalette);
  text("colorWeights", e->colorWeights);
  text("fileName", e->fileName);
  number("price", e->price);
  number("avgrating", e->avgrating);
  number("lumVariance", e->lumVariance);
  number("colorVariance", e->colorVariance);
  number("isDemo", e->isDemo);
  number("dominantColorR1", e->dominantColorR1);
  number("dominantColorG1", e->dominantColorG1);
  number("dominantColorB1", e->dominantColorB1);
  number("dominantColorR2", e->dominantColorR2);
  number("dominantColorG2", e->dominantColorG2);
  number("dominantColorB2", e->dominantColorB2);
  // Worked out from the dominant colours at each insert, so the hue, saturation and lightness
  // columns agree with the RGB columns of the same row.
  const ColourFigures one = figures(e->dominantColorR1, e->dominantColorG1, e->dominantColorB1);
  const ColourFigures two = figures(e->dominantColorR2, e->dominantColorG2, e->dominantColorB2);
  number("hueColor1", one.hue);
  number("satColor1", one.saturation);
  number("lumColor1", one.lightness);
  number("hueColor2", two.hue);
  number("satColor2", two.saturation);
  number("lumColor2", two.lightness);
  // The before picture decides for both small pictures, which keeps the pair scaled along the same
  // side. Without a before picture the comparison is 0 > 0, and the after picture is scaled by
  // height.
  const bool byWidth = e->beforeImg.width() > e->beforeImg.height();
  number("beforeImg", jpegBytes(e->beforeImg));
  number("afterImg", jpegBytes(e->afterImg));
  number("beforeImgTiny", jpegBytes(tiny(e->beforeImg, byWidth)));
  number("afterImgTiny", jpegBytes(tiny(e->afterImg, byWidth)));
  number("params", e->params.isNull() ? QByteArray("") : e->params);
  if (!q.exec()) return vldb::errorWords(q.lastError());
  return {};
}

// Refuses an id that is already recorded, where recordEffects would move on to a free one. The
// result is told through error, which stays untouched on success; the return value is 0 on each
// path.
int VLDBModule::recordPresetInLocalDB(VLDBModuleEffect* effect, QString& error) {
  ensureReady();
  {
    // This scope closes the lookup's connection before insertRecord opens another under the same
    // name.
    QString openError;
    LocalConnection local(dbPath, &openError);
    if (!local.isOpen()) {
      error = openError.isEmpty() ? tr("The effects database does not open.") : openError;
      return 0;
    }
    QSqlQuery q(local.db());
    if (!execBound(q, QStringLiteral("SELECT effectID FROM effects_cache_t WHERE effectID = ? LIMIT 1"),
                   {effect->effectID})) {
      error = vldb::errorWords(q.lastError());
      return 0;
    }
    if (q.next()) {
      error = QStringLiteral("already exists");
      return 0;
    }
    dbReady = true;
  }
  const QString insertError = insertRecord(effect);
  if (!insertError.isEmpty()) error = insertError;
  return 0;
}

int VLDBModule::recordPresetsInLocalDB(const QVector<VLDBModuleEffect*>& effects, QString& error) {
  return recordEffects(effects, error, false);
}

int VLDBModule::recordNewPresetsInLocalDB(const QVector<VLDBModuleEffect*>& effects, QString& error) {
  return recordEffects(effects, error, true);
}

// Stores the whole list in one transaction and returns the number of rows written; on a failure
// none is kept and the effects get their ids back. With oncePerFile, an effect whose file,
// collection and application already have a row is passed over and not counted.
int VLDBModule::recordEffects(const QVector<VLDBModuleEffect*>& effects, QString& error, bool oncePerFile) {
  if (effects.isEmpty()) return 0;
  // While damage is set nothing is written, and the caller gets its text as the error.
  if (!damage.isEmpty()) {
    error = damage;
    return 0;
  }
  ensureReady();
  QString openError;
  LocalConnection local(dbPath, &openError);
  if (!local.isOpen()) {
    error = openError.isEmpty() ? tr("The effects database does not open.") : openError;
    return 0;
  }
  QSqlDatabase& db = local.db();
  // The lock is taken before the first lookup, so what the lookups find still holds when the rows
  // are inserted.
  if (!local.beginWrite(&error)) return 0;
  QVector<qint32> wanted;
  QString failure;
  int stored = 0;
  {
    // The queries live in their own scope so that they have ended before the commit or rollback.
    QSqlQuery taken(db), recorded(db);
    taken.prepare(QLatin1String(kTakenId));
    // Also sees rows inserted earlier in this transaction, so a file that comes twice in the list
    // is stored once.
    recorded.prepare(
        QStringLiteral("SELECT 1 FROM effects_cache_t WHERE fileName = ? AND genre = ? AND forAppName = ? LIMIT 1"));
    for (VLDBModuleEffect* effect : effects) {
      // Noted before anything can skip or fail, so that wanted[i] belongs to effects[i]. If the
      // third effect fails, wanted has three entries and those three ids are restored.
      wanted.append(effect->effectID);
      if (oncePerFile) {
        recorded.bindValue(0, effect->fileName);
        recorded.bindValue(1, effect->genre);
        recorded.bindValue(2, effect->forAppName);
        if (!recorded.exec()) {
          failure = vldb::errorWords(recorded.lastError());
          break;
        }
        const bool there = recorded.next();
        // Resets the statement so that it can be bound and run again for the next effect.
        recorded.finish();
        if (there) continue;
      }
      // A taken id moves on to the next free one.
      failure = takeFreeId(taken, effect);
      if (failure.isEmpty()) failure = insertRecord(db, effect);
      if (!failure.isEmpty()) break;
      ++stored;
    }
  }
  // commitWrite puts its reason into failure, so a failed commit takes the same way out below as a
  // failed insert.
  if (failure.isEmpty() && local.commitWrite(&failure)) {
    dbReady = true;
    return stored;
  }
  local.rollbackWrite();
  for (int i = 0; i < wanted.size(); ++i) effects[i]->effectID = wanted[i];
  error = failure;
  return 0;
}

// Brings the rows of one file in line with mine, in one transaction: one row when the file is
// still the caller's, and without mine's row when it is not. On false, error holds the reason and
// mine has its old id.
bool VLDBModule::settleRowsOfFile(VLDBModuleEffect* mine, const std::function<bool()>& stillMine, QString& error) {
  if (!damage.isEmpty()) {
    error = damage;
    return false;
  }
  QString openError;
  LocalConnection local(dbPath, &openError);
  if (!local.isOpen()) {
    error = openError.isEmpty() ? tr("The effects database does not open.") : openError;
    return false;
  }
  QSqlDatabase& db = local.db();
  if (!local.beginWrite(&error)) return false;
  const qint32 wanted = mine->effectID;
  QString failure;
  {
    QSqlQuery q(db);
    // Asked only once the write lock is held, so the answer is acted on without another editor's
    // write coming in between.
    if (!stillMine()) {
      // Matches id and file together, because the id may meanwhile stand for another file's row.
      if (!execBound(q, QStringLiteral("DELETE FROM effects_cache_t WHERE effectID = ? AND fileName = ?"),
                     {mine->effectID, mine->fileName}))
        failure = vldb::errorWords(q.lastError());
    } else if (!execBound(q,
                          QStringLiteral("DELETE FROM effects_cache_t WHERE fileName = ? AND genre = ? AND "
                                         "forAppName = ? AND effectID <> ?"),
                          {mine->fileName, mine->genre, mine->forAppName, mine->effectID})) {
      failure = vldb::errorWords(q.lastError());
    } else if (!execBound(q, QStringLiteral("SELECT fileName FROM effects_cache_t WHERE effectID = ?"),
                          {mine->effectID})) {
      failure = vldb::errorWords(q.lastError());
    } else {
      // The id alone proves nothing. If id 7 holds another file, mine counts as missing and is
      // inserted under 8, or the next free id after it.
      const bool there = q.next() && q.value(0).toString() == mine->fileName;
      q.finish();
      if (!there) {
        QSqlQuery taken(db);
        taken.prepare(QLatin1String(kTakenId));
        failure = takeFreeId(taken, mine);
        if (failure.isEmpty()) failure = insertRecord(db, mine);
      }
    }
  }
  if (failure.isEmpty() && local.commitWrite(&failure)) return true;
  local.rollbackWrite();
  mine->effectID = wanted;
  error = failure;
  return false;
}

// Removes rows of vanished files and surplus rows of files recorded more than once, limited to one
// collection, application and folder. Returns the number removed, 0 when there was nothing to do,
// or -1 on a failure, with all rows left in place.
int VLDBModule::settleRowsOfCollection(const QString& collection, const QString& workflowName, const QString& folder,
                                       const std::function<int(const QString&, const QVector<FileRow>&)>& pick,
                                       QString& error) {
  if (!damage.isEmpty()) {
    error = damage;
    return -1;
  }
  QString openError;
  LocalConnection local(dbPath, &openError);
  if (!local.isOpen()) {
    error = openError.isEmpty() ? tr("The effects database does not open.") : openError;
    return -1;
  }
  QSqlDatabase& db = local.db();
  if (!local.beginWrite(&error)) return -1;
  // The closing slash keeps a sibling out: "/a/fx" would otherwise also match "/a/fx2/one".
  const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  QMap<QString, QVector<FileRow>> byFile;
  QString failure;
  int removed = 0;
  {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!execBound(q,
                   QStringLiteral("SELECT effectID, fileName, name, params FROM effects_cache_t WHERE genre = ? AND "
                                  "forAppName = ? ORDER BY effectID"),
                   {collection, workflowName})) {
      failure = vldb::errorWords(q.lastError());
    } else {
      // Rows are gathered completely before the first delete, so the scan does not run over a
      // table that is changing. Within a file they stay in order of effectID.
      while (q.next()) {
        const QString file = q.value(1).toString();
        if (file.startsWith(inside)) byFile[file].append({q.value(0).toInt(), q.value(2).toString(), q.value(3).toByteArray()});
      }
    }
    QSqlQuery drop(db);
    drop.prepare(QStringLiteral("DELETE FROM effects_cache_t WHERE effectID = ?"));
    for (auto it = byFile.cbegin(); failure.isEmpty() && it != byFile.cend(); ++it) {
      const QVector<FileRow>& rows = it.value();
      // A file that is gone loses all its rows without pick being asked; an existing file with a
      // single row is left alone.
      const bool gone = !QFileInfo(it.key()).isFile();
      if (!gone && rows.size() < 2) continue;
      // pick returns an index into rows, not an id. With ids 4, 9 and 12 and a pick of 1, row 9
      // stays and two are removed; an index outside the list, such as -1, drops them all.
      const int keep = gone ? -1 : pick(it.key(), rows);
      for (int i = 0; i < rows.size() && failure.isEmpty(); ++i) {
        if (i == keep) continue;
        drop.bindValue(0, rows[i].effectID);
        if (!drop.exec()) failure = vldb::errorWords(drop.lastError());
        ++removed;
      }
    }
  }
  if (failure.isEmpty() && local.commitWrite(&failure)) return removed;
  local.rollbackWrite();
  error = failure;
  return -1;
}

void VLDBModule::addRecordToLocalDB(VLDBModuleEffect* effect) {
  ensureReady();
  insertRecord(effect);
}

void VLDBModule::recordCustomerProductsInLocalDB() {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return;
  QSqlQuery q(local.db());
  // Emptied first, so that products no longer in ownedProducts disappear and the others are not
  // entered twice.
  q.exec(QStringLiteral("DELETE FROM owned_products_cache_t"));
  q.prepare(QStringLiteral("INSERT INTO owned_products_cache_t (productID) VALUES (?)"));
  for (int id : ownedProducts) {
    q.bindValue(0, id);
    q.exec();
  }
}

void VLDBModule::addNewPhotosToLocalDB() {
  ensureReady();
  // Opening would create an empty file where there is none, so without a file and without dbReady
  // nothing is opened.
  if (!QFile::exists(dbPath) && !dbReady) return;
  LocalConnection local(dbPath);
  if (!local.isOpen()) return;
  QSqlQuery q(local.db());
  // Prepared once and bound anew for each photo; a photo without a picture is stored with an empty
  // value.
  q.prepare(QStringLiteral(
      "INSERT INTO mirvo_photos_cache_t (photoID, photoTitle, artist, artistURL, photo, photoPriority) "
      "VALUES (:photoID, :photoTitle, :artist, :artistURL, :photo, :photoPriority)"));
  for (const VLDBModulePhoto* photo : photos) {
    q.bindValue(QStringLiteral(":photoID"), photo->photoID);
    q.bindValue(QStringLiteral(":photoTitle"), photo->photoTitle);
    q.bindValue(QStringLiteral(":artist"), photo->artist);
    q.bindValue(QStringLiteral(":artistURL"), photo->artistURL.toString());
    q.bindValue(QStringLiteral(":photo"), jpegBytes(photo->photo));
    q.bindValue(QStringLiteral(":photoPriority"), photo->photoPriority);
    q.exec();
  }
}
