// One preset: its nine parameters, the texts of its preset file, where it lives
// (collection and file), the colour figures the effects database keeps, and its PUID.
// It holds no picture of its own: its preview lives in the preview cache under the PUID.
// Used as a plain record (never placed in a list widget).
#pragma once

#include <QColor>
#include <QListWidgetItem>
#include <QMetaType>
#include <QString>
#include <QTime>
#include <QVector>
#include <QXmlStreamAttributes>

#include <cstdint>
#include <memory>

#include "ipc/ipc_params.h"

class PresetsHost;
class QByteArray;
class QPixmap;
class QXmlStreamWriter;

// The string hash that PUIDs are made with: h = (h << 4) + u for every UTF-16 code unit,
// folding the top four bits back in after each step; the result lies in 0..268435455.
uint32_t presetStringHash(const QString& text);

// Why the attributes of a preset's parameters are not the nine a preset file holds
// ("the parameter Radius is missing", "... is not a number", "... holds -5000, outside its
// range of 0 to 200000", "... holds 8000.5, which is not a whole number"), or empty when
// all nine are there as numbers within their ranges (kParams; a whole-number parameter as
// a whole number). byKey: the older layouts' three-letter keys; scaledValues: the file
// holds each value times 1000 (every layout but the first), and so do the ranges named.
QString presetParametersProblem(const QXmlStreamAttributes& attributes, bool byKey, bool scaledValues);

// The texts the save-preset dialog hands to a preset.
struct PresetDialogTexts {
  QString author;
  QString authorId;
  QString description;
  QString goodFor;
  QString alsoGoodFor;
};

class PresetItem : public QListWidgetItem {
public:
  PresetItem();
  ~PresetItem() override;

  // Computes the PUID from the texts, the time of day (now, or the given time) and the
  // system locale; stores it in puid and returns it.
  int getPUID();
  int getPUID(const QTime& timeOfDay);

  // The preview of this preset from the preview cache, rendered by mainWindow when the
  // cache has none (the cache owns it). A render that failed is shown but not cached, so
  // the next call tries again; null when nothing was rendered or the cache is full.
  const QPixmap* getThumbPixmap();
  // Hands a copy of pixmap to the preview cache under puid.
  void setThumbnail(QPixmap* pixmap);

  // Author (blanks collapsed), author id, description and good-for texts; webUrl becomes
  // the member page of a non-empty author id.
  void setDataFromDlg(const PresetDialogTexts& texts);

  void setParams(const piParam* p);
  // The database's 72-byte blob (nine doubles, host byte order); a shorter blob fills
  // what it holds and leaves the rest 0.
  void setParams(const QByteArray& blob);

  // Preset-file attributes: the current layout, the "Parameters" element and the
  // version-2 layout (writing); the current layout, "Parameters", version 2 and version 1
  // (reading).
  void writeAttributesNew(QXmlStreamWriter& xml) const;
  void writeParameters(QXmlStreamWriter& xml) const;
  void writeAttributes(QXmlStreamWriter& xml) const;
  void readAttributesNew(QXmlStreamAttributes attributes);
  void readParameters(QXmlStreamAttributes attributes);
  void readAttributes(QXmlStreamAttributes attributes);
  void readAttributesOld(QXmlStreamAttributes attributes);

  piParam params{};
  QString name;
  QString displayName;
  QString author;
  QString authorId;
  QString webUrl;
  QString description;
  int seqNum = 0;
  bool modifiable = false;
  QString creationDate;
  QString goodFor;
  QString alsoGoodFor;
  int myRating = 0;
  int sharedRating = 0;
  QString category;
  int viewIndex = 0;
  int puid = -1;
  QString workflow;
  QString locale;
  QString filePath;
  QString collection;
  QString xml;
  QString colorWeights;
  QString colorModel;
  QString colorPalette;
  QVector<QColor> paletteColors;
  float colorVariance = 0.0f;
  float lumVariance = 0.0f;
  PresetsHost* mainWindow = nullptr;

private:
  std::unique_ptr<QPixmap> m_uncachedThumb;  // the last render that failed
};

Q_DECLARE_METATYPE(PresetItem*)
