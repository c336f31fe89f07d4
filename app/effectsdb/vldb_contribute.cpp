// Contributing a new effect: a fixed sequence of standard dialogs, then the effect goes
// to the exchange or to the local database.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include "app_paths.h"
#include "app_trace.h"
#include "effectsdb/exchange_settings.h"
#include "effectsdb/vldb_pictures.h"
#include "effectsdb/vldb_local_connection.h"
#include "effectsdb/vldb_module.h"

namespace {

struct Product {
  const char* name;
  int id;
};

// The order here is the order of the product picker, and the id is what goes into the effect's
// forApp column.
constexpr Product kProducts[] = {{"Kevrin", 3},  {"Ganvet", 12}, {"Sorbel", 6}, {"Jastel", 5},
                                 {"Holmir", 7},  {"Feskel", 8},  {"Dorvan", 10}, {"Ambrel", 11},
                                 {"Tornel", 9},  {"Quistra", 13}, {"Pellum", 4}};

// The answers of the dialog sequence.
struct Contribution {
  QString name, description, keywords;
  // The same value productForName() gives for a name it does not find.
  int product = 1;
  QString presetPath, beforePath, afterPath;
  QString category, genre;
};

// A cancelled dialog and an empty entry both give an empty string, so askEffect() treats them
// alike, as giving up.
QString askText(const QString& title) {
  return QInputDialog::getText(nullptr, title, title, QLineEdit::Normal, QString());
}

QString askPicture(const QString& caption) {
  return QFileDialog::getOpenFileName(nullptr, caption, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                      QStringLiteral("*.jpg *.jpeg"));
}

// Steps up to the after picture; false when the user gave up.
bool askEffect(Contribution& c, const QString& presetFolder) {
  c.name = askText(VLDBModule::tr("Enter effect name"));
  if (c.name.isEmpty()) return false;
  c.description = askText(VLDBModule::tr("Enter effect description"));
  if (c.description.isEmpty()) return false;
  c.keywords = askText(VLDBModule::tr("Enter keywords"));
  if (c.keywords.isEmpty()) return false;
  bool ok = false;
  // The flag is needed because a cancelled getItem() returns the current entry, which looks like a
  // choice. The list is not editable, so the user cannot type another name.
  const QString product = QInputDialog::getItem(nullptr, QStringLiteral("Varnel App"),
                                                QStringLiteral("Pick app that effect belongs to:"),
                                                VLDBModule::productNames(), 0, false, &ok);
  if (!ok) return false;
  c.product = VLDBModule::productForName(product);
  c.presetPath = QFileDialog::getOpenFileName(nullptr, VLDBModule::tr("Enter effect xml or vpp file"), presetFolder,
                                              QStringLiteral("*.vpp *.xml"));
  if (c.presetPath.isEmpty()) return false;
  c.beforePath = askPicture(VLDBModule::tr("Load Before Image"));
  if (c.beforePath.isEmpty()) return false;
  c.afterPath = askPicture(VLDBModule::tr("Load After Image"));
  return !c.afterPath.isEmpty();
}

// A list picker that starts on its first entry; a cancelled picker gives that entry.
QString pick(const QString& title, const QString& label, const QStringList& items) {
  // No flag is asked for, so a cancel can give an empty string only when the list is empty or its
  // first entry is. The callers stop on an empty string.
  return QInputDialog::getItem(nullptr, title, label, items, 0, false);
}

// A file that cannot be opened gives the same empty bytes as an empty file.
QByteArray presetBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Unknown stands for a commit that was sent but not confirmed, and for a check that could not get
// an answer.
enum class Stored { Yes, No, Unknown };

// A connection of its own, named name, without the driver's reconnect: a link that drops
// in the middle of a contribution must end its transaction, not go on outside it.
QSqlDatabase ownConnection(const QString& name) {
  // The name keeps this apart from the default connection, which the rest of the exchange client
  // uses. A failed open() is not reported here: callers test isOpen() on the handle.
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
  ExchangeSettings::read().configure(db, false);
  db.open();
  return db;
}

// Whether the effect has its pictures on the exchange, asked on a fresh connection after
// a commit that was not confirmed.
Stored storedOnExchange(int effectID) {
  const QString name = QStringLiteral("varnelexchangecheck");
  // Stays Unknown unless the query really answers, so a failed connection is not taken for "not
  // stored".
  Stored answer = Stored::Unknown;
  {
    // The handle and the query live in this inner block because removeDatabase() needs all of them
    // gone; otherwise Qt warns that the connection is still in use.
    QSqlDatabase db = ownConnection(name);
    QSqlQuery q(db);
    if (db.isOpen() && q.prepare(QStringLiteral("SELECT COUNT(*) FROM eximages_t WHERE effectID = ?"))) {
      q.addBindValue(effectID);
      // The picture row is written after the effect row in the same transaction, so finding one
      // shows that both were committed. A count of 0 gives No, 1 or more gives Yes.
      if (q.exec() && q.next()) answer = q.value(0).toInt() > 0 ? Stored::Yes : Stored::No;
    }
    // Drops the query's result before the connection under it is closed.
    q = QSqlQuery();
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return answer;
}

// The effect row and its pictures in one transaction: committed together or not at all.
// message says what happened, in words.
Stored insertEffect(QSqlDatabase& db, qint32 userID, const Contribution& c, const QByteArray& preset,
                    const QByteArray& before, const QByteArray& after, QString& message, int& effectID) {
  // Shared exit for the steps before the commit: it words the error, rolls back if the link is
  // still open, and answers No. Once the commit has been tried this exit no longer fits, because
  // the outcome may be unknown.
  const auto failed = [&](const QString& what, const QSqlError& error) {
    message = QStringLiteral("EFFECT ADD FAILED: ") + what + QStringLiteral(" (") + error.text() +
              QStringLiteral("); nothing was stored.");
    if (db.isOpen()) db.rollback();
    return Stored::No;
  };
  if (!db.isOpen()) return failed(QStringLiteral("the exchange could not be reached"), db.lastError());
  // Without a transaction the two inserts would be stored one by one, and a failure of the second
  // would leave an effect without pictures.
  if (!db.transaction()) return failed(QStringLiteral("the exchange did not start a transaction"), db.lastError());
  QSqlQuery effect(db);
  effect.prepare(QStringLiteral(
      "INSERT INTO effects_t (creatorID, name, description, price, xml, forApp, keyWords, category, genre) "
      "VALUES (:creatorID, :name, :description, :price, :xml, :forApp, :keyWords, :category, :genre)"));
  effect.bindValue(QStringLiteral(":creatorID"), userID);
  effect.bindValue(QStringLiteral(":name"), c.name);
  effect.bindValue(QStringLiteral(":description"), c.description);
  effect.bindValue(QStringLiteral(":price"), 0.0f);
  effect.bindValue(QStringLiteral(":xml"), preset);
  effect.bindValue(QStringLiteral(":forApp"), c.product);
  effect.bindValue(QStringLiteral(":keyWords"), c.keywords);
  effect.bindValue(QStringLiteral(":category"), c.category);
  effect.bindValue(QStringLiteral(":genre"), c.genre);
  if (!effect.exec()) return failed(QStringLiteral("the effect could not be stored"), effect.lastError());
  // The id the server gave the new row. It links the picture row to it and goes back to
  // contribute(), which needs it to look the effect up after an unconfirmed commit.
  effectID = effect.lastInsertId().toInt();

  QSqlQuery pictures(db);
  pictures.prepare(QStringLiteral("INSERT INTO eximages_t (beforeImage, afterImage, effectID ) VALUES (:beforeImage, "
                                  ":afterImage, :effectID)"));
  pictures.bindValue(QStringLiteral(":beforeImage"), before);
  pictures.bindValue(QStringLiteral(":afterImage"), after);
  pictures.bindValue(QStringLiteral(":effectID"), effectID);
  if (!pictures.exec()) return failed(QStringLiteral("its pictures could not be stored"), pictures.lastError());
  if (db.commit()) return Stored::Yes;
  // The server may have stored it before the link failed.
  message = QStringLiteral("EFFECT ADD FAILED: the exchange did not confirm the contribution (") +
            db.lastError().text() + QLatin1Char(')');
  return Stored::Unknown;
}

// Runs the insert on its own connection and closes that before anything else. Yes and No are
// final; Unknown leads to a second, fresh connection that asks the server what it holds.
Stored contribute(qint32 userID, const Contribution& c, const QByteArray& preset, const QByteArray& before,
                  const QByteArray& after, QString& message) {
  const QString name = QStringLiteral("varnelexchangecontribute");
  Stored stored = Stored::No;
  // Replaced before insertEffect() can answer Unknown, so storedOnExchange() does not see -1.
  int effectID = -1;
  {
    QSqlDatabase db = ownConnection(name);
    stored = insertEffect(db, userID, c, preset, before, after, message, effectID);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  if (stored != Stored::Unknown) return stored;
  stored = storedOnExchange(effectID);
  // Yes replaces the failure text from insertEffect(); the other two answers extend it, so the
  // user reads the driver's error followed by what became of the effect.
  if (stored == Stored::Yes) message = QStringLiteral("IMAGE ADDED ");
  else if (stored == Stored::No) message += QStringLiteral("; nothing was stored.");
  else message += QStringLiteral("; whether it was stored is not known.");
  return stored;
}

}  // namespace

QStringList VLDBModule::productNames() {
  QStringList names;
  for (const Product& p : kProducts) names << tr(p.name);
  return names;
}

// "Sorbel" gives 6; a name outside the table gives 1.
int VLDBModule::productForName(const QString& name) {
  for (const Product& p : kProducts)
    if (name == QLatin1String(p.name)) return p.id;
  return 1;
}

// The effect's own questions come first, then the connection, then category and genre, whose lists
// come from the server. Giving up at category or genre returns the connection's status, while a
// failed connection ends the sequence before those two are asked.
int VLDBModule::addNewEffect(QString& message) {
  Contribution c;
  if (!askEffect(c, QDir::currentPath())) return ExchangeNothing;
  // The text of a failed connection ends here; the caller learns of it through the status alone.
  QString scratch;
  const int status = exchangeReady(scratch);
  if (status != ExchangeNothing && status != ExchangeOpened) return status;
  c.category = pick(QStringLiteral("Category"), QStringLiteral("Pick Effect Category"), getCategories(message));
  if (c.category.isEmpty()) return status;
  c.genre = pick(QStringLiteral("Genre"), QStringLiteral("Pick Effect Genre"), getGenres(message));
  if (c.genre.isEmpty()) return status;
  // The files are read after the last question, so a sequence given up earlier reads none of them.
  const QByteArray preset = presetBytes(c.presetPath);
  const QByteArray before = vlExchangePicture(c.beforePath), after = vlExchangePicture(c.afterPath);
  const Stored stored = contribute(userID, c, preset, before, after, message);
  if (stored == Stored::Yes) {
    message = QStringLiteral("IMAGE ADDED ");
    return ExchangeEffectAdded;
  }
  // Both No and Unknown return ExchangeEffectFailed; the trace and the message keep them apart.
  if (stored == Stored::Unknown) appTrace("Exchange contribution not confirmed", message);
  return ExchangeEffectFailed;
}

// Asks the same questions as addNewEffect() but starts in the presets folder and stores the effect
// in the local cache. The return value is 0 on every path, so it does not tell success from giving
// up.
int VLDBModule::addNewEffectLocalDB(QString& message) {
  Contribution c;
  if (!askEffect(c, vlPresetsFolder())) return 0;
  c.category = pick(QStringLiteral("Category"), QStringLiteral("Pick Effect Category"), getCategories(message));
  if (c.category.isEmpty()) return 0;
  c.genre = pick(QStringLiteral("Genre"), QStringLiteral("Pick Effect Genre"), getGenres(message));
  if (c.genre.isEmpty()) return 0;
  QByteArray preset = presetBytes(c.presetPath);
  // The preset is stored as text, so it is cut at the first zero byte: "ab", a zero and "cd" keep
  // "ab".
  const int zero = preset.indexOf('\0');
  if (zero >= 0) preset.truncate(zero);

  QPixmap before, after;
  // vlExchangePicture() gives JPEG bytes, or none for an unreadable file, which leaves the pixmap
  // null.
  before.loadFromData(vlExchangePicture(c.beforePath), "JPG");
  after.loadFromData(vlExchangePicture(c.afterPath), "JPG");
  QMessageBox::warning(nullptr, tr("Lumeth"), dbPath, QMessageBox::Ok);

  int last = 0;
  {
    // The block ends the query and then this connection before the record is added below.
    vldb::LocalConnection local(dbPath);
    if (!local.isOpen()) return 0;
    QSqlQuery q(local.db());
    // Highest id first, so one row is enough: 41 makes the new id 42. An empty table leaves last
    // at 0, and the first effect gets id 1.
    if (q.exec(QStringLiteral("SELECT effectID FROM effects_cache_t ORDER BY effectID DESC")) && q.next())
      last = q.value(0).toInt();
  }
  VLDBModuleEffect e;
  e.effectID = last + 1;
  e.creatorName = QStringLiteral("Varnel Labs");
  e.creatorID = 51;
  e.name = c.name;
  e.description = c.description;
  e.keywords = c.keywords;
  e.category = c.category;
  e.genre = c.genre;
  e.xml = QString::fromUtf8(preset);  // preset files are UTF-8
  e.forAppID = c.product;
  e.beforeImg = before;
  e.afterImg = after;
  // The record lives on this stack frame, so its address must not be kept after the call.
  addRecordToLocalDB(&e);
  return 0;
}
