// Searches, ratings and removal on the local effects database.
#include <QSet>

#include "effectsdb/vldb_colour.h"
#include "vldb_fixture.h"

namespace {

using vldbtest::Effects;
using vldbtest::LocalDb;

// Apart from "show all", which is accepted in any case, a collection name must match exactly:
// "kid's portraits" finds nothing. The apostrophe in the stored name shows that the text reaches
// the query without ending a quoted string early. Rows 1 and 2 are named b and a, so an order by
// name gives {2, 1}.
TEST_F(LocalDb, CollectionsShowAllAndQuotes) {
  add(1, QStringLiteral("b"), QStringLiteral("Kid's Portraits"));
  add(2, QStringLiteral("a"), QStringLiteral("Kid's Portraits"));
  add(3, QStringLiteral("c"), QStringLiteral("Landscapes"));
  const struct {
    const char* text;
    QVector<int> ids;
  } cases[] = {{"Kid's Portraits", {2, 1}}, {"Landscapes", {3}}, {"SHOW all", {1, 2, 3}},
               {"show ALL", {1, 2, 3}},     {"Nowhere", {}},     {"kid's portraits", {}}};
  for (const auto& c : cases) {
    Effects found(module->getCachedEffects(VLDBGetByCollection, QString::fromUtf8(c.text)));
    QVector<int> ids = found.ids();
    // Only the "show all" results are sorted here, which leaves their order open; the other cases
    // compare the order exactly as the module returned it.
    if (QByteArray(c.text).toLower() == "show all") std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.text;
  }
  Effects one(module->getCachedEffects(VLDBGetByCollection, QStringLiteral("Landscapes")));
  // The assertion has to stop the test on a wrong size, because the lines below index the first
  // element.
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0]->name, QStringLiteral("c"));
  EXPECT_EQ(one[0]->genre, QStringLiteral("Landscapes"));
  EXPECT_EQ(one[0]->forAppName, QStringLiteral("VarnelSorbel"));
}

TEST_F(LocalDb, HueSearchesKeepTheirRangesWithoutWrapping) {
  // Hues -1 (grey) and -6..30, plus 0..4, 50, 51, 53, 54 and 355..359.
  int id = 1;
  // The leading -1 makes that hue occur twice, once here and once in the loop from -6, so a window
  // that covers it must return both rows.
  QVector<int> hues = {-1};
  for (int h = -6; h <= 30; ++h) hues << h;
  hues << 50 << 51 << 53 << 54;
  for (int h = 355; h <= 359; ++h) hues << h;
  for (int h : hues) {
    add(id, QStringLiteral("h"));
    setColumn(id, "hueColor1", h);
    // The second hue is always the first plus 100, so a search for "20 120" puts both of its
    // windows over the same rows, while "20 20" cannot match.
    setColumn(id, "hueColor2", h + 100);
    ++id;
  }
  // Reads the first hue of each result back by its effectID and keeps the order of the results, so
  // the comparisons below check the sorting as well as the selection.
  const auto huesOf = [&](const Effects& e) {
    QVector<int> out;
    for (int i = 0; i < e.size(); ++i)
      out << value(QStringLiteral("SELECT hueColor1 FROM effects_cache_t WHERE effectID = ?"), {e[i]->effectID}).toInt();
    return out;
  };
  Effects five(module->getCachedEffects(VLDBGetByHue, QStringLiteral("5")));
  // Hue 5 reaches from -5 to 15, which leaves out -6. That is 21 different hues plus the second
  // -1, and the limit of 20 cuts off 14 and 15.
  QVector<int> expected = {-5, -4, -3, -2, -1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  EXPECT_EQ(huesOf(five), expected);  // lowest first, at most 20 of the 22 within reach

  // Both ends of the window are inclusive: 40 reaches 30 and 50 but not 51.
  Effects forty(module->getCachedEffects(VLDBGetByHue, QStringLiteral("40")));
  EXPECT_EQ(huesOf(forty), (QVector<int>{30, 50}));

  // The window 345..365 is not carried over the end of the circle: hues 0 to 5 would be within 10
  // degrees of 355, yet they stay out.
  Effects top(module->getCachedEffects(VLDBGetByHue, QStringLiteral("355")));
  EXPECT_EQ(huesOf(top), (QVector<int>{355, 356, 357, 358, 359}));
  Effects notANumber(module->getCachedEffects(VLDBGetByHue, QStringLiteral("red")));
  EXPECT_EQ(huesOf(notANumber).front(), -6);  // read as 0: -10..10

  Effects two(module->getCachedEffects(VLDBGetByTwoHues, QStringLiteral("20 120")));
  QVector<int> within;
  // The window 7..33 holds 24 stored hues, 7 to 30. The limit of 20 then leaves 7 to 26, which is
  // what mid(0, 20) takes.
  for (int h = 7; h <= 30; ++h) within << h;  // 20 +- 13 on the first, 120 +- 13 on the second
  EXPECT_EQ(huesOf(two), within.mid(0, 20));
  // 40 +- 13 and 140 +- 13: up to 53 and 153 inclusive.
  Effects twoForty(module->getCachedEffects(VLDBGetByTwoHues, QStringLiteral("40 140")));
  // The window starts at 27, stored hues stop at 30 and resume at 50. The row with 54 and 154 lies
  // one past both upper ends and shows that the limit is exact.
  EXPECT_EQ(huesOf(twoForty), (QVector<int>{27, 28, 29, 30, 50, 51, 53}));
  // The second hue would have to lie in 7..33, but the smallest one stored is 94, from the row
  // with -6. Matching the first colour alone is not enough.
  Effects apart(module->getCachedEffects(VLDBGetByTwoHues, QStringLiteral("20 20")));
  EXPECT_EQ(apart.size(), 0);
}

// A keyword is found anywhere in the name, collection, description or keywords, whatever its case.
// The percent sign and underscore in the search text act as wildcards, so "a_b" finds both A_B and
// AxB.
TEST_F(LocalDb, KeywordsByContainmentWithWildcards) {
  add(1, QStringLiteral("Warm Sunset"));
  // This row has "sunset" only in its collection, and it is the one row added with a collection of
  // its own, which is why "Portraits" finds all the others.
  add(2, QStringLiteral("cold"), QStringLiteral("Sunsets"));
  add(3, QStringLiteral("50% grey"));
  add(4, QStringLiteral("A_B"));
  add(5, QStringLiteral("AxB"));
  add(6, QStringLiteral("O'Hara"));
  // These two columns are set apart from the names, so "FLAT" can reach row 3 only through its
  // description and "MOOD" row 5 only through its keywords.
  setColumn(3, "description", QStringLiteral("flat"));
  setColumn(5, "keywords", QStringLiteral("moody"));
  const struct {
    const char* text;
    QVector<int> ids;
  } cases[] = {{"sunset", {1, 2}}, {"SUNSET", {1, 2}}, {"%", {1, 2, 3, 4, 5, 6}}, {"0%g", {3}},
               {"a_b", {4, 5}},    {"MOOD", {5}},      {"FLAT", {3}},             {"o'h", {6}},
               {"Portraits", {1, 3, 4, 5, 6}}};
  for (const auto& c : cases) {
    Effects found(module->getCachedEffects(VLDBGetByKeywords, QString::fromUtf8(c.text)));
    QVector<int> ids = found.ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids) << c.text;
  }
  // Thirty more rows go past the limit of 16. A null search text matches like an empty one, so it
  // is cut to 16 as well instead of returning nothing.
  for (int id = 10; id < 40; ++id) add(id, QStringLiteral("many"));
  EXPECT_EQ(Effects(module->getCachedEffects(VLDBGetByKeywords, QStringLiteral("man"))).size(), 16);
  EXPECT_EQ(Effects(module->getCachedEffects(VLDBGetByKeywords, QString())).size(), 16);
}

TEST_F(LocalDb, RandomSampleAndUnservedStrategies) {
  for (int id = 1; id <= 30; ++id) add(id, QStringLiteral("r"));
  Effects sample(module->getCachedEffects(VLDBGetRandom, QString()));
  EXPECT_EQ(sample.size(), 12);
  const QVector<int> ids = sample.ids();
  // The set drops repeated ids, so a size of 12 proves that no row was drawn twice.
  EXPECT_EQ(QSet<int>(ids.begin(), ids.end()).size(), 12);
  // These strategy numbers must give an empty result even for "show all", a text that returns
  // every row in a collection search.
  for (int strategy : {0, 1, 2, 7, 9, 10, 11})
    EXPECT_EQ(Effects(module->getCachedEffects(VLDBCurrentGetStrategy(strategy), QStringLiteral("show all"))).size(), 0)
        << strategy;
}

TEST_F(LocalDb, EffectsForIdsInTheirOrder) {
  for (int id = 1; id <= 6; ++id) add(id, QStringLiteral("p%1").arg(id));
  QString error;
  // The result follows the order of the request, not of the table: the repeated 5 comes back twice
  // and the unknown 99 is left out without an error.
  Effects found(module->getEffectsForPUIDs(error, {5, 3, 5, 99}));
  EXPECT_EQ(found.ids(), (QVector<int>{5, 3, 5}));
  EXPECT_EQ(found[1]->name, QStringLiteral("p3"));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(Effects(module->getEffectsForPUIDs(error, {})).size(), 0);
}

TEST_F(LocalDb, DominantColourRanksByLumaAndChroma) {
  const struct {
    QColor colour;
    int y, u, v;
  } figures[] = {{Qt::white, 252, 0, 1}, {QColor(255, 0, 0), 76, -37, 156}, {QColor(0, 0, 255), 28, 111, -25}};
  for (const auto& f : figures) {
    const vldb::Yuv c = vldb::searchYuv(f.colour);
    EXPECT_EQ(c.y, f.y);
    EXPECT_EQ(c.u, f.u);
    EXPECT_EQ(c.v, f.v);
  }
  // Rankings by distances worked out by hand.
  add(1, QStringLiteral("white"), QStringLiteral("g"), QColor(255, 255, 255));
  add(2, QStringLiteral("red"), QStringLiteral("g"), QColor(255, 0, 0));
  add(3, QStringLiteral("dark red"), QStringLiteral("g"), QColor(180, 0, 0));
  add(4, QStringLiteral("grey"), QStringLiteral("g"), QColor(200, 200, 200));
  add(5, QStringLiteral("blue"), QStringLiteral("g"), QColor(0, 0, 255));
  QString error;
  // Dark red comes before red although its luma is further from that of white, because its chroma
  // is nearer. A ranking by luma alone would fail here.
  EXPECT_EQ(Effects(module->getEffectsByDominantColor(error, Qt::white)).ids(), (QVector<int>{1, 4, 3, 5, 2}));
  EXPECT_EQ(Effects(module->getEffectsByDominantColor(error, QColor(255, 0, 0))).ids(), (QVector<int>{2, 3, 4, 1, 5}));
  // Twenty more greys make 25 rows, so the ranked list has to be cut at 16.
  for (int id = 10; id < 30; ++id) add(id, QStringLiteral("grey"), QStringLiteral("g"), QColor(128, 128, 128));
  EXPECT_EQ(Effects(module->getEffectsByDominantColor(error, Qt::white)).size(), 16);
  EXPECT_TRUE(error.isEmpty());
}

TEST_F(LocalDb, WeightedColoursUseTheTwoHeaviest) {
  add(1, QStringLiteral("red/blue"), QStringLiteral("g"), QColor(255, 0, 0), QColor(0, 0, 255));
  add(2, QStringLiteral("blue/red"), QStringLiteral("g"), QColor(0, 0, 255), QColor(255, 0, 0));
  add(3, QStringLiteral("green/green"), QStringLiteral("g"), QColor(0, 255, 0), QColor(0, 255, 0));
  QMap<float, QColor> weights;
  // The weights are the keys of the map, so they come out in ascending order whatever the order of
  // insertion, with the heaviest last. Two colours of equal weight could not both be held.
  weights.insert(0.2f, QColor(0, 0, 255));
  weights.insert(0.7f, QColor(255, 0, 0));
  weights.insert(0.1f, QColor(0, 255, 0));
  QString error;
  Effects ranked(module->getEffectsByWeightedColors(error, weights));
  // Red at 0.7 is compared with the first stored colour and blue at 0.2 with the second, so row 1
  // beats row 2, which holds the same colours swapped. Green at 0.1 plays no part.
  EXPECT_EQ(ranked.ids().front(), 1);
  // The search ranks rows and does not filter them, so even the green row is returned.
  EXPECT_EQ(ranked.size(), 3);
  EXPECT_TRUE(error.isEmpty());
  // One entry: the second colour counts as black.
  QMap<float, QColor> one;
  one.insert(1.0f, QColor(0, 255, 0));
  EXPECT_EQ(Effects(module->getEffectsByWeightedColors(error, one)).ids().front(), 3);
}

TEST_F(LocalDb, WeightedColoursWeighTheLumaOfEachColour) {
  // Four rows whose order changes if the 0.3 luma factor goes, if a weight multiplies a
  // whole colour term, or if the colours or weights trade places.
  add(1, QStringLiteral("a"), QStringLiteral("g"), QColor(231, 222, 199), QColor(241, 238, 89));
  add(2, QStringLiteral("b"), QStringLiteral("g"), QColor(161, 233, 126), QColor(54, 178, 160));
  add(3, QStringLiteral("c"), QStringLiteral("g"), QColor(188, 128, 21), QColor(243, 250, 90));
  add(4, QStringLiteral("d"), QStringLiteral("g"), QColor(96, 231, 150), QColor(173, 73, 209));
  QMap<float, QColor> weights;
  weights.insert(0.2f, QColor(0, 0, 255));
  weights.insert(0.7f, QColor(255, 0, 0));
  QString error;
  EXPECT_EQ(Effects(module->getEffectsByWeightedColors(error, weights)).ids(), (QVector<int>{3, 2, 1, 4}));
}

TEST_F(LocalDb, TwoDominantColoursWithinTwentyAChannel) {
  add(1, QStringLiteral("in"), QStringLiteral("g"), QColor(100, 120, 140), QColor(10, 20, 30));
  // Each channel of both colours is exactly 20 away, some above and some below, for instance 120
  // against 100 and 0 against 20. Rows 3 and 4 are 21 away in one channel, 121 against 100 and 41
  // against 20, and drop out.
  add(2, QStringLiteral("edge"), QStringLiteral("g"), QColor(120, 100, 160), QColor(30, 0, 50));
  add(3, QStringLiteral("out"), QStringLiteral("g"), QColor(121, 120, 140), QColor(10, 20, 30));
  add(4, QStringLiteral("second out"), QStringLiteral("g"), QColor(100, 120, 140), QColor(10, 41, 30));
  QString error;
  Effects found(module->getEffectsBy2DominantColors(error, QColor(100, 120, 140), QColor(10, 20, 30)));
  EXPECT_EQ(found.ids(), (QVector<int>{1, 2}));
  for (int id = 10; id < 40; ++id)
    add(id, QStringLiteral("many"), QStringLiteral("g"), QColor(100, 120, 140), QColor(10, 20, 30));
  // Rows 1 and 2 and the thirty new ones make 32 matches, of which 25 are returned.
  EXPECT_EQ(Effects(module->getEffectsBy2DominantColors(error, QColor(100, 120, 140), QColor(10, 20, 30))).size(), 25);
}

TEST_F(LocalDb, RatingsFavouritesAndCatalogue) {
  add(1, QStringLiteral("one"));
  add(2, QStringLiteral("two"));
  add(3, QStringLiteral("three"));
  module->updatePresetRating(2, 5);
  module->updatePresetRating(3, 4);
  QString error;
  // A rating of 5 makes a favourite and a rating of 4 does not, so row 3 is missing.
  EXPECT_EQ(Effects(module->getMyFavorites(error)).ids(), QVector<int>{2});
  EXPECT_EQ(module->numOfMyFavEffects(), 1);
  module->updatePresetRating(2, 1);
  EXPECT_EQ(Effects(module->getMyFavorites(error)).size(), 0);
  module->updatePresetRating(77, 5);  // unknown: nothing changes
  EXPECT_EQ(module->numOfMyFavEffects(), 0);

  // This call raises the average rating of row 1 and also makes it a favourite, which the chunk
  // query below relies on.
  module->addEffectRating(error, 1, 5);
  Effects best(module->getAllCachedEffects(VLDBSortByRating, 10));
  EXPECT_EQ(best.ids(), (QVector<int>{1, 3, 2}));
  EXPECT_EQ(best[0]->avgrating, 5.0f);
  EXPECT_EQ(Effects(module->getAllCachedEffects(VLDBSortByRating, 2)).size(), 2);
  // The order is alphabetical: one, three, two. All three rows come back despite the count of 1,
  // whereas the count of 2 does cut the order by rating.
  EXPECT_EQ(Effects(module->getAllCachedEffects(VLDBSortByName, 1)).ids(), (QVector<int>{1, 3, 2}));
  Effects favourites(module->getMyFavoriteEffectsInChunks(error, 0, 1));
  EXPECT_EQ(favourites.ids(), QVector<int>{1});
  EXPECT_EQ(module->numOfAllCachedEffects(), 3);
  EXPECT_EQ(Effects(module->getCachedEffectsForProduct(VLDBProductNone)).ids(), (QVector<int>{1, 3, 2}));
  EXPECT_TRUE(error.isEmpty());
}

TEST_F(LocalDb, CollectionListsAndRemoval) {
  add(1, QStringLiteral("a"), QStringLiteral("Mine"));
  // The trailing blank makes this a different stored collection from "Mine". The lists trim names
  // after telling them apart, hence "Mine" twice, while removal compares the stored text and so
  // leaves row 2 in place.
  add(2, QStringLiteral("b"), QStringLiteral("Mine "));
  add(3, QStringLiteral("c"), QStringLiteral("Mine"));
  add(4, QStringLiteral("d"), QStringLiteral("Other"));
  setColumn(4, "forAppName", QStringLiteral("Elsewhere "));
  EXPECT_EQ(module->getAllCollectionsForWorkflow(QStringLiteral("VarnelSorbel")),
            (QStringList{QStringLiteral("Mine"), QStringLiteral("Mine")}));
  EXPECT_EQ(module->getAllWorkflows(), (QStringList{QStringLiteral("VarnelSorbel"), QStringLiteral("Elsewhere")}));

  module->removeRecordFromLocalDB(3);
  // Removing an unknown id changes nothing, so four rows minus row 3 leave three.
  module->removeRecordFromLocalDB(300);
  EXPECT_EQ(module->numOfAllCachedEffects(), 3);
  module->removeAllRecordsFor(QStringLiteral("Mine"));
  QString error;
  EXPECT_EQ(Effects(module->getEffectsForPUIDs(error, {1, 2, 4})).ids(), (QVector<int>{2, 4}));
}

TEST_F(LocalDb, AMissingFileGivesEmptyResultsAndTheErrorItsText) {
  add(1, QStringLiteral("a"));
  module->deleteLocalDB();
  QString error;
  EXPECT_EQ(Effects(module->getCachedEffects(VLDBGetByCollection, QStringLiteral("show all"))).size(), 0);
  EXPECT_EQ(module->getAllCollectionsForWorkflow(QStringLiteral("VarnelSorbel")).size(), 0);
  EXPECT_EQ(module->numOfAllCachedEffects(), 0);
  // A broken table: the searches with an error argument pass the driver's text on.
  module = std::make_unique<VLDBModule>(QStringLiteral("VarnelSorbel"), dataPath);
  // The replacement keeps the table's name but only its id column, so queries fail on a missing
  // column, not on a missing table.
  sql(QStringLiteral("DROP TABLE effects_cache_t"));
  sql(QStringLiteral("CREATE TABLE effects_cache_t (effectID INTEGER PRIMARY KEY)"));
  EXPECT_EQ(Effects(module->getMyFavorites(error)).size(), 0);
  EXPECT_TRUE(error.contains(QStringLiteral("no such column"))) << error.toStdString();
  // Without clearing, the text left by the favourites query would satisfy the last check even if
  // the colour search reported nothing.
  error.clear();
  EXPECT_EQ(Effects(module->getEffectsByDominantColor(error, Qt::red)).size(), 0);
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
