// Every reader of the parameter table against its rows: the window's sliders and map, the
// preset files, the exchange presets, the plug-in's scripting, the host's checks and help,
// and the engine's arguments. A consumer that writes a fact of its own fails here.
#include <QLineEdit>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "app_test_env.h"
#include "command_output.h"
#include "engine_args.h"
#include "exchange_preset.h"
#include "host/host_descriptor.h"
#include "host/host_params.h"
#include "host/plugin_host.h"
#include "plugin_globals.h"
#include "preset_item.h"
#include "script_params.h"
#include "vl_slider.h"

namespace {

// Row i's field holds i + 1, a quarter more for the rows that are not whole numbers: every
// field tells which row it came from.
piParam numbered() {
  piParam p{};
  for (int i = 0; i < kParamCount; ++i) p.*kParams[i].field = i + 1 + (kParams[i].whole ? 0.0 : 0.25);
  return p;
}

QString rowName(const ParamSpec& p) { return QLatin1String(p.key); }

TEST(ParamTable, WindowSlidersAndMapFollowTheRows) {
  apptest::EngineScope engine;
  apptest::SourceImage img(10, 10, 1);
  std::unique_ptr<MyMainWindow> w(img.window());
  ASSERT_EQ(w->sliders().size(), kParamCount);
  for (const ParamSpec& p : kParams) {
    SCOPED_TRACE(p.key);
    VlSlider* slider = nullptr;
    for (VlSlider* s : w->sliders())
      if (s->key() == QLatin1String(p.key)) slider = s;
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), p.sliderMin);
    EXPECT_EQ(slider->maximum(), p.sliderMax);
    EXPECT_EQ(slider->defaultValue(), p.defaultValue);
    EXPECT_EQ(w->paramValues().value(rowName(p)), p.defaultValue);
    // A whole-number slider shows no decimals.
    const double v = p.sliderMin + 0.37 * (p.sliderMax - p.sliderMin);
    slider->updateSlider(v);
    EXPECT_EQ(slider->edit()->text(),
              p.whole ? QString::number(static_cast<long long>(v)) : QString::number(v, 'f', 2));
  }
  // The map's keys and the record's fields pair up as the rows say, both ways.
  piParam in = numbered();
  w->setParams(&in);
  for (const ParamSpec& p : kParams) {
    EXPECT_EQ(w->paramValues().value(rowName(p)), in.*p.field) << p.key;
    EXPECT_EQ(w->params().*p.field, in.*p.field) << p.key;
  }
}

// The attributes of the first element of xml named name.
QXmlStreamAttributes attributesOf(const QString& xml, const char* name) {
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && reader.name() == QLatin1String(name)) return reader.attributes();
  }
  return {};
}

QXmlStreamAttributes sameTextUnderEveryName(bool byKey, const char* text) {
  QXmlStreamAttributes a;
  for (const ParamSpec& p : kParams) a.append(QLatin1String(byKey ? p.key : p.attribute), QLatin1String(text));
  return a;
}

TEST(ParamTable, PresetFilesHoldEachRowUnderItsAttributeAndKey) {
  apptest::app();
  // Nine different values, each inside its row's range (a file holding one outside is refused).
  const piParam in{3, 25, 1.25, 2.5, 3.5, 4, 0.75, 1.5, 5.5};
  // Current layout ("Parameters" element, attribute names) and layout 2 (keys): written
  // times 1000 under the row's name, read back to the same record.
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "keys" : "attributes");
    PresetItem item;
    item.setParams(&in);
    QString xml;
    QXmlStreamWriter out(&xml);
    out.writeStartElement(QStringLiteral("Preset"));
    if (byKey)
      item.writeAttributes(out);
    else
      item.writeParameters(out);
    out.writeEndDocument();
    const QXmlStreamAttributes attributes = attributesOf(xml, byKey ? "Preset" : "Parameters");
    for (const ParamSpec& p : kParams)
      EXPECT_EQ(attributes.value(QLatin1String(byKey ? p.key : p.attribute)).toString(),
                QString::number(in.*p.field * 1000, 'g', 6))
          << p.key;
    EXPECT_EQ(presetParametersProblem(attributes, byKey, true), QString());
    PresetItem back;
    if (byKey)
      back.readAttributes(attributes);
    else
      back.readParameters(attributes);
    for (const ParamSpec& p : kParams) EXPECT_EQ(back.params.*p.field, in.*p.field) << p.key;
  }
  // The whole-number rows are read as integers: 2500 thousandths is 2 there, 2.5 elsewhere.
  PresetItem item;
  item.readParameters(sameTextUnderEveryName(false, "2500"));
  for (const ParamSpec& p : kParams) EXPECT_EQ(item.params.*p.field, p.whole ? 2.0 : 2.5) << p.key;
  // Layout 1 holds the values as they stand.
  item.readAttributesOld(sameTextUnderEveryName(true, "3"));
  for (const ParamSpec& p : kParams) EXPECT_EQ(item.params.*p.field, 3.0) << p.key;
}

TEST(ParamTable, ExchangePresetSetsEachRowByItsKey) {
  for (const ParamSpec& p : kParams) {
    ExchangeGroups groups;
    readExchangePreset(QStringLiteral("<VarnelSorbel3 Version=\"3\"><Parameters PARAM_GROUP=\"A\" %1=\"1250\"/>"
                                      "</VarnelSorbel3>")
                           .arg(QLatin1String(p.key)),
                       groups);
    piParam params = kDefaultParams;
    applyExchangeGroups(groups, params);
    for (const ParamSpec& q : kParams)
      EXPECT_EQ(params.*q.field, &q == &p ? 1.25 : q.defaultValue) << p.key << " sets " << q.key;
  }
}

// The plug-in's scripting inside a Start call of the stand-in host, with the given action.
std::function<void()> gBody;
void testEntry(int16_t, FilterRecord* record, intptr_t* data, int16_t* result) {
  gFilterRecord = record;
  gDataHandle = data;
  gResult = result;
  gBody();
  gFilterRecord = nullptr;
}

struct PluginCall {
  PluginHost host;
  HostDocument doc = HostDocument::blank(2, 2, 8);
  piParam params = kDefaultParams;
  int16_t run(const Descriptor& action, std::function<void()> body) {
    HostRunOptions options;
    options.playAction = true;
    options.action = action;
    host.useEntry(testEntry);
    host.prepareRecord(doc, options);
    gBody = [&] {
      gParams = &params;
      body();
      gParams = nullptr;
    };
    return host.call(filterSelectorStart);
  }
};

PIKey scriptKeyOf(const ParamSpec& p) {
  PIKey key = 0;
  EXPECT_TRUE(keyFromText(p.scriptKey, &key)) << p.scriptKey;
  return key;
}

TEST(ParamTable, ScriptKeysRoundTripThroughThePlugin) {
  // Read: every key sets its row's field and no other; a whole-number row is read as an
  // integer, so a double given for it loses its fraction.
  for (const ParamSpec& p : kParams) {
    SCOPED_TRACE(p.scriptKey);
    PluginCall call;
    int16_t err = -1;
    call.run({floatItem(scriptKeyOf(p), 2.75)}, [&] {
      bool showUI = true;
      err = ReadScriptParameters(&showUI);
    });
    EXPECT_EQ(err, 0);
    for (const ParamSpec& q : kParams)
      EXPECT_EQ(call.params.*q.field, &q == &p ? (p.whole ? 2.0 : 2.75) : q.defaultValue) << q.key;
  }
  // Write: one item a row in the table's order, a whole number as an integer (cut).
  PluginCall call;
  call.params = numbered();
  for (const ParamSpec& p : kParams)
    if (p.whole) call.params.*p.field += 0.75;
  Descriptor written;
  call.run({}, [&] {
    ASSERT_EQ(WriteScriptParameters(), 0);
    written = descriptorFromHandle(gFilterRecord->descriptorParameters->descriptor);
  });
  ASSERT_EQ(written.size(), size_t(kParamCount));
  const piParam in = numbered();
  for (int i = 0; i < kParamCount; ++i) {
    const ParamSpec& p = kParams[i];
    SCOPED_TRACE(p.scriptKey);
    EXPECT_EQ(keyText(written[size_t(i)].key), p.scriptKey);
    EXPECT_EQ(written[size_t(i)].type, p.whole ? piTypeInteger : piTypeFloat);
    EXPECT_EQ(p.whole ? double(written[size_t(i)].integer) : written[size_t(i)].real, in.*p.field);
  }
}

TEST(ParamTable, HostAcceptsEachRowsRangeAndRefusesOutside) {
  for (int i = 0; i < kParamCount; ++i) {
    const ParamSpec& p = kParams[i];
    SCOPED_TRACE(p.scriptKey);
    const PIKey key = scriptKeyOf(p);
    EXPECT_EQ(scriptParamIndex(key), i);
    std::string why;
    EXPECT_TRUE(checkScriptItem(floatItem(key, p.min), &why)) << why;
    EXPECT_TRUE(checkScriptItem(floatItem(key, p.max), &why)) << why;
    char range[64];
    std::snprintf(range, sizeof range, " is outside %g..%g", p.min, p.max);
    for (const double outside : {p.min - 0.01, p.max + 0.01}) {
      EXPECT_FALSE(checkScriptItem(floatItem(key, outside), &why)) << outside;
      EXPECT_EQ(why.rfind(std::string(p.scriptKey) + " (" + p.name + ") ", 0), 0u) << why;
      EXPECT_NE(why.find(range), std::string::npos) << why;
    }
  }
}

// The command line: --params refuses a value beyond a row's range before any work, and
// --help lists every row.
TEST(ParamTable, HostCommandLineTakesTheRows) {
  for (const ParamSpec& p : kParams) {
    SCOPED_TRACE(p.scriptKey);
    std::string list;
    for (const ParamSpec& q : kParams) {
      char v[32];
      std::snprintf(v, sizeof v, "%.17g", &q == &p ? p.max + 1 : q.defaultValue);
      list += (list.empty() ? "" : ",") + std::string(v);
    }
    const vltest::CommandOutput out =
        vltest::runCommand(std::string(VL_HOST_EXE) + " --params " + list + " /nonexistent.png /nonexistent.png 2>&1", 60);
    EXPECT_EQ(out.status, 2);
    EXPECT_NE(out.text.find(std::string("--params: ") + p.scriptKey + " (" + p.name + ")"), std::string::npos)
        << out.text;
  }
  const vltest::CommandOutput help = vltest::runCommand(std::string(VL_HOST_EXE) + " --help", 60);
  ASSERT_EQ(help.status, 0);
  for (const ParamSpec& p : kParams) {
    char range[32], line[160];
    std::snprintf(range, sizeof range, "%g..%g", p.min, p.max);
    std::snprintf(line, sizeof line, "  %s  %-15s %-9s default %g%s\n", p.scriptKey, p.name, range, p.defaultValue,
                  p.whole ? ", whole numbers" : "");
    EXPECT_NE(help.text.find(line), std::string::npos) << line;
  }
}

// The engine's arguments hold each field within its honoured range, and a field that is
// not a number at its default.
bool sameArgs(const piParam& a, const piParam& b) {
  const SorbelArgs x = sorbelArgsFromParams(a), y = sorbelArgsFromParams(b);
  return std::memcmp(&x, &y, sizeof x) == 0;
}

TEST(ParamTable, EngineArgumentsKeepEachRowInItsHonouredRange) {
  for (const ParamSpec& p : kParams) {
    SCOPED_TRACE(p.key);
    auto with = [&](double v) {
      piParam q = kDefaultParams;
      q.*p.field = v;
      return q;
    };
    EXPECT_TRUE(sameArgs(with(p.max + 50), with(p.max)));
    EXPECT_TRUE(sameArgs(with(p.min - 1), with(p.min)));
    // Both ends of the range reach the engine.
    EXPECT_FALSE(sameArgs(with(p.max - 0.5), with(p.max)));
    EXPECT_FALSE(sameArgs(with(p.min + 1), with(p.min)));
    EXPECT_TRUE(sameArgs(with(std::numeric_limits<double>::quiet_NaN()), with(p.defaultValue)));
  }
}

}  // namespace
