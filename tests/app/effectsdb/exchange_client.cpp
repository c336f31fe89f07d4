// The effects-exchange client against a real MariaDB server on loopback: queries,
// contributions, the login and TLS. One program and one server for all of them (see
// tests/app/CMakeLists.txt).
#include <QFile>
#include <QSettings>
#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "effectsdb/exchange_settings.h"
#include "exchange_fixture.h"

namespace {

using exchangetest::chosen;
using exchangetest::Effects;
using exchangetest::Exchange;
using exchangetest::Server;

// --- queries ---

TEST_F(Exchange, UnreachableServerGivesBuiltInListsAndNothingElse) {
  ::setenv("VL_EXCHANGE_PORT", std::to_string(exchangetest::freePort()).c_str(), 1);
  // The port was free a moment ago, so nothing is expected to answer there and the connection
  // attempt fails.
  QString message;
  const QStringList genres = module->getGenres(message);
  EXPECT_EQ(genres, VLDBModule::builtInGenres());
  // This must be an ASSERT, because front() and back() on an empty list are undefined.
  ASSERT_EQ(genres.size(), 16);
  EXPECT_EQ(genres.front(), QStringLiteral("Landscape"));
  EXPECT_EQ(genres.back(), QStringLiteral("Photo Journalism"));
  EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1"))) << message.toStdString();
  EXPECT_EQ(module->getCategories(message).front(), QStringLiteral("Black & White"));
  EXPECT_EQ(module->numOfEffects(), 0);
  // Unlike the genre list, which reports the failed connection in its message, a listing returns
  // no records and leaves the caller's text as it was.
  message = QStringLiteral("untouched");
  EXPECT_EQ(Effects(module->getAllEffectsInChunks(message, 0, 10, VLDBSortByRating)).size(), 0);
  EXPECT_EQ(message, QStringLiteral("untouched"));
  EXPECT_EQ(module->openExchangeDB(message), VLDBModule::ExchangeNotOpened);

  // No server set at all: refused before any attempt, with the reason.
  ::setenv("VL_EXCHANGE_HOST", "", 1);
  // The host can come from the stored settings as well as from the environment, so both are dealt
  // with before the next attempt.
  QSettings().remove(QStringLiteral("EXCHANGE_HOST"));
  EXPECT_EQ(module->openExchangeDB(message), VLDBModule::ExchangeNotOpened);
  EXPECT_TRUE(message.contains(QStringLiteral("EXCHANGE_HOST")));
}

// Empty tables on a reachable server also give the built-in lists, without an error text. As soon
// as a table has rows they replace the built-in entries altogether and come back sorted: Night and
// Macro are inserted in that order and returned as Macro, Night.
TEST_F(Exchange, GenresAndCategoriesFromTheServer) {
  QString message;
  EXPECT_EQ(module->getGenres(message), VLDBModule::builtInGenres());
  EXPECT_EQ(module->getCategories(message), VLDBModule::builtInCategories());
  ASSERT_TRUE(server().admin("INSERT INTO genres_t VALUES ('Night'), ('Macro');"
                             "INSERT INTO categories_t VALUES ('Toned'), ('HDR'), ('B');"));
  EXPECT_EQ(module->getGenres(message), (QStringList{QStringLiteral("Macro"), QStringLiteral("Night")}));
  EXPECT_EQ(module->getCategories(message),
            (QStringList{QStringLiteral("B"), QStringLiteral("HDR"), QStringLiteral("Toned")}));
  EXPECT_TRUE(message.isEmpty());
}

// Five effects with different ratings, use counts and dates make each sort order distinguishable.
// A listing returns one record for each picture row, not for each effect: "twice" appears two
// times and "bare" not at all, while the counting methods count effects and so include "bare"
// once.
TEST_F(Exchange, ListingsPagesSortsAndPictures) {
  addEffect(QStringLiteral("mid"), 3, 1, QStringLiteral("soft"), 51, QStringLiteral("Portrait"), 9,
            QStringLiteral("2021-01-01 00:00:00"));
  addEffect(QStringLiteral("best"), 5, 1, QStringLiteral("100% soft"), 52, QStringLiteral("Night"), 1,
            QStringLiteral("2019-01-01 00:00:00"));
  addEffect(QStringLiteral("low"), 1, 1, QStringLiteral("O'Hara"), 51, QStringLiteral("Portrait"), 5,
            QStringLiteral("2022-01-01 00:00:00"));
  addEffect(QStringLiteral("bare"), 4, 0);  // no picture row: never listed
  addEffect(QStringLiteral("twice"), 2, 2, QStringLiteral("ab"));
  QString message;
  // Sorting by name and the raw value 5 are both expected to give the rating order, 5, 3, 2, 2, 1,
  // and not an alphabetical one.
  const struct {
    int sort;
    QStringList names;
  } sorts[] = {{VLDBSortByName, {"best", "mid", "twice", "twice", "low"}},
               {5, {"best", "mid", "twice", "twice", "low"}},
               {VLDBSortByRating, {"best", "mid", "twice", "twice", "low"}},
               {VLDBSortByUsage, {"mid", "low", "best", "twice", "twice"}},
               {VLDBSortByNewest, {"low", "mid", "twice", "twice", "best"}}};
  for (const auto& s : sorts)
    EXPECT_EQ(Effects(module->getAllEffectsInChunks(message, 0, 10, VLDBModuleSortPref(s.sort))).names(), s.names)
        << s.sort;
  // Pages are rows of effects_t: offset 1, count 2 of the rating order is mid and bare
  // (bare has no pictures and yields nothing).
  EXPECT_EQ(Effects(module->getAllEffectsInChunks(message, 1, 2, VLDBSortByRating)).names(), QStringList{"mid"});
  // The rows in rating order are best, mid, bare, twice, low. Offset 3 and count 2 select twice
  // and low, which make three records because twice has two picture rows. A page can therefore
  // hold more or fewer records than its count.
  EXPECT_EQ(Effects(module->getAllEffectsInChunks(message, 3, 2, VLDBSortByRating)).names(),
            (QStringList{"twice", "twice", "low"}));

  Effects best(module->getEffectsByGenreInChunks(message, QStringLiteral("Night"), 0, 5));
  ASSERT_EQ(best.size(), 1);
  EXPECT_EQ(best[0]->creatorName, QStringLiteral("Bo Ridge"));
  EXPECT_EQ(best[0]->creatorID, 52);
  EXPECT_EQ(best[0]->avgrating, 5.0f);
  EXPECT_EQ(best[0]->forAppID, 6);
  EXPECT_EQ(best[0]->keywords, QStringLiteral("100% soft"));
  EXPECT_EQ(best[0]->category, QStringLiteral("Toned"));
  EXPECT_EQ(best[0]->xml, QStringLiteral("<p/>"));
  EXPECT_EQ(best[0]->beforeImg.size(), QSize(40, 30));
  EXPECT_EQ(best[0]->afterImg.size(), QSize(30, 40));

  // The percent sign and underscore in a keyword act as SQL wildcards. "Nigh_" finds best through
  // its genre, and "_b" finds twice through its keyword "ab". The apostrophe must be passed as
  // data, since it would otherwise end the string in the statement. Matches come in the order the
  // effects were added, so mid stands before best although best is rated higher.
  const struct {
    const char* keyword;
    QStringList names;
  } words[] = {{"soft", {"mid", "best"}}, {"0%", {"best"}},      {"%", {"mid", "best", "low", "twice", "twice"}},
               {"Nigh_", {"best"}},       {"_b", {"twice", "twice"}}, {"O'Hara", {"low"}},
               {"'", {"low"}}};
  for (const auto& w : words) {
    Effects found(module->getEffectsByKeywordInChunks(message, QString::fromUtf8(w.keyword), 0, 10));
    QStringList names = found.names();
    EXPECT_EQ(names, w.names) << w.keyword;
  }
  EXPECT_EQ(module->numOfEffectsForKeyWord(QStringLiteral("soft")), 2);
  EXPECT_EQ(module->numOfEffectsForKeyWord(QStringLiteral("'")), 1);
  // All five effects count here, including "bare", which has no pictures, and "twice" only once.
  // The genre count below is 4 because everything except best is in Portrait.
  EXPECT_EQ(module->numOfEffects(), 5);
  EXPECT_EQ(module->numOfEffectsForGenre(QStringLiteral("Portrait")), 4);
  EXPECT_EQ(module->numOfEffectsForCategory(QStringLiteral("Toned")), 5);
  EXPECT_EQ(module->numOfEffectsForCreator(52), 1);
  EXPECT_EQ(module->numOfEffectForProduct(VLDBModuleProductId(6)), 5);
  EXPECT_EQ(Effects(module->getEffectsByCreatorInChunks(message, 51, 0, 10)).names(),
            (QStringList{"mid", "low", "twice", "twice"}));
  // Category listings follow the order of insertion, so the row at offset 1 is best, after mid.
  // The product listing below follows the rating instead: its first two rows are best and bare, of
  // which only best has a picture.
  EXPECT_EQ(Effects(module->getEffectsByCategoryInChunks(message, QStringLiteral("Toned"), 1, 1)).names(),
            QStringList{"best"});
  EXPECT_EQ(Effects(module->getEffectsForProductInChunks(0, 2, VLDBModuleProductId(6))).names(),
            (QStringList{"best"}));  // best, bare
  EXPECT_TRUE(message.isEmpty());
}

// A listing is two statements on the connection however many effects it lists (the rows
// with their creators, then all their pictures), not three statements an effect.
TEST_F(Exchange, AListingTakesTwoStatementsForAnyNumberOfEffects) {
  QStringList names;
  for (int i = 0; i < 120; ++i) {
    names << QStringLiteral("e%1").arg(i);
    // Creators alternate with the number in the name, 51 for odd and 52 for even, so that a record
    // joined to the wrong creator shows up. Only e7 gets a second picture row.
    addEffect(names.back(), float(i % 5), i == 7 ? 2 : 1, QString(), i % 2 ? 51 : 52);
  }
  QString message;
  ASSERT_EQ(module->numOfEffects(), 120);  // the module's connection is open now
  // Reads the server's count of executed prepared statements for this session. It must run on the
  // module's own connection, as another session has its own counter. The query itself is sent as
  // plain text and does not raise the count. A failed read gives -1, and if both reads fail the
  // difference is 0, which the test rejects.
  const auto executed = [] {
    QSqlQuery q(QSqlDatabase::database());
    return q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_stmt_execute'")) && q.next() ? q.value(1).toInt() : -1;
  };
  const int before = executed();
  Effects listed(module->getEffectsByRating(message, 0));
  const int statements = executed() - before;
  EXPECT_EQ(statements, 2);
  ASSERT_EQ(listed.size(), 121);  // e7 has two picture rows
  EXPECT_TRUE(message.isEmpty());
  for (int i = 0; i < listed.size(); ++i) {
    // The number is taken from the name because the record index no longer matches it after e7:
    // record 8 is e7 again and record 9 is e8.
    const int n = listed[i]->name.mid(1).toInt();
    EXPECT_EQ(listed[i]->creatorName, n % 2 ? QStringLiteral("Ana Lumen") : QStringLiteral("Bo Ridge")) << i;
    EXPECT_EQ(listed[i]->beforeImg.size(), QSize(40, 30)) << i;
  }
  // In the server's order, and the two records of e7 together.
  QStringList expected = names;
  // e7 is at index 7, so inserting its double at 8 puts the pair side by side and moves e8 to
  // index 9.
  expected.insert(8, QStringLiteral("e7"));
  EXPECT_EQ(listed.names(), expected);
}

// The 30 effects have ratings 0 to 4 in turn, six of each. A minimum of 0 must therefore return
// all 30 in one call, and a minimum of 4 the six effects numbered 4, 9, 14, 19, 24 and 29.
TEST_F(Exchange, ByRatingHasNoPageLimit) {
  for (int i = 0; i < 30; ++i) addEffect(QStringLiteral("e%1").arg(i), float(i % 5));
  QString message;
  EXPECT_EQ(Effects(module->getEffectsByRating(message, 0)).size(), 30);
  EXPECT_EQ(Effects(module->getEffectsByRating(message, 4)).size(), 6);
}

// Two connections raise the same counter 40 times each, at the same time. The total is 80 only if
// the module lets the server do the addition in one statement; reading the value and writing it
// back would lose steps whenever the two clients overlap.
TEST_F(Exchange, UsageRisesByOneAndConcurrentClientsLoseNothing) {
  const int id = addEffect(QStringLiteral("used"), 3);
  const int other = addEffect(QStringLiteral("other"), 3);
  constexpr int kEach = 40;
  std::thread client([&] {
    // A second client on a connection of its own thread.
    {
      // Qt allows a connection to be used only in the thread that created it, so this one is made,
      // used and removed inside the worker. The inner block destroys the query and the database
      // handle before removeDatabase, which needs all users of the connection gone.
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("second_client"));
      db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + QString::fromStdString(server().dir()) +
                           QStringLiteral("/sock"));
      db.setUserName(QStringLiteral("root"));
      db.setDatabaseName(QStringLiteral("qorvexdb"));
      // If the connection does not open, the worker adds nothing and the total stays at 40, which
      // fails the check below.
      if (db.open()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE effects_t SET numApplied = numApplied + 1 WHERE effectID = ?"));
        for (int i = 0; i < kEach; ++i) {
          q.bindValue(0, id);
          q.exec();
        }
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("second_client"));
  });
  for (int i = 0; i < kEach; ++i) module->recordUsageForEffect(id);
  client.join();
  EXPECT_EQ(server().value(QStringLiteral("SELECT numApplied FROM effects_t WHERE effectID = ?"), {id}).toInt(),
            2 * kEach);
  // An unknown id must change no row: the sum over the whole table stays at 80.
  module->recordUsageForEffect(999999);
  EXPECT_EQ(server().value(QStringLiteral("SELECT SUM(numApplied) FROM effects_t")).toInt(), 2 * kEach);
  EXPECT_EQ(server().value(QStringLiteral("SELECT numApplied FROM effects_t WHERE effectID = ?"), {other}).toInt(), 0);
}

// The longer side becomes 400 and the other keeps the proportion: 800 x 600 gives 400 x 300, and
// 300 x 900 gives 133 x 400, from 300 * 400 / 900 = 133.3. The first chooser supplies the before
// picture and the second the after picture.
TEST_F(Exchange, NewPicturesAreStoredAt400PixelsOnTheLongerSide) {
  const int id = addEffect(QStringLiteral("pictured"), 3);
  const QString widePath = writeImage("wide.jpg", 800, 600), tallPath = writeImage("tall.jpg", 300, 900);
  {
    apptest::ModalAnswers answers;
    answers.then(chosen(widePath)).then(chosen(tallPath));
    module->updateBeforeAfterImagesForEffect(id);
  }
  QSqlQuery q(server().check());
  q.prepare(QStringLiteral("SELECT beforeImage, afterImage FROM eximages_t WHERE effectID = ?"));
  q.addBindValue(id);
  ASSERT_TRUE(q.exec() && q.next());
  EXPECT_EQ(QImage::fromData(q.value(0).toByteArray(), "JPG").size(), QSize(400, 300));
  EXPECT_EQ(QImage::fromData(q.value(1).toByteArray(), "JPG").size(), QSize(133, 400));

  // Cancelling the second chooser changes nothing.
  {
    apptest::ModalAnswers answers;
    // The first chooser now offers the tall file. Had it been stored before the second was
    // cancelled, the before picture would measure 133 x 400 and not the old 400 x 300.
    answers.then(chosen(tallPath)).then([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    module->updateBeforeAfterImagesForEffect(id);
  }
  QSqlQuery again(server().check());
  again.prepare(QStringLiteral("SELECT beforeImage FROM eximages_t WHERE effectID = ?"));
  again.addBindValue(id);
  ASSERT_TRUE(again.exec() && again.next());
  EXPECT_EQ(QImage::fromData(again.value(0).toByteArray(), "JPG").size(), QSize(400, 300));
}

TEST_F(Exchange, ProductRatingAddsThenUpdatesAndStoresTheAverage) {
  // Another rater has already given product 6 two stars, so the average differs from the user's
  // own rating: (2 + 4) / 2 = 3 after the first call and (2 + 5) / 2 = 3.5 after the second.
  ASSERT_TRUE(server().admin("INSERT INTO product_ratings_t VALUES (7, 6, 2);"));
  QString message;
  EXPECT_EQ(module->addProductRating(message, 6, 4), VLDBModule::ExchangeOpened);
  EXPECT_EQ(message, QStringLiteral("RATING UPDATED"));
  EXPECT_EQ(server().value(QStringLiteral("SELECT COUNT(*) FROM product_ratings_t WHERE raterID = 0")).toInt(), 1);
  EXPECT_FLOAT_EQ(server().value(QStringLiteral("SELECT avgrating FROM products_t WHERE productID = 6")).toFloat(), 3.0f);
  message.clear();
  // The second rating by the same rater changes the existing row instead of adding one. The
  // message is the same both times, and only the status tells the cases apart: ExchangeOpened for
  // the new rating, ExchangeNothing for the changed one.
  EXPECT_EQ(module->addProductRating(message, 6, 5), VLDBModule::ExchangeNothing);
  EXPECT_EQ(message, QStringLiteral("RATING UPDATED"));
  EXPECT_EQ(server().value(QStringLiteral("SELECT rating FROM product_ratings_t WHERE raterID = 0")).toInt(), 5);
  EXPECT_EQ(server().value(QStringLiteral("SELECT COUNT(*) FROM product_ratings_t WHERE raterID = 0")).toInt(), 1);
  EXPECT_FLOAT_EQ(server().value(QStringLiteral("SELECT avgrating FROM products_t WHERE productID = 6")).toFloat(), 3.5f);
}

TEST_F(Exchange, ProductRatingWithNoRatingsToAverageStoresNoAverage) {
  // A server whose add function keeps nothing: the average would divide by zero.
  ASSERT_TRUE(server().admin(
      "DROP FUNCTION addUserProductRating;\n"
      "CREATE FUNCTION addUserProductRating(rater INT, product INT, stars INT) RETURNS INT NO SQL RETURN 1;\n"
      "GRANT EXECUTE ON FUNCTION qorvexdb.addUserProductRating TO '" + server().user() + "'@'127.0.0.1';\n"));
  QString message;
  EXPECT_EQ(module->addProductRating(message, 9, 4), VLDBModule::ExchangeAverageFailed);
  EXPECT_EQ(message, QStringLiteral("RATING NOT UPDATED "));
  EXPECT_EQ(server().value(QStringLiteral("SELECT COUNT(*) FROM products_t")).toInt(), 0);
  // The tests share one server, so the storing function has to be put back for those that follow.
  // The checks above are EXPECTs, which do not end the test, so this is reached even when one of
  // them fails. The delimiter is changed for the function body because its own semicolons would
  // otherwise end the statement early.
  ASSERT_TRUE(server().admin(
      "DROP FUNCTION addUserProductRating;\n"
      "DELIMITER //\n"
      "CREATE FUNCTION addUserProductRating(rater INT, product INT, stars INT) RETURNS INT MODIFIES SQL DATA\n"
      "BEGIN INSERT INTO product_ratings_t (raterID, productID, rating) VALUES (rater, product, stars); RETURN 1; END//\n"
      "DELIMITER ;\n"
      "GRANT EXECUTE ON FUNCTION qorvexdb.addUserProductRating TO '" + server().user() + "'@'127.0.0.1';\n"));
}

// --- contributing ---


using exchangetest::cancelled;
using exchangetest::chosen;
using exchangetest::Exchange;
using exchangetest::typed;

// Adds to the exchange fixture the files a contribution needs and a script of dialog answers. The
// tests run the module's real question sequence against that script and then read what reached the
// server or the local cache.
class Contribute : public Exchange {
protected:
  void SetUp() override {
    Exchange::SetUp();
    preset = dir.path() + QStringLiteral("/Café.vpp");
    QFile f(preset);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The zero byte is added as a piece of its own, because a QByteArray built from a literal ends
    // at the first zero. The tail behind it shows whether a path stores all bytes, as the exchange
    // does, or cuts at the zero, as the local cache does.
    presetBytes = QByteArray("<preset name=\"Café crème\"/>") + QByteArray(1, '\0') + QByteArray("tail");
    f.write(presetBytes);
    f.close();
    before = writeImage("before.jpg", 800, 600);
    after = writeImage("after.jpg", 600, 900);
  }

  // Answers the sequence up to the after picture; step `cancelAt` (0-6) is cancelled.
  void answerUpTo(apptest::ModalAnswers& answers, int cancelAt = -1, const QString& product = QStringLiteral("Sorbel")) {
    // The order is the order of the dialogs: 0 name, 1 description, 2 keywords, 3 product, 4
    // preset file, 5 before picture, 6 after picture. Category and genre come later, and tests
    // that need them append those answers themselves.
    const apptest::ModalAnswers::Answer steps[] = {typed(QStringLiteral("Soft café")), typed(QStringLiteral("Gentle")),
                                                   typed(QStringLiteral("soft warm")), typed(product),
                                                   chosen(preset),                      chosen(before),
                                                   chosen(after)};
    for (int i = 0; i < 7; ++i) {
      // The default of -1 matches no step, so all seven answers are queued. After a cancel nothing
      // more is queued, as no further dialog is expected.
      if (i == cancelAt) {
        answers.then(cancelled);
        return;
      }
      answers.then(steps[i]);
    }
  }

  QString preset, before, after;
  QByteArray presetBytes;
};

// The lookup is case-sensitive: "sorbel" gives 1, the same as an empty name, and not the 6 of
// "Sorbel".
TEST_F(Contribute, ProductPickerNames) {
  const struct {
    const char* name;
    int id;
  } cases[] = {{"Sorbel", 6}, {"Pellum", 4}, {"Kevrin", 3}, {"Quistra", 13}, {"sorbel", 1}, {"", 1}};
  for (const auto& c : cases) EXPECT_EQ(VLDBModule::productForName(QString::fromLatin1(c.name)), c.id) << c.name;
  EXPECT_EQ(VLDBModule::productNames().size(), 11);
}

// Runs 14 contributions, one for each of the seven steps and both destinations. A cancel at step 4
// must leave exactly five dialogs answered. The stores are checked once at the end, so a row left
// by any of the runs would show.
TEST_F(Contribute, AnyCancelStoresNothing) {
  for (bool local : {false, true}) {
    for (int step = 0; step < 7; ++step) {
      apptest::ModalAnswers answers;
      answerUpTo(answers, step);
      QString message;
      EXPECT_EQ(local ? module->addNewEffectLocalDB(message) : module->addNewEffect(message), 0) << step;
      EXPECT_EQ(answers.answered, step + 1) << step;  // nothing asked after the cancel
    }
  }
  // An empty name counts as a cancel.
  {
    apptest::ModalAnswers answers;
    answers.then(typed(QString()));
    QString message;
    EXPECT_EQ(module->addNewEffect(message), 0);
  }
  EXPECT_EQ(server().value(QStringLiteral("SELECT COUNT(*) FROM effects_t")).toInt(), 0);
  EXPECT_EQ(module->numOfAllCachedEffects(), 0);
}

TEST_F(Contribute, ToTheExchangeWithPictures) {
  ASSERT_TRUE(server().admin("INSERT INTO genres_t VALUES ('Night'), ('Macro');"));
  apptest::ModalAnswers answers;
  answerUpTo(answers);
  // The category is asked before the genre. Only the genre table was filled, so the categories
  // offered are the built-in ones.
  answers.then(typed(QStringLiteral("Toned"))).then(typed(QStringLiteral("Night")));
  QString message;
  EXPECT_EQ(module->addNewEffect(message), VLDBModule::ExchangeEffectAdded);
  EXPECT_EQ(message, QStringLiteral("IMAGE ADDED "));
  QSqlQuery q(server().check());
  ASSERT_TRUE(q.exec(QStringLiteral("SELECT effectID, name, description, keyWords, forApp, category, genre, xml, "
                                    "creatorID, LENGTH(xml) FROM effects_t")));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(1).toString(), QStringLiteral("Soft café"));
  EXPECT_EQ(q.value(2).toString(), QStringLiteral("Gentle"));
  EXPECT_EQ(q.value(3).toString(), QStringLiteral("soft warm"));
  EXPECT_EQ(q.value(4).toInt(), 6);
  EXPECT_EQ(q.value(5).toString(), QStringLiteral("Toned"));
  EXPECT_EQ(q.value(6).toString(), QStringLiteral("Night"));
  EXPECT_EQ(q.value(8).toInt(), 0);
  // LENGTH counts bytes on the server, so the accented letters count two each and the comparison
  // holds against the size of the file.
  EXPECT_EQ(q.value(9).toInt(), presetBytes.size());  // every byte, the zero and after it too
  QSqlQuery p(server().check());
  p.prepare(QStringLiteral("SELECT beforeImage, afterImage FROM eximages_t WHERE effectID = ?"));
  p.addBindValue(q.value(0));
  ASSERT_TRUE(p.exec() && p.next());
  EXPECT_EQ(QImage::fromData(p.value(0).toByteArray(), "JPG").size(), QSize(400, 300));
  // 600 x 900 scales to a width of 600 * 400 / 900 = 266.7, which is rounded to 267.
  EXPECT_EQ(QImage::fromData(p.value(1).toByteArray(), "JPG").size(), QSize(267, 400));
}

// The effect and its pictures are one transaction: pictures the server refuses leave no
// effect row behind, and the message says that nothing was stored.
TEST_F(Contribute, APictureInsertThatFailsStoresNothing) {
  const std::string login = "'" + server().user() + "'@'127.0.0.1'";
  ASSERT_TRUE(server().admin("REVOKE INSERT ON qorvexdb.eximages_t FROM " + login + ";"));
  apptest::ModalAnswers answers;
  answerUpTo(answers, -1, QStringLiteral("Pellum"));
  QString message;
  const int status = module->addNewEffect(message);
  // The privilege is given back before any result is checked, so that a failing check cannot leave
  // the shared server without it.
  ASSERT_TRUE(server().admin("GRANT INSERT ON qorvexdb.eximages_t TO " + login + ";"));
  EXPECT_EQ(status, VLDBModule::ExchangeEffectFailed);
  EXPECT_TRUE(message.startsWith(QStringLiteral("EFFECT ADD FAILED: its pictures could not be stored")))
      << message.toStdString();
  EXPECT_TRUE(message.endsWith(QStringLiteral("nothing was stored."))) << message.toStdString();
  EXPECT_EQ(server().value(QStringLiteral("SELECT COUNT(*) FROM effects_t")).toInt(), 0);
  EXPECT_EQ(server().value(QStringLiteral("SELECT COUNT(*) FROM eximages_t")).toInt(), 0);
}

// A server that freezes while it stores the pictures: the contribution gives up after the
// connection's timeout (one second here), says that nothing was stored, and once the
// server runs again there is no effect row without pictures.
TEST_F(Contribute, AServerFrozenDuringThePicturesStoresNothingAndSaysSo) {
  ::setenv("VL_EXCHANGE_TIMEOUT", "1", 1);
  // The pictures' insert waits in the server, so that the freeze comes while it runs.
  ASSERT_TRUE(server().admin("CREATE TRIGGER pictures_wait BEFORE INSERT ON eximages_t FOR EACH ROW "
                             "SET @waited = SLEEP(3);"));
  // Set by the freezer thread and read by the test, and it proves that the freeze really happened.
  // Without that check the test could pass on a contribution that failed for another reason.
  std::atomic<bool> frozen{false};
  std::thread freezer([&] {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("freezer"));
      db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + QString::fromStdString(server().dir()) +
                           QStringLiteral("/sock"));
      db.setUserName(QStringLiteral("root"));
      db.setDatabaseName(QStringLiteral("qorvexdb"));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      const bool open = db.open();
      // Looks every 20 ms for the trigger's statement in the server's process list. The trigger
      // sleeps three seconds, which leaves time to catch it in the act. The 30 second deadline
      // ends the thread if the insert never comes, so that the join below cannot wait for ever.
      while (open && std::chrono::steady_clock::now() < deadline) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                                  "'SET @waited%'")) &&
            q.next() && q.value(0).toInt() > 0) {
          ::kill(server().pid(), SIGSTOP);
          frozen = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("freezer"));
  });
  apptest::ModalAnswers answers;
  answerUpTo(answers);
  QString message;
  const int status = module->addNewEffect(message);
  // Joining has to come before the server is resumed. Otherwise the stop signal could arrive after
  // the continue signal and leave the server frozen for the rest of the program.
  freezer.join();
  ::kill(server().pid(), SIGCONT);
  ::unsetenv("VL_EXCHANGE_TIMEOUT");
  // The server notices the lost client once the trigger's wait is over and rolls back.
  bool settled = false;
  // Up to 300 rounds of 50 ms, 15 seconds in all. The query does not find itself in the process
  // list, because its own text begins with SELECT.
  for (int i = 0; i < 300 && !settled; ++i) {
    settled = server().value(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                                            "'SET @waited%' OR INFO LIKE 'INSERT INTO eximages_t%'"))
                  .toInt() == 0;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The trigger goes only after the wait for its insert, and before the checks, so that later
  // tests do not inherit the three second delay.
  ASSERT_TRUE(server().admin("DROP TRIGGER pictures_wait;"));
  EXPECT_TRUE(frozen) << "the pictures' insert was not seen running";
  EXPECT_TRUE(settled) << "waited 15 s for the server to end the frozen contribution";
  EXPECT_EQ(status, VLDBModule::ExchangeEffectFailed);
  EXPECT_TRUE(message.startsWith(QStringLiteral("EFFECT ADD FAILED: its pictures could not be stored")))
      << message.toStdString();
  EXPECT_TRUE(message.endsWith(QStringLiteral("nothing was stored."))) << message.toStdString();
  EXPECT_EQ(server().value(QStringLiteral("SELECT COUNT(*) FROM effects_t")).toInt(), 0);
  EXPECT_EQ(server().value(QStringLiteral("SELECT COUNT(*) FROM eximages_t")).toInt(), 0);
}

// Here the first of the two inserts is refused, the one for the effect itself. The message has the
// same beginning as for refused pictures, but the status alone already tells the caller that the
// contribution failed.
TEST_F(Contribute, AnEffectInsertThatFailsReportsIt) {
  const std::string login = "'" + server().user() + "'@'127.0.0.1'";
  ASSERT_TRUE(server().admin("REVOKE INSERT ON qorvexdb.effects_t FROM " + login + ";"));
  apptest::ModalAnswers answers;
  answerUpTo(answers);
  QString message;
  const int status = module->addNewEffect(message);
  ASSERT_TRUE(server().admin("GRANT INSERT ON qorvexdb.effects_t TO " + login + ";"));
  EXPECT_EQ(status, VLDBModule::ExchangeEffectFailed);
  EXPECT_TRUE(message.startsWith(QStringLiteral("EFFECT ADD FAILED: "))) << message.toStdString();
}

TEST_F(Contribute, ToTheLocalCacheWithTheExchangeDown) {
  ::setenv("VL_EXCHANGE_PORT", std::to_string(exchangetest::freePort()).c_str(), 1);
  const auto contribute = [&] {
    apptest::ModalAnswers answers;
    answerUpTo(answers);
    answers.then(cancelled).then(cancelled);  // the pickers give their first entries
    QString message;
    // The return value is 0 for a stored effect as well as for a cancelled one, so success has to
    // be read from the cache itself.
    EXPECT_EQ(module->addNewEffectLocalDB(message), 0);
    EXPECT_FALSE(message.isEmpty());  // the driver's text from the lists
    EXPECT_EQ(answers.texts.value(0), module->dbPath);  // the warning box shows the file
  };
  contribute();
  QString error;
  {
    // The first effect in an empty cache gets id 1. Category and genre are the first built-in
    // entries, since both pickers were cancelled and the server's lists could not be fetched.
    exchangetest::Effects stored(module->getEffectsForPUIDs(error, {1}));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]->name, QStringLiteral("Soft café"));
    EXPECT_EQ(stored[0]->category, QStringLiteral("Black & White"));
    EXPECT_EQ(stored[0]->genre, QStringLiteral("Landscape"));
    EXPECT_EQ(stored[0]->forAppID, 6);
    EXPECT_EQ(stored[0]->xml, QStringLiteral("<preset name=\"Café crème\"/>"));  // UTF-8, cut at the zero byte
  }
  // A second, separately named connection to the same file reads columns directly and prepares the
  // rows for the id check.
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("local_check"));
  db.setDatabaseName(module->dbPath);
  ASSERT_TRUE(db.open());
  {
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT creatorName, creatorID, LENGTH(beforeImg) > 0, LENGTH(afterImgTiny) > 0 "
                                      "FROM effects_cache_t WHERE effectID = 1")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Varnel Labs"));
    EXPECT_EQ(q.value(1).toInt(), 51);
    EXPECT_TRUE(q.value(2).toBool());
    EXPECT_TRUE(q.value(3).toBool());
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM effects_cache_t")));
    // With ids 4 and 9 present the next effect must get 10, one above the highest. Counting rows
    // would give 3 and filling the first gap would give 1.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO effects_cache_t (effectID) VALUES (4), (9)")));
  }
  db.close();
  // Clears the last handle, because removeDatabase expects that nothing still refers to the
  // connection. The query has already gone with its block.
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("local_check"));
  contribute();
  EXPECT_EQ(exchangetest::Effects(module->getEffectsForPUIDs(error, {10})).size(), 1);
}


// --- login and TLS ---


using exchangetest::Exchange;

// A Qt message handler is a plain function pointer and cannot capture anything, so the collected
// lines have to be global.
QStringList gMessages;

void collect(QtMsgType, const QMessageLogContext&, const QString& text) { gMessages << text; }

// Everything the code under `run` writes to standard error or through Qt's messages.
template <class Run>
QByteArray outputOf(Run run) {
  gMessages.clear();
  const QtMessageHandler previous = qInstallMessageHandler(collect);
  // Text buffered earlier is flushed to the old target first. The descriptor itself is then
  // redirected, not just the C++ stream, so that output written by libraries is caught too. The
  // second flush, after the run, must come before the descriptor is restored, or the last lines
  // would miss the file.
  std::fflush(stderr);
  char path[] = "/tmp/vlexchange_err.XXXXXX";
  const int fd = ::mkstemp(path);
  const int saved = ::dup(2);
  ::dup2(fd, 2);
  run();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  qInstallMessageHandler(previous);
  // Opening the file again by name reads from its beginning, while the original descriptor stands
  // at the end of what was written. Qt's messages are appended after the file's text, so the order
  // between the two kinds is not kept.
  QFile file(QString::fromLatin1(path));
  file.open(QIODevice::ReadOnly);
  QByteArray out = file.readAll() + gMessages.join(QLatin1Char('\n')).toUtf8();
  ::close(fd);
  ::unlink(path);
  return out;
}

TEST_F(Exchange, AWrongPasswordIsRefusedAndShownNowhere) {
  apptest::EngineScope trace;  // the run's trace, as in the application
  // Differs from the real password but contains its first ten characters, so the server must
  // refuse it.
  const std::string wrong = "Wr0ng-" + server().password().substr(0, 10) + "-pw";
  exchangetest::useServer(server(), wrong);
  QString message;
  int status = -1;
  const QByteArray output = outputOf([&] { status = module->openExchangeDB(message); });
  EXPECT_EQ(status, VLDBModule::ExchangeNotOpened);
  EXPECT_TRUE(message.contains(QStringLiteral("Access denied"))) << message.toStdString();
  // A listing after the refusal goes through the connection check again.
  QString listing = QStringLiteral("kept");
  const QByteArray more = outputOf([&] {
    exchangetest::Effects none(module->getAllEffectsInChunks(listing, 0, 5, VLDBSortByRating));
    EXPECT_EQ(none.size(), 0);
  });
  const QByteArray traced = gVlTrace_p->contents();
  // Shows that the attempt was traced at all; the absence of the passwords from an empty trace
  // would mean nothing.
  EXPECT_TRUE(traced.contains("Exchange connection")) << traced.constData();
  for (const std::string& secret : {wrong, server().password()}) {
    const QByteArray s = QByteArray::fromStdString(secret);
    EXPECT_FALSE(output.contains(s));
    EXPECT_FALSE(more.contains(s));
    EXPECT_FALSE(message.toUtf8().contains(s));
    EXPECT_FALSE(traced.contains(s));
  }

  // The right password opens it; still nothing of it in any output.
  exchangetest::useServer(server(), server().password());
  const QByteArray good = outputOf([&] { status = module->openExchangeDB(message); });
  EXPECT_EQ(status, VLDBModule::ExchangeOpened);
  EXPECT_FALSE(good.contains(QByteArray::fromStdString(server().password())));
  // The trace is read again here, because the copy taken above ends before the successful login.
  EXPECT_FALSE(gVlTrace_p->contents().contains(QByteArray::fromStdString(server().password())));
}

// Tries three connections to a server that accepts only secure transport: without an authority,
// with the wrong one and with the right one. The results are collected first and checked after the
// server's global setting is restored, so that a failed check cannot leave the setting on for
// other tests.
TEST_F(Exchange, TlsOnlyServerNeedsTheCertificateAuthority) {
  ASSERT_TRUE(server().admin("SET GLOBAL require_secure_transport = ON;"));
  QString message;
  const int plain = module->openExchangeDB(message);
  ::setenv("VL_EXCHANGE_SSL_CA", server().otherCaFile().c_str(), 1);
  QString otherMessage;
  const int other = module->openExchangeDB(otherMessage);
  ::setenv("VL_EXCHANGE_SSL_CA", server().caFile().c_str(), 1);
  QString tlsMessage;
  const int tls = module->openExchangeDB(tlsMessage);
  QString cipher;
  // The cipher is read from the session that was just opened. The server reports an empty value
  // for an unencrypted connection, so a name here proves that TLS is in use.
  if (tls == VLDBModule::ExchangeOpened) {
    QSqlQuery q(QSqlDatabase::database());
    if (q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) && q.next()) cipher = q.value(1).toString();
  }
  ::unsetenv("VL_EXCHANGE_SSL_CA");
  // The encrypted connection is closed along with the setting that made it, so that it does not
  // outlast this test.
  exchangetest::dropExchangeConnection();
  ASSERT_TRUE(server().admin("SET GLOBAL require_secure_transport = OFF;"));

  EXPECT_EQ(plain, VLDBModule::ExchangeNotOpened);
  EXPECT_FALSE(message.isEmpty());
  EXPECT_EQ(other, VLDBModule::ExchangeNotOpened) << "a certificate from another authority was accepted";
  EXPECT_EQ(tls, VLDBModule::ExchangeOpened) << tlsMessage.toStdString();
  EXPECT_FALSE(cipher.isEmpty());
}

TEST(ExchangeSettingsTest, EnvironmentOverridesSettingsAndTlsFilesBecomeOptions) {
  apptest::app();
  QSettings settings;
  settings.setValue(QStringLiteral("EXCHANGE_HOST"), QStringLiteral("db.example.org"));
  settings.setValue(QStringLiteral("EXCHANGE_PORT"), 3307);
  settings.setValue(QStringLiteral("EXCHANGE_SSL_CERT"), QStringLiteral("/c/cert.pem"));
  ::setenv("VL_EXCHANGE_HOST", "10.0.0.1", 1);
  ::unsetenv("VL_EXCHANGE_PORT");
  ::unsetenv("VL_EXCHANGE_SSL_CA");
  ExchangeSettings s = ExchangeSettings::read();
  EXPECT_EQ(s.host, QStringLiteral("10.0.0.1"));
  // The port's environment variable is not set, so the stored value counts; the host is set in
  // both places and the environment wins.
  EXPECT_EQ(s.port, 3307);
  EXPECT_EQ(s.connectOptions(),
            QStringLiteral("MYSQL_OPT_RECONNECT=1;CLIENT_INTERACTIVE=1;SSL_CERT=/c/cert.pem"));
  EXPECT_TRUE(s.problem().isEmpty());
  ::setenv("VL_EXCHANGE_SSL_CA", "/a;b/ca.pem", 1);
  // Qt separates connection options by semicolons, so a path containing one would be split into
  // two options. It has to be reported as a problem instead.
  EXPECT_FALSE(ExchangeSettings::read().problem().isEmpty());
  ::unsetenv("VL_EXCHANGE_SSL_CA");
  settings.remove(QStringLiteral("EXCHANGE_PORT"));
  ::setenv("VL_EXCHANGE_PORT", "not a port", 1);
  // With no stored port and unusable text in the environment, the usual MySQL port is taken.
  EXPECT_EQ(ExchangeSettings::read().port, 3306);
  // Bounded waits: 20 s unless set; a contribution's connection never reconnects by itself.
  EXPECT_EQ(s.timeoutSeconds, 20);
  // Zero, a negative number, a number that is too large and a word all fall back to 20 and are not
  // clamped to a limit.
  for (const char* bad : {"0", "-5", "601", "soon"}) {
    ::setenv("VL_EXCHANGE_TIMEOUT", bad, 1);
    EXPECT_EQ(ExchangeSettings::read().timeoutSeconds, 20) << bad;
  }
  ::setenv("VL_EXCHANGE_TIMEOUT", "3", 1);
  // Passing false leaves out the reconnect option and the three timeouts follow the other options.
  // A silent reconnect in the middle of a contribution would lose the open transaction, and the
  // statements after it would run outside it.
  EXPECT_EQ(ExchangeSettings::read().connectOptionsWithTimeouts(false),
            QStringLiteral("CLIENT_INTERACTIVE=1;SSL_CERT=/c/cert.pem;MYSQL_OPT_CONNECT_TIMEOUT=3;"
                           "MYSQL_OPT_READ_TIMEOUT=3;MYSQL_OPT_WRITE_TIMEOUT=3"));
  ::unsetenv("VL_EXCHANGE_TIMEOUT");
  // QSettings values outlive the object, so they are removed by hand to keep them from other
  // tests.
  settings.remove(QStringLiteral("EXCHANGE_HOST"));
  settings.remove(QStringLiteral("EXCHANGE_SSL_CERT"));
  ::unsetenv("VL_EXCHANGE_HOST");
  ::unsetenv("VL_EXCHANGE_PORT");
}

}  // namespace
