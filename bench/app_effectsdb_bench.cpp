// Local effects database over 10 000 presets (recorded as the presets panel records them:
// no pictures, nine parameters, two dominant colours): each search from a fresh module
// call, so the connection set-up is included.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QColor>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <thread>

#include "busy_threads.h"
#include "effectsdb/vldb_module.h"

namespace {

// Dealing 10000 presets round 40 collections puts 250 in each, the count BM_Collection expects;
// change these together with the expected counts.
constexpr int kEffects = 10000;
constexpr int kCollections = 40;

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<VLDBModule> module;
};

// Built once, on the first call, and shared by the benchmarks, so one that adds rows must take
// them out again.
Fixture& fixture() {
  static Fixture* f = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QTemporaryDir home;  // the module writes a setting: keep it out of the user's
    ::setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit().constData(), 1);
    // QGuiApplication keeps references to argc and argv, so they are static and outlive this
    // function.
    static int argc = 1;
    static char name[] = "app_effectsdb_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    auto* fx = new Fixture;
    // The module comes first: its dbPath is needed below, and the filling code does not create the
    // table.
    fx->module = std::make_unique<VLDBModule>(QStringLiteral("VarnelSorbel"), fx->dir.path() + QStringLiteral("/"));
    // The rows go in through one transaction of a connection of our own; the module's
    // insert makes the same values one row at a time.
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
      db.setDatabaseName(fx->module->dbPath);
      db.open();
      db.transaction();
      QSqlQuery q(db);
      q.prepare(QStringLiteral(
          "INSERT INTO effects_cache_t (effectID, name, description, keywords, category, genre, forAppName, params, "
          "fileName, avgrating, hueColor1, satColor1, lumColor1, hueColor2, satColor2, lumColor2, dominantColorR1, "
          "dominantColorG1, dominantColorB1, dominantColorR2, dominantColorG2, dominantColorB2, xml, colorPalette, "
          "colorWeights, colorModel, locale) VALUES (?, ?, '', '', '', ?, 'VarnelSorbel', ?, ?, ?, ?, ?, ?, ?, ?, ?, "
          "?, ?, ?, ?, ?, ?, '', '', '', '', '')"));
      // The fixed seed repeats the same colours on each run; the counts expected of the hue and
      // dominant colour searches depend on them.
      QRandomGenerator rng(7);
      const QByteArray params(72, '\1');
      for (int i = 0; i < kEffects; ++i) {
        const QColor c1(rng.bounded(256), rng.bounded(256), rng.bounded(256));
        const QColor c2(rng.bounded(256), rng.bounded(256), rng.bounded(256));
        const QString collection = QStringLiteral("Collection %1").arg(i % kCollections);
        // The ids are distinct and fit an int: the last is 100000 + 9999 * 7919 = 79282081.
        // BM_Ids50 repeats this formula.
        q.addBindValue(100000 + i * 7919);
        q.addBindValue(QStringLiteral("Preset %1 soft portrait").arg(i));
        q.addBindValue(collection);
        q.addBindValue(params);
        q.addBindValue(QStringLiteral("/presets/%1/Preset %2.vpp").arg(collection).arg(i));
        q.addBindValue(rng.bounded(6));
        // Values are bound by position, so they must follow the column list: hue, saturation and
        // lightness of both colours, then red, green and blue of both. A grey has no hue and gets
        // -1.
        for (const QColor& c : {c1, c2}) {
          q.addBindValue(c.hslHue());
          q.addBindValue(c.hsvSaturation());
          q.addBindValue(c.lightness());
        }
        for (const QColor& c : {c1, c2}) {
          q.addBindValue(c.red());
          q.addBindValue(c.green());
          q.addBindValue(c.blue());
        }
        q.exec();
      }
      db.commit();
      q.finish();
      db.close();
    }
    // The query and the database object have gone out of scope by now; Qt warns that the
    // connection is still in use if it is removed while they exist.
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return fx;
  }();
  return *f;
}

// Argument 1: with half the machine's hardware threads kept busy.
std::unique_ptr<BusyThreads> loadFor(const benchmark::State& state) {
  // hardware_concurrency may return 0, and 0 or 1 halves to 0, so max keeps one thread: 8 gives 4,
  // 1 gives 1. The load lasts as long as the caller holds the result.
  const int threads = int(std::max(1u, std::thread::hardware_concurrency() / 2));
  return std::make_unique<BusyThreads>(state.range(0) ? threads : 0);
}

// Deletes the effects even when the count is wrong. It runs inside the timed loops, so freeing the
// list is part of the measured time.
void expectRows(benchmark::State& state, const QVector<VLDBModuleEffect*>& list, int rows) {
  if (list.size() != rows) state.SkipWithError("unexpected row count");
  qDeleteAll(list);
}

void BM_Collection(benchmark::State& state) {
  VLDBModule& m = *fixture().module;
  const auto load = loadFor(state);
  for (auto _ : state) expectRows(state, m.getCachedEffects(VLDBGetByCollection, QStringLiteral("Collection 17")), 250);
}
BENCHMARK(BM_Collection)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Keywords(benchmark::State& state) {
  VLDBModule& m = *fixture().module;
  const auto load = loadFor(state);
  // A word that few rows hold: the search reads most of the table.
  for (auto _ : state) expectRows(state, m.getCachedEffects(VLDBGetByKeywords, QStringLiteral("Preset 99")), 16);
}
BENCHMARK(BM_Keywords)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// No seeded text contains this word, so no match can end the search early.
void BM_KeywordsNone(benchmark::State& state) {
  VLDBModule& m = *fixture().module;
  const auto load = loadFor(state);
  for (auto _ : state) expectRows(state, m.getCachedEffects(VLDBGetByKeywords, QStringLiteral("landscape")), 0);
}
BENCHMARK(BM_KeywordsNone)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Hue(benchmark::State& state) {
  VLDBModule& m = *fixture().module;
  const auto load = loadFor(state);
  for (auto _ : state) expectRows(state, m.getCachedEffects(VLDBGetByHue, QStringLiteral("200")), 20);
}
BENCHMARK(BM_Hue)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DominantColour(benchmark::State& state) {
  VLDBModule& m = *fixture().module;
  const auto load = loadFor(state);
  QString error;
  for (auto _ : state) expectRows(state, m.getEffectsByDominantColor(error, QColor(200, 120, 60)), 16);
}
BENCHMARK(BM_DominantColour)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Ids50(benchmark::State& state) {
  VLDBModule& m = *fixture().module;
  const auto load = loadFor(state);
  QVector<int> ids;
  // Steps of 197 scatter the ids over the table without repeating one: i = 2 takes preset 394, id
  // 3220086. They were all seeded, hence 50 rows.
  for (int i = 0; i < 50; ++i) ids << 100000 + (i * 197 % kEffects) * 7919;
  QString error;
  for (auto _ : state) expectRows(state, m.getEffectsForPUIDs(error, ids), 50);
}
BENCHMARK(BM_Ids50)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RecordOne(benchmark::State& state) {
  VLDBModule& m = *fixture().module;
  const auto load = loadFor(state);
  // Numbering restarts at 1 on each run of the function, well below the seeded ids, which begin at
  // 100000.
  int id = 1;
  VLDBModuleEffect e;
  e.params = QByteArray(72, '\1');
  e.genre = QStringLiteral("Bench");
  QString error;
  for (auto _ : state) {
    e.effectID = id++;
    // The string is reused, so a message left from an earlier pass would count as a failure of
    // this one.
    error.clear();
    m.recordPresetInLocalDB(&e, error);
    if (!error.isEmpty()) state.SkipWithError("not stored");
  }
  // The added rows have a genre that no seeded row has, and they are removed outside the timed
  // loop.
  m.removeAllRecordsFor(QStringLiteral("Bench"));
}
BENCHMARK(BM_RecordOne)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
