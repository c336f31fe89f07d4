/*
 * Reads exchange presets in two separate steps: XML text into named groups of attribute texts,
 * then those groups into numeric effect parameters. The reading helpers share one stream reader
 * and each continues from the token where the last one stopped, so the number of readNext calls in
 * each matters. Malformed XML ends the loops through atEnd, and groups read before the error stay
 * in the map.
 */
#include "exchange_preset.h"

#include <cmath>

#include <QXmlStreamReader>

namespace {

// PARAM_GROUP may stand anywhere among the attributes, since the map is filed only after the loop.
// Elements without it share one unnamed group, where the last replaces the others.
void readParameters(const QXmlStreamAttributes& attributes, ExchangeGroups& groups) {
  QMap<QString, QString> values;
  QString group;
  for (const QXmlStreamAttribute& a : attributes) {
    const QString name = a.name().toString();
    if (name == QLatin1String("PARAM_GROUP")) {
      group = a.value().toString();
    } else {
      values.insert(QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')), a.value().toString());
    }
  }
  groups.insert(group, values);
}

// From the current token to the next end element: each "Parameters" start element gives
// one group.
void readPresetElements(QXmlStreamReader& reader, ExchangeGroups& groups) {
  while (!reader.atEnd() && !reader.isEndElement()) {
    if (reader.isStartElement() && reader.name() == QLatin1String("Parameters")) {
      readParameters(reader.attributes(), groups);
      // For an element without content this step lands on its end element, and the readNext below
      // moves past it. Otherwise the loop would stop there instead of going on to the next
      // sibling.
      reader.readNext();
    }
    reader.readNext();
  }
}

// To the end of the document, every start element opens a run of readPresetElements.
int readPresetElement(QXmlStreamReader& reader, ExchangeGroups& groups) {
  int elements = 0;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      readPresetElements(reader, groups);
      ++elements;
    }
  }
  return elements;
}

// The single digit at index, or 0 when the text is too short or has another character there: "2.1"
// gives 2 at index 0.
int versionDigit(const QString& version, int index) {
  return index < version.size() && version.at(index).isDigit() ? version.at(index).digitValue() : 0;
}

}  // namespace

void readExchangePreset(const QString& xml, ExchangeGroups& groups) {
  QXmlStreamReader reader(xml);
  reader.readNext();
  while (!reader.atEnd()) {
    if (reader.isStartElement() && reader.name().startsWith(QLatin1String("VarnelSorbel"))) {
      const QString version = reader.attributes().value(QLatin1String("Version")).toString();
      const int major = versionDigit(version, 0);
      if (major <= 0) return;
      readPresetElement(reader, groups);
      return;
    }
    reader.readNext();
  }
}

void applyExchangeGroups(const ExchangeGroups& groups, piParam& params) {
  // Groups come in key order, so when two set the same parameter the later name wins. A text of
  // "2500" stores 2.5. Ranges are not checked here; sorbelArgsFromParams limits the values later.
  for (auto group = groups.cbegin(); group != groups.cend(); ++group)
    for (auto attr = group->cbegin(); attr != group->cend(); ++attr)
      for (const ParamSpec& p : kParams)
        if (attr.key() == QLatin1String(p.key)) {
          // "nan", "inf" and numbers beyond a double are not numbers here either.
          const double v = attr.value().toDouble() / 1000.0;
          params.*p.field = std::isfinite(v) ? v : 0.0;
        }
}
