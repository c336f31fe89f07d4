// The records that the effects database hands out and takes in: one effect, one photo,
// one search of the quick-look browser, and the integer codes for search strategies,
// sort orders and products.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QVector>

// How an effect list is searched (values as stored in the browser's history).
enum VLDBCurrentGetStrategy {
  VLDBGetByCollection = 3,     // genre equals the text; "show all" (any case) lists everything
  VLDBGetByHue = 4,            // first dominant hue within 10 of the text's integer
  VLDBGetByTwoHues = 5,        // both dominant hues within 13 of the text's two integers
  VLDBGetByKeywords = 6,       // the text inside key words, category, collection, name or description
  VLDBGetFavorites = 7,        // served by getMyFavorites
  VLDBGetRandom = 8,           // a random sample of 12
  VLDBGetByDominantColor = 9,  // served by getEffectsByDominantColor
  VLDBGetByPUIDs = 11          // served by getEffectsForPUIDs
};

enum VLDBModuleSortPref {
  VLDBSortByName = 0,
  VLDBSortByNewest = 1,
  VLDBSortByCreator = 2,
  VLDBSortByRating = 3,
  VLDBSortByUsage = 4
};

// The application of the product family an effect belongs to (0: none). Presets recorded
// by the editor carry 0.
enum VLDBModuleProductId {
  VLDBProductNone = 0,
  VLDBProductOstrel = 14,
  VLDBProductNestra = 15
};

// One effect. For a preset: effectID is its PUID, genre its collection, forAppName the
// workflow, params its nine parameters as 72 bytes of doubles, avgrating the user's own
// rating (5 marks a favourite, 1 clears the mark).
struct VLDBModuleEffect {
  qint32 effectID = 0;
  QString creatorName;
  qint32 creatorID = 0;
  QString name;
  QString description;
  float price = 0;
  bool isDemo = false;
  QString xml;
  float avgrating = 0;
  qint32 numRatings = 0;
  qint32 numApplied = 0;
  qint32 forAppID = 0;  // a VLDBModuleProductId
  qint32 packID = 0;
  QString keywords;
  QString category;
  QString genre;
  QString forAppName;
  QString locale;
  QPixmap beforeImg;
  QPixmap afterImg;
  QPixmap beforeImgTiny;
  QPixmap afterImgTiny;
  float lumVariance = 0;
  float colorVariance = 0;
  qint32 dominantColorR1 = 0, dominantColorG1 = 0, dominantColorB1 = 0;
  qint32 dominantColorR2 = 0, dominantColorG2 = 0, dominantColorB2 = 0;
  QString colorPalette;
  QString colorWeights;
  QString colorModel;
  QByteArray params;
  QString fileName;
};

// One row of the photos table.
struct VLDBModulePhoto {
  qint32 photoID = 0;
  QString photoTitle;
  QString artist;
  QUrl artistURL;
  QImage photo;
  qint32 photoPriority = 0;
};

// One search of the quick-look browser, kept by value on its history stack.
struct VLDBSearchCriteria {
  qint32 type = 0;  // a VLDBCurrentGetStrategy
  QString text;
  QVector<int> PUIDs;
  QColor color;
  QMap<float, QColor> weights;
};
