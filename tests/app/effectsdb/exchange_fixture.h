// A test against the exchange server of exchange_server.h: the application's settings
// point at it, its tables start empty (two known creators), and a module of the test's own.
#pragma once

#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QInputDialog>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

#include "app_test_env.h"
#include "effect_list.h"
#include "effectsdb/vldb_module.h"
#include "exchange_server.h"
#include "modal_answers.h"

namespace exchangetest {

// Gives each test emptied exchange tables, two creators and a fresh VLDBModule, while the server
// process is shared by the whole program through Server::instance(). SetUp clears and seeds the
// tables as administrator; addEffect and writeImage then supply rows and picture files. The
// default Qt connection is dropped before the module is made and again after it is destroyed, so a
// connection left by one test is not reused by the next.
inline QByteArray jpeg(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

using Effects = EffectList;

inline void dropExchangeConnection() {
  const QString name = QLatin1String(QSqlDatabase::defaultConnection);
  if (QSqlDatabase::contains(name)) {
    // Passing false fetches the connection without opening it. The handle is a temporary that is
    // gone by the next statement, since removeDatabase expects no handle still in use.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
  }
}

// Answers for the dialogs of the contribution sequence and the picture choosers.
inline apptest::ModalAnswers::Answer typed(const QString& text) {
  // The text is captured by value because the answer runs later, when the caller's string may be
  // gone.
  return [text](QWidget* w) {
    auto* dialog = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->setTextValue(text);
    dialog->accept();
  };
}
inline apptest::ModalAnswers::Answer chosen(const QString& path) {
  return [path](QWidget* w) { apptest::chooseFile(w, path); };
}
inline void cancelled(QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }

class Exchange : public ::testing::Test {
protected:
  void SetUp() override {
    apptest::app();
    // A failed assertion here skips the test body, but TearDown still runs; it copes with a null
    // module and an absent connection.
    ASSERT_TRUE(server().running()) << server().failure();
    useServer(server(), server().password());
    for (const char* table : {"effects_t", "eximages_t", "genres_t", "categories_t", "product_ratings_t", "products_t",
                              "users_t"})
      ASSERT_TRUE(server().admin(std::string("DELETE FROM ") + table + ";"));
    ASSERT_TRUE(server().admin("INSERT INTO users_t VALUES (51, 'Ana Lumen'), (52, 'Bo Ridge');"));
    dropExchangeConnection();
    module = std::make_unique<VLDBModule>(QStringLiteral("VarnelSorbel"), dir.path() + QStringLiteral("/"));
  }
  void TearDown() override {
    module.reset();
    dropExchangeConnection();
  }
  static Server& server() { return Server::instance(); }

  // One effect with `pictures` picture rows; returns its id.
  int addEffect(const QString& name, float rating, int pictures = 1, const QString& keywords = QString(),
                int creator = 51, const QString& genre = QStringLiteral("Portrait"), int applied = 0,
                const QString& created = QStringLiteral("2020-01-01 00:00:00")) {
    QSqlQuery q(server().check());
    q.prepare(QStringLiteral("INSERT INTO effects_t (name, description, creatorID, xml, avgrating, keyWords, category, "
                             "genre, numApplied, creationTime, forApp) VALUES (?, 'd', ?, '<p/>', ?, ?, 'Toned', ?, ?, ?, 6)"));
    // Values bind by position, so this list follows the column order of the INSERT, with creator
    // before rating, not the parameter order.
    for (const QVariant& v : QVariantList{name, creator, rating, keywords, genre, applied, created}) q.addBindValue(v);
    EXPECT_TRUE(q.exec());
    const int id = q.lastInsertId().toInt();
    for (int i = 0; i < pictures; ++i) {
      QSqlQuery p(server().check());
      p.prepare(QStringLiteral("INSERT INTO eximages_t (effectID, beforeImage, afterImage) VALUES (?, ?, ?)"));
      p.addBindValue(id);
      // Before is 40x30 and after is 30x40, so a swapped pair shows in shape as well as colour.
      p.addBindValue(jpeg(40, 30, Qt::darkRed));
      p.addBindValue(jpeg(30, 40, Qt::darkBlue));
      EXPECT_TRUE(p.exec());
    }
    return id;
  }
  QString writeImage(const char* name, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    const QString path = dir.path() + QLatin1Char('/') + QLatin1String(name);
    // The format comes from the suffix of the name, so "a.png" writes a PNG.
    EXPECT_TRUE(image.save(path));
    return path;
  }

  QTemporaryDir dir;
  std::unique_ptr<VLDBModule> module;
};

}  // namespace exchangetest
