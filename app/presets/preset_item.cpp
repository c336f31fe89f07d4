/*
 * Converts presets between their in-memory record and the XML attributes of the file layouts,
 * checks such attributes and derives the PUID. Writing, reading and checking the parameters all
 * walk the kParams table, which keeps names, order and whole-number handling in step. The read
 * methods report no errors: a missing or malformed number becomes 0, so a caller runs
 * presetParametersProblem() on the same attributes to tell a bad entry from a real zero.
 */
#include "preset_item.h"

#include <QByteArray>
#include <QLocale>
#include <QPixmap>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "help_urls.h"
#include "vl_preview_cache.h"

namespace {

// A parameter's name in a preset file: its attribute in the current layout, its key in
// the older layouts.
const char* fileName(const ParamSpec& p, bool byKey) { return byKey ? p.key : p.attribute; }

// A missing attribute arrives as an empty text and gives 0 as well, so a preset without "Mod"
// reads as not modifiable.
int toInt(const QStringView text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? value : 0;
}

double toReal(const QStringView text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok ? value : 0.0;
}

// A parameter value as written: times 1000, six significant digits, no trailing zeros; a
// whole-number parameter as the nearest whole number (a fraction there is refused when read).
QString scaled(const ParamSpec& p, double value) {
  // For example 0.123456789 is written as 123.457, and a whole-number parameter of 2.0004 as 2000,
  // not 2000.4.
  const double v = value * 1000.0;
  return QString::number(p.whole ? std::round(v) : v, 'g', 6);
}

// A whole-number parameter's value: the number as the file holds it, divided by 1000 in
// integer arithmetic (truncating toward zero) in the scaled layouts. 0 for a text that is
// no whole number within the range of a 64-bit integer (the check refuses those).
double wholeValue(double v, bool scaledValues) {
  // The tests must come before the cast: converting a NaN or a double beyond the 64-bit range is
  // undefined. 9.0e18 lies just below the limit of about 9.22e18. Scaled, 2500 gives 2 and -2500
  // gives -2.
  if (!std::isfinite(v) || v != std::trunc(v) || std::fabs(v) > 9.0e18) return 0.0;
  const qint64 n = static_cast<qint64>(v);
  return static_cast<double>(scaledValues ? n / 1000 : n);
}

// Reads the nine parameters named by attribute (current layout) or key (older layouts);
// the scaled layouts hold the value times 1000, whole-number entries divided as integers.
void readParams(piParam& params, const QXmlStreamAttributes& attributes, bool byKey, bool scaledValues) {
  for (const ParamSpec& p : kParams) {
    const double v = toReal(attributes.value(QLatin1String(fileName(p, byKey))));
    params.*p.field = p.whole ? wholeValue(v, scaledValues) : (scaledValues ? v / 1000.0 : v);
  }
}

QString attr(const QXmlStreamAttributes& attributes, const char* name) {
  return attributes.value(QLatin1String(name)).toString();
}

}  // namespace

// Stops at the first bad entry in kParams order. The tests build on each other: present, a finite
// number, whole where required, then in range.
QString presetParametersProblem(const QXmlStreamAttributes& attributes, bool byKey, bool scaledValues) {
  // kParams holds its ranges unscaled; the message multiplies them by unit, so a maximum of 200 is
  // named as 200000 beside a scaled value from the file.
  const double unit = scaledValues ? 1000.0 : 1.0;
  for (const ParamSpec& p : kParams) {
    const QLatin1String key(fileName(p, byKey));
    if (!attributes.hasAttribute(key)) return QStringLiteral("the parameter %1 is missing").arg(key);
    const QStringView text = attributes.value(key);
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return QStringLiteral("the parameter %1 is not a number").arg(key);
    if (p.whole && v != std::trunc(v))
      return QStringLiteral("the parameter %1 holds %2, which is not a whole number").arg(key, text);
    // Uses the same conversion as readParams(), so the range test sees the value that will be
    // stored: a scaled 8400 is tested as 8.
    const double value = p.whole ? wholeValue(v, scaledValues) : v / unit;
    // wholeValue() turns a number beyond 9.0e18 into 0, which may lie within the range, so the
    // size of the raw number is tested separately.
    if (!(value >= p.min && value <= p.max) || (p.whole && std::fabs(v) > 9.0e18))
      return QStringLiteral("the parameter %1 holds %2, outside its range of %3 to %4")
          .arg(key, text, QString::number(p.min * unit, 'g', 6), QString::number(p.max * unit, 'g', 6));
  }
  return QString();
}

uint32_t presetStringHash(const QString& text) {
  uint32_t h = 0;
  for (const QChar c : text) {
    // For "AB": 65 after the first character, then 65 * 16 + 66 = 1106.
    h = (h << 4) + c.unicode();
    const uint32_t top = h & 0xf0000000u;
    // Moves bits 28 to 31 down to bits 5 to 8 before they are cleared, so the next shift by four
    // pushes nothing out of the 32 bits.
    h ^= top >> 23;
    h &= ~top;
  }
  return h;
}

PresetItem::PresetItem()
    : QListWidgetItem(nullptr, 0),
      workflow(QStringLiteral("VarnelSorbel")),
      locale(QLocale::system().name()),
      xml(QLatin1String("")),
      colorWeights(QLatin1String("")),
      colorModel(QLatin1String("")),
      colorPalette(QLatin1String("")) {}

PresetItem::~PresetItem() = default;

int PresetItem::getPUID() { return getPUID(QTime::currentTime()); }

// The time counts in whole seconds, so equal texts within one second give the same PUID. The hash
// stays below 2^28, so the cast cannot go negative or meet the initial -1. Since the preview is
// filed under puid, call this before setThumbnail().
int PresetItem::getPUID(const QTime& timeOfDay) {
  const QString key = name + author + description + creationDate + timeOfDay.toString(QStringLiteral("HH:mm:ss")) +
                      QStringLiteral("VarnelSorbel") + collection + QLocale::system().name();
  puid = static_cast<int>(presetStringHash(key));
  return puid;
}

void PresetItem::setThumbnail(QPixmap* pixmap) { VLPreviewCache::instance()->insert(puid, pixmap); }

void PresetItem::setDataFromDlg(const PresetDialogTexts& texts) {
  author = texts.author.simplified();
  authorId = texts.authorId;
  // An empty id leaves an earlier webUrl as it was.
  if (!authorId.isEmpty()) webUrl = vlMemberPageBase() + authorId + QLatin1Char('/');
  description = texts.description;
  goodFor = texts.goodFor;
  alsoGoodFor = texts.alsoGoodFor;
}

void PresetItem::setParams(const piParam* p) { params = *p; }

void PresetItem::setParams(const QByteArray& blob) {
  // Cleared first so that a short blob leaves zeros and not old values; the min() also keeps a
  // longer blob from writing past the struct.
  params = piParam{};
  std::memcpy(&params, blob.constData(), std::min<size_t>(sizeof(piParam), static_cast<size_t>(blob.size())));
}

// Call it directly after the preset's start element and before writeParameters(): the stream
// writer takes attributes only until a child element or text follows.
void PresetItem::writeAttributesNew(QXmlStreamWriter& out) const {
  out.writeAttribute(QStringLiteral("NAME"), name);
  out.writeAttribute(QStringLiteral("AUTHOR"), author);
  out.writeAttribute(QStringLiteral("AuthorID"), authorId);
  out.writeAttribute(QStringLiteral("WEBURL"), webUrl);
  out.writeAttribute(QStringLiteral("DESCRIPTION"), description);
  out.writeAttribute(QStringLiteral("SEQNUM"), QString::number(seqNum));
  out.writeAttribute(QStringLiteral("Mod"), QStringLiteral("1"));
  out.writeAttribute(QStringLiteral("THUMBURL"), QString());
  out.writeAttribute(QStringLiteral("CreationDate"), creationDate);
  out.writeAttribute(QStringLiteral("GoodFor"), goodFor);
  out.writeAttribute(QStringLiteral("AlsoGoodFor"), alsoGoodFor);
  out.writeAttribute(QStringLiteral("MyRating"), QString::number(myRating));
  out.writeAttribute(QStringLiteral("SharedRating"), QString::number(sharedRating));
  out.writeAttribute(QStringLiteral("CATEGORY"), category);
}

void PresetItem::writeParameters(QXmlStreamWriter& out) const {
  out.writeStartElement(QStringLiteral("Parameters"));
  for (const ParamSpec& p : kParams) out.writeAttribute(QLatin1String(p.attribute), scaled(p, params.*p.field));
  out.writeEndElement();
}

// Writes no name: in this layout the element's own name carries it, and PresetReader takes it from
// there.
void PresetItem::writeAttributes(QXmlStreamWriter& out) const {
  out.writeAttribute(QStringLiteral("AUTHOR"), author);
  out.writeAttribute(QStringLiteral("DESCRIPTION"), description);
  out.writeAttribute(QStringLiteral("Mod"), modifiable ? QStringLiteral("1") : QStringLiteral("0"));
  out.writeAttribute(QStringLiteral("Disp"), QStringLiteral("1"));
  for (const ParamSpec& p : kParams) out.writeAttribute(QLatin1String(p.key), scaled(p, params.*p.field));
}

void PresetItem::readAttributesNew(QXmlStreamAttributes attributes) {
  name = attr(attributes, "NAME");
  author = attr(attributes, "AUTHOR");
  description = attr(attributes, "DESCRIPTION");
  modifiable = toInt(attributes.value(QLatin1String("Mod"))) != 0;
  authorId = attr(attributes, "AuthorID");
  webUrl = attr(attributes, "WEBURL");
  seqNum = toInt(attributes.value(QLatin1String("SEQNUM")));
  creationDate = attr(attributes, "CreationDate");
  goodFor = attr(attributes, "GoodFor");
  myRating = toInt(attributes.value(QLatin1String("MyRating")));
  sharedRating = toInt(attributes.value(QLatin1String("SharedRating")));
  category = attr(attributes, "CATEGORY");
}

// Separate from readAttributesNew(), which leaves params alone, because the current layout keeps
// the values on a child element.
void PresetItem::readParameters(QXmlStreamAttributes attributes) { readParams(params, attributes, false, true); }

void PresetItem::readAttributes(QXmlStreamAttributes attributes) {
  author = attr(attributes, "AUTHOR");
  description = attr(attributes, "DESCRIPTION");
  modifiable = toInt(attributes.value(QLatin1String("Mod"))) != 0;
  readParams(params, attributes, true, true);
}

// Differs from readAttributes() only in the scale: 7.5 is stored as 7.5 here, where version 2
// would hold 7500.
void PresetItem::readAttributesOld(QXmlStreamAttributes attributes) {
  author = attr(attributes, "AUTHOR");
  description = attr(attributes, "DESCRIPTION");
  modifiable = toInt(attributes.value(QLatin1String("Mod"))) != 0;
  readParams(params, attributes, true, false);
}
