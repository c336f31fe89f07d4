// The effects database: a local SQLite file "VarnelPresetsDB" in the data folder with
// every preset of every collection as an effect row, which the presets panel and the
// quick-look browser list, search and rate without reading preset files.
//
// A module holds no connection between calls: every operation registers the connection
// "varnelexchangelocal" anew, opens it and runs its statements, so a module is cheap to
// make and a connection is only ever used on the thread that made it. Failures are
// reported through an error-text argument where an operation has one, never thrown.
// Every value from a caller or a row reaches SQL as a bound parameter. Lists of effects
// are new records that the caller owns and deletes.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

#include "effectsdb/vldb_records.h"

class QSqlDatabase;
class VlAnimatedWaitDialog;

class VLDBModule : public QObject {
  Q_OBJECT
public:
  // workflow: trimmed and stripped of blanks ("Varnel Sorbel" -> "VarnelSorbel").
  // dataPath: the data folder, ending with a separator. Writes the setting
  // "VL_LOCALDB_NAME" and creates the database file when there is none.
  VLDBModule(QString workflow, QString dataPath);
  ~VLDBModule() override;

  // Schema and file. createLocalDB does nothing to a damaged file.
  void createLocalDB();
  void deleteLocalDB();  // removes the file and clears dbPath and "VL_LOCALDB_NAME"
  bool cacheExists() const;
  void determineLocalDBName();
  void setUsedCache(bool used) { usedCache = used; }
  static VLDBModuleProductId determineAppID(QString workflow);

  // A damaged file (vldb_local_check.cpp). Why the file at path cannot serve as the
  // effects database, in words (a folder in its place, not a database, damaged pages, the
  // tables of another program), or empty when it can (a missing or empty file can).
  static QString damageOfLocalDB(const QString& path);
  // Moves the damaged file (and its journal) aside, to its name followed by
  // ".damaged-yyyyMMdd-hhmmss", and creates a fresh database in its place. Returns the
  // name the damaged file has now; empty, with the reason in error, when it could not be
  // moved (it then stays where it was, and so does damage).
  QString setAsideDamagedDB(QString& error);
  // The ratings that SQLite can still read from the effect rows of the file at path, by
  // preset file (fileName); rows it cannot read are left out.
  static QHash<QString, float> readableRatings(const QString& path);
  // Gives the rows of each preset file its rating again, in one transaction. Returns the
  // number of rows changed; on a failure error gets the driver's text.
  int restoreRatings(const QHash<QString, float>& byFile, QString& error);
  void startWaitAnim();

  // Searches (search columns).
  QVector<VLDBModuleEffect*> getCachedEffects(VLDBCurrentGetStrategy strategy, QString text);
  QVector<VLDBModuleEffect*> getMyFavorites(QString& error);
  QVector<VLDBModuleEffect*> getEffectsForPUIDs(QString& error, QVector<int> ids);
  QVector<VLDBModuleEffect*> getEffectsByDominantColor(QString& error, QColor color);
  QVector<VLDBModuleEffect*> getEffectsBy2DominantColors(QString& error, QColor first, QColor second);
  QVector<VLDBModuleEffect*> getEffectsByWeightedColors(QString& error, QMap<float, QColor> weights);
  QStringList getAllCollectionsForWorkflow(QString workflow);
  QStringList getAllWorkflows();
  int numOfAllCachedEffects();
  int numOfMyFavEffects();
  // Catalogue queries (catalogue columns with the small pictures).
  QVector<VLDBModuleEffect*> getCachedEffectsForProduct(VLDBModuleProductId product);
  QVector<VLDBModuleEffect*> getAllCachedEffects(VLDBModuleSortPref pref, int count);
  // Every favourite with its full-size pictures; start and count select nothing.
  QVector<VLDBModuleEffect*> getMyFavoriteEffectsInChunks(QString& error, int start, int count);
  QVector<int> getMyCachedProducts();

  // Ratings and removal.
  // False with the reason in error (when given) when the rating is not stored.
  bool updatePresetRating(int effectID, int rating, QString* error = nullptr);
  int addEffectRating(QString& error, int effectID, int rating);
  void removeRecordFromLocalDB(int effectID);
  void removeAllRecordsFor(QString collection);
  // A renamed collection: its rows take the new name, and file paths inside fromFolder move
  // to toFolder, in one statement. False with the driver's text in error on a failure.
  bool moveCollectionInLocalDB(const QString& from, const QString& to, const QString& fromFolder,
                               const QString& toFolder, QString& error);

  // Recording. recordPresetInLocalDB stores the effect unless its id is stored already
  // ("already exists" in error); a connection or insert failure puts the driver's text
  // into error. Returns 0; the caller judges by the error text (empty: stored).
  int recordPresetInLocalDB(VLDBModuleEffect* effect, QString& error);
  // Records the effects on one connection in one transaction, each row as
  // recordPresetInLocalDB writes it. An effect whose effectID is stored already (or taken
  // by an earlier effect of the call) is recorded under the next free id (effectID + 1,
  // ..., within 0..268435455), which is written back into the record. Returns how many
  // rows were stored; on a failure error gets the driver's text and nothing of the call
  // is stored (the records keep their ids).
  int recordPresetsInLocalDB(const QVector<VLDBModuleEffect*>& effects, QString& error);
  // As recordPresetsInLocalDB, but an effect whose preset file (fileName) has a row of the
  // same collection (genre) and workflow already is left out. The check runs inside the
  // write transaction, so editors recording one collection at once store each file once.
  int recordNewPresetsInLocalDB(const QVector<VLDBModuleEffect*>& effects, QString& error);
  // The preset files (fileName) that rows of the collection and workflow name.
  QStringList recordedFilesOfCollection(const QString& collection, const QString& workflow);
  // After a preset file was put in place (its row `mine` stored before), in one write
  // transaction so that editors saving one file settle one after the other: when
  // stillMine() (asked inside the transaction) the rows of the file (collection and
  // workflow of `mine`) become `mine` alone, stored again if another editor's settling
  // removed it; otherwise the file holds another editor's save and only `mine` goes.
  // False with the reason in error; nothing is changed then.
  bool settleRowsOfFile(VLDBModuleEffect* mine, const std::function<bool()>& stillMine, QString& error);
  // One row of a preset file as the settling of a collection weighs it.
  struct FileRow {
    qint32 effectID;
    QString name;
    QByteArray params;
  };
  // Brings the rows of a collection's preset files inside folder in step with the files,
  // in one write transaction: the rows of a file that is gone are removed, and of several
  // rows naming one file only the one at pick(file, rows) is kept (none for -1). Rows of
  // files elsewhere are left alone. Returns the number of rows removed; -1 with the reason
  // in error when nothing could be changed.
  int settleRowsOfCollection(const QString& collection, const QString& workflow, const QString& folder,
                             const std::function<int(const QString&, const QVector<FileRow>&)>& pick, QString& error);
  void addRecordToLocalDB(VLDBModuleEffect* effect);
  void recordCustomerProductsInLocalDB();
  void addNewPhotosToLocalDB();

  // --- The effects exchange (a MySQL-protocol server; the default connection) ---
  // Status codes of the exchange operations.
  enum ExchangeStatus {
    ExchangeNothing = 0,        // cancelled, or the connection was open already
    ExchangeNotOpened = 7,      // the connection could not be opened
    ExchangeOpened = 8,         // this call opened the connection
    ExchangeEffectAdded = 13,   // effect and pictures added
    ExchangeEffectFailed = 14,  // effect not added
    ExchangeImagesFailed = 15,  // effect added, pictures not (no longer given: see addNewEffect)
    ExchangeRatingFailed = 17,  // rating not stored
    ExchangeAverageFailed = 18  // rating stored, product average not
  };
  static QStringList builtInGenres();
  static QStringList builtInCategories();
  // The product of a picker entry ("Sorbel" -> 6); unknown entries give 1.
  static int productForName(const QString& name);
  static QStringList productNames();

  // Opens the exchange anew from the settings (see exchange_settings.h): 8, or 7 with the
  // driver's text in message.
  int openExchangeDB(QString& message);
  void recordUsageForEffect(int effectID);
  void updateBeforeAfterImagesForEffect(int effectID);
  int numOfEffects();
  int numOfEffectsForGenre(QString genre);
  int numOfEffectsForCategory(QString category);
  int numOfEffectsForKeyWord(QString keyword);
  int numOfEffectsForCreator(int creatorID);
  int numOfEffectForProduct(VLDBModuleProductId product);
  QVector<VLDBModuleEffect*> getEffectsForProductInChunks(int offset, int count, VLDBModuleProductId product);
  QVector<VLDBModuleEffect*> getEffectsByCategoryInChunks(QString& message, QString category, int offset, int count);
  QVector<VLDBModuleEffect*> getEffectsByGenreInChunks(QString& message, QString genre, int offset, int count);
  QVector<VLDBModuleEffect*> getEffectsByKeywordInChunks(QString& message, QString keyword, int offset, int count);
  QVector<VLDBModuleEffect*> getEffectsByCreatorInChunks(QString& message, int creatorID, int offset, int count);
  QVector<VLDBModuleEffect*> getEffectsByRating(QString& message, float minimumRating);
  QVector<VLDBModuleEffect*> getAllEffectsInChunks(QString& message, int offset, int count, VLDBModuleSortPref sort);
  QStringList getGenres(QString& message);
  QStringList getCategories(QString& message);
  int addProductRating(QString& message, int productID, int rating);

  // Contributing: a sequence of dialogs (name, description, key words, product, preset
  // file, before and after pictures, category, genre), then the effect goes to the
  // exchange (13 or 14; 0 when cancelled) or to the local database (always 0). On the
  // exchange the effect and its pictures are one transaction on a connection of their own,
  // stored together or not at all; the message says which, in words.
  int addNewEffect(QString& message);
  int addNewEffectLocalDB(QString& message);

  QString platform;
  // Why the file at dbPath is damaged (damageOfLocalDB) when the constructor found it so,
  // else empty. A damaged file is never written: writes fail with this text.
  QString damage;
  qint32 userID = 0;  // the user's id on the exchange
  bool dbReady = false;
  QString dbPath;
  QString dataPath;
  QString workflow;
  bool usedCache = false;
  QVector<int> ownedProducts;
  QVector<VLDBModulePhoto*> photos;  // waiting for addNewPhotosToLocalDB; owned
  VlAnimatedWaitDialog* waitDialog = nullptr;  // owned

private:
  // Inserts the record; the driver's text on failure, empty on success.
  QString insertRecord(VLDBModuleEffect* effect);
  QString insertRecord(QSqlDatabase& db, VLDBModuleEffect* effect);
  bool ensureReady();
  int recordEffects(const QVector<VLDBModuleEffect*>& effects, QString& error, bool oncePerFile);
  // The default connection open, opening it when needed: 0 (was open), 8, or 7.
  int exchangeReady(QString& message);
  int countEffects(const QString& where, const QVariantList& values);
  QVector<VLDBModuleEffect*> listEffects(QString* message, const QString& where, const QVariantList& values,
                                         const QString& order, bool creationTime, bool paged, int offset, int count);
  QStringList exchangeList(QString& message, const QString& sql, const QStringList& builtIn);
};
