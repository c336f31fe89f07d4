// The write side of the local effects database: effect rows with their JPEG pictures,
// small pictures and colour figures, owned products and photos.
#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "effectsdb/vldb_local_connection.h"
#include "effectsdb/vldb_module.h"
#include "effectsdb/vldb_schema.h"

using vldb::execBound;
using vldb::LocalConnection;

namespace {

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
  return byWidth ? picture.scaledToWidth(80, Qt::FastTransformation)
                 : picture.scaledToHeight(80, Qt::FastTransformation);
}

// HSL hue (-1 for grey), HSV saturation and HSL lightness of a dominant colour.
struct ColourFigures {
  int hue, saturation, lightness;
};

ColourFigures figures(int r, int g, int b) {
  const QColor c(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255), 255);
  return {c.hslHue(), c.hsvSaturation(), c.lightness()};
}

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

QString VLDBModule::insertRecord(VLDBModuleEffect* e) {
  QString error;
  LocalConnection local(dbPath, &error);
  if (!local.isOpen()) return error.isEmpty() ? tr("The effects database does not open.") : error;
  return insertRecord(local.db(), e);
}

QString VLDBModule::insertRecord(QSqlDatabase& db, VLDBModuleEffect* e) {
  QSqlQuery q(db);
  if (!q.prepare(insertStatement())) return q.lastError().text();
  const auto text = [&](const char* name, const QString& value) {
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
  const ColourFigures one = figures(e->dominantColorR1, e->dominantColorG1, e->dominantColorB1);
  const ColourFigures two = figures(e->dominantColorR2, e->dominantColorG2, e->dominantColorB2);
  number("hueColor1", one.hue);
  number("satColor1", one.saturation);
  number("lumColor1", one.lightness);
  number("hueColor2", two.hue);
  number("satColor2", two.saturation);
  number("lumColor2", two.lightness);
  const bool byWidth = e->beforeImg.width() > e->beforeImg.height();
  number("beforeImg", jpegBytes(e->beforeImg));
  number("afterImg", jpegBytes(e->afterImg));
  number("beforeImgTiny", jpegBytes(tiny(e->beforeImg, byWidth)));
  number("afterImgTiny", jpegBytes(tiny(e->afterImg, byWidth)));
  number("params", e->params.isNull() ? QByteArray("") : e->params);
  if (!q.exec()) return q.lastError().text();
  return {};
}

int VLDBModule::recordPresetInLocalDB(VLDBModuleEffect* effect, QString& error) {
  ensureReady();
  {
    QString openError;
    LocalConnection local(dbPath, &openError);
    if (!local.isOpen()) {
      error = openError.isEmpty() ? tr("The effects database does not open.") : openError;
      return 0;
    }
    QSqlQuery q(local.db());
    if (!execBound(q, QStringLiteral("SELECT effectID FROM effects_cache_t WHERE effectID = ? LIMIT 1"),
                   {effect->effectID})) {
      error = q.lastError().text();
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

int VLDBModule::recordEffects(const QVector<VLDBModuleEffect*>& effects, QString& error, bool oncePerFile) {
  if (effects.isEmpty()) return 0;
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
  if (!local.beginWrite(&error)) return 0;
  QVector<qint32> wanted;
  QString failure;
  int stored = 0;
  {
    QSqlQuery taken(db), recorded(db);
    taken.prepare(QStringLiteral("SELECT 1 FROM effects_cache_t WHERE effectID = ? LIMIT 1"));
    recorded.prepare(
        QStringLiteral("SELECT 1 FROM effects_cache_t WHERE fileName = ? AND genre = ? AND forAppName = ? LIMIT 1"));
    for (VLDBModuleEffect* effect : effects) {
      wanted.append(effect->effectID);
      if (oncePerFile) {
        recorded.bindValue(0, effect->fileName);
        recorded.bindValue(1, effect->genre);
        recorded.bindValue(2, effect->forAppName);
        if (!recorded.exec()) {
          failure = recorded.lastError().text();
          break;
        }
        const bool there = recorded.next();
        recorded.finish();
        if (there) continue;
      }
      // A taken id moves on to the next free one, within the 28 bits of a preset id.
      for (;;) {
        taken.bindValue(0, effect->effectID);
        if (!taken.exec()) {
          failure = taken.lastError().text();
          break;
        }
        const bool used = taken.next();
        taken.finish();
        if (!used) break;
        effect->effectID = (effect->effectID + 1) & 0x0fffffff;
      }
      if (failure.isEmpty()) failure = insertRecord(db, effect);
      if (!failure.isEmpty()) break;
      ++stored;
    }
  }
  if (failure.isEmpty() && local.commitWrite(&failure)) {
    dbReady = true;
    return stored;
  }
  local.rollbackWrite();
  for (int i = 0; i < wanted.size(); ++i) effects[i]->effectID = wanted[i];
  error = failure;
  return 0;
}

void VLDBModule::addRecordToLocalDB(VLDBModuleEffect* effect) {
  ensureReady();
  insertRecord(effect);
}

void VLDBModule::recordCustomerProductsInLocalDB() {
  LocalConnection local(dbPath);
  if (!local.isOpen()) return;
  QSqlQuery q(local.db());
  q.exec(QStringLiteral("DELETE FROM owned_products_cache_t"));
  q.prepare(QStringLiteral("INSERT INTO owned_products_cache_t (productID) VALUES (?)"));
  for (int id : ownedProducts) {
    q.bindValue(0, id);
    q.exec();
  }
}

void VLDBModule::addNewPhotosToLocalDB() {
  ensureReady();
  if (!QFile::exists(dbPath) && !dbReady) return;
  LocalConnection local(dbPath);
  if (!local.isOpen()) return;
  QSqlQuery q(local.db());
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
