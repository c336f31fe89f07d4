// A local effects database in a private data folder for one test, with helpers that add
// effects and read or set columns straight through SQL.
#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

#include "app_test_env.h"
#include "effect_list.h"
#include "effectsdb/vldb_module.h"

namespace vldbtest {

using Effects = EffectList;

// Gives each test its own module on a database in a temporary folder, set up before the test body
// and taken down after it. Effects go in through the module, while raw statements run over a
// second, named connection to the same file, so a test can check what was really stored. That
// connection opens at the first statement and needs a live module, since it takes the path from
// there.
class LocalDb : public ::testing::Test {
protected:
  void SetUp() override {
    apptest::app();
    ASSERT_TRUE(dir.isValid());
    dataPath = dir.path() + QStringLiteral("/Varnel Labs/Sorbel 3/Data/");  // none of it exists yet
    module = std::make_unique<VLDBModule>(QStringLiteral("Varnel Sorbel"), dataPath);
  }

  // Adds one preset-like effect through the module.
  void add(int id, const QString& name, const QString& genre = QStringLiteral("Portraits"),
           const QColor& colour1 = Qt::gray, const QColor& colour2 = Qt::gray) {
    VLDBModuleEffect e;
    e.effectID = id;
    e.name = name;
    e.genre = genre;
    e.forAppName = QStringLiteral("VarnelSorbel");
    e.dominantColorR1 = colour1.red();
    e.dominantColorG1 = colour1.green();
    e.dominantColorB1 = colour1.blue();
    e.dominantColorR2 = colour2.red();
    e.dominantColorG2 = colour2.green();
    e.dominantColorB2 = colour2.blue();
    module->addRecordToLocalDB(&e);
  }

  // Runs a statement on a connection of the test's own.
  QSqlQuery sql(const QString& statement, const QVariantList& values = {}) {
    QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("vldbtest"))
                          ? QSqlDatabase::database(QStringLiteral("vldbtest"))
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("vldbtest"));
    // Qt uses the name only when opening, so an open connection stays on its first file even if
    // the test has since put another module in place.
    db.setDatabaseName(module->dbPath);
    if (!db.isOpen()) {
      EXPECT_TRUE(db.open());
    }
    QSqlQuery q(db);
    EXPECT_TRUE(q.prepare(statement)) << statement.toStdString();
    for (const QVariant& v : values) q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << statement.toStdString();
    return q;
  }
  // With no row the result is an invalid QVariant, whose toInt() is 0, so a missing row and a
  // stored 0 look alike.
  QVariant value(const QString& statement, const QVariantList& values = {}) {
    QSqlQuery q = sql(statement, values);
    return q.next() ? q.value(0) : QVariant();
  }
  void setColumn(int id, const char* column, const QVariant& v) {
    sql(QStringLiteral("UPDATE effects_cache_t SET %1 = ? WHERE effectID = ?").arg(QLatin1String(column)), {v, id});
  }

  void TearDown() override {
    module.reset();
    if (QSqlDatabase::contains(QStringLiteral("vldbtest"))) {
      // This handle is a temporary that is gone before the next statement; Qt warns when a
      // connection is removed while still in use.
      QSqlDatabase::database(QStringLiteral("vldbtest")).close();
      QSqlDatabase::removeDatabase(QStringLiteral("vldbtest"));
    }
  }

  QTemporaryDir dir;
  QString dataPath;
  std::unique_ptr<VLDBModule> module;
};

}  // namespace vldbtest
