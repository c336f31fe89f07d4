// The editor's first start and its effects database as silent host runs meet them:
// several editors starting together on a fresh home, and a damaged database. Every run
// ends by itself within a bound; the presets folder ends whole and each preset file is
// recorded once; a damaged database is noted and left for a run with a window.
#include "child_wait.h"
#include "filter_run_env.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

// Lists print as their entries, one a line.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << "\n  " << list.join("\n  ").toStdString(); }
QT_END_NAMESPACE

namespace {

using Clock = std::chrono::steady_clock;

// How long one silent run of a small image may take on a busy machine.
constexpr double kRunSeconds = 90;

// One sorbelhost process in its own process group with environment additions; its
// standard output and error go to a file.
struct HostRun {
  pid_t pid = -1;
  std::string log;
  HostRun(const std::vector<std::string>& args, const std::string& logPath,
          const std::vector<std::pair<std::string, std::string>>& env)
      : log(logPath) {
    pid = fork();
    if (pid != 0) return;
    setpgid(0, 0);
    for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv{const_cast<char*>(VL_TEST_HOST)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VL_TEST_HOST, argv.data());
    _exit(127);
  }
  // The wait status, or -1 when the run had not ended by the deadline (its group is then
  // killed).
  int waitUntil(Clock::time_point deadline) { return vltest::waitGroupUntil(pid, deadline); }
  std::string output() const {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// The rows of a statement on a database file, each row's columns joined by '|'; the
// driver's error as the only entry when it fails.
QStringList rows(const QString& file, const QString& sql) {
  QStringList out;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "first_start_test");
    db.setDatabaseName(file);
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    if (!db.open()) {
      out << "open failed: " + db.lastError().text();
    } else {
      QSqlQuery query(db);
      if (!query.exec(sql)) out << "failed: " + query.lastError().text();
      while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i) columns << query.value(i).toString();
        out << columns.join('|');
      }
    }
  }
  QSqlDatabase::removeDatabase("first_start_test");
  return out;
}

// The .vpp files of every collection under folder, as "collection/file".
QStringList presetFiles(const QString& folder) {
  QStringList files;
  const QDir dir(folder);
  for (const QString& c : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    for (const QString& f : QDir(dir.filePath(c)).entryList({"*.vpp"}, QDir::Files, QDir::Name)) files << c + "/" + f;
  return files;
}

// How many of the files ("collection/file") each collection holds, as "collection: n".
QStringList perCollection(const QStringList& files) {
  QMap<QString, int> counts;
  for (const QString& f : files) ++counts[f.section('/', 0, 0)];
  QStringList out;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) out << QString("%1: %2").arg(it.key()).arg(it.value());
  return out;
}

class EditorsFirstStart : public FilterRunTest {
protected:
  void SetUp() override {
    FilterRunTest::SetUp();
    if (access(VL_TEST_REAL_APP, X_OK) != 0) GTEST_SKIP() << "the editing application is not built";
    unsetenv("VL_IPC_DIR");
    std::string error;
    m_input = m_root + "/in.png";
    ASSERT_TRUE(saveDocument(m_input, gradient(64, 48, 8), &error)) << error;
  }

  // The environment of a silent run whose home (settings, presets, database, channel) is
  // the folder home.
  std::vector<std::pair<std::string, std::string>> editorIn(const std::string& home) const {
    return {{"VL_APP_PATH", VL_TEST_REAL_APP}, {"QT_QPA_PLATFORM", "offscreen"}, {"XDG_CONFIG_HOME", home},
            {"XDG_DATA_HOME", home},           {"XDG_CACHE_HOME", home},         {"XDG_RUNTIME_DIR", home}};
  }
  std::unique_ptr<HostRun> silentRun(const std::string& home, const std::string& name) {
    mkdir(home.c_str(), 0700);
    return std::make_unique<HostRun>(
        std::vector<std::string>{"--params", "1,8,0.5,1,1.5,0,0,1,2", m_input, home + "/" + name + ".png"},
        home + "/" + name + ".log", editorIn(home));
  }
  static std::string presetsOf(const std::string& home) { return home + "/Varnel Labs/Sorbel 3/Presets"; }
  static std::string databaseOf(const std::string& home) { return home + "/Varnel Labs/Sorbel 3/Data/VarnelPresetsDB"; }
  static void settings(const std::string& home, const std::string& lines) {
    const std::string dir = home + "/VarnelLabs";
    mkdir(home.c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/varnelsorbel3.conf") << "[General]\nVL_SHOW_FIRST_TIME_UI=true\n" << lines;
  }

  std::string m_input;
};

// Eight editors started together on a fresh home: each ends by itself, every shipped
// preset file lands in its collection, and every file is recorded in the database once.
// The shipped collections are made larger than the product's so that the starts overlap.
TEST_F(EditorsFirstStart, EditorsStartingTogetherSeedAndRecordEachPresetOnce) {
  const QString shipped = q(m_root) + "/shipped";
  const QDir product(QFileInfo(q(VL_TEST_REAL_APP)).absolutePath() + "/presets");
  const QStringList productFiles = presetFiles(product.path());
  ASSERT_EQ(productFiles.size(), 20) << product.path().toStdString();
  QStringList expected;
  for (const QString& file : productFiles) {
    const QString collection = file.section('/', 0, 0);
    QDir().mkpath(shipped + "/" + collection);
    for (int k = 0; k < 15; ++k) {
      const QString name = QString("%1/%2_%3").arg(collection).arg(k).arg(file.section('/', 1));
      ASSERT_TRUE(QFile::copy(product.filePath(file), shipped + "/" + name));
      expected << name;
    }
  }
  expected.sort();

  const std::string home = m_root + "/home";
  setenv("VL_PRESETS_SOURCE", shipped.toUtf8().constData(), 1);
  std::vector<std::unique_ptr<HostRun>> runs;
  for (int i = 0; i < 8; ++i) runs.push_back(silentRun(home, "run" + std::to_string(i)));
  unsetenv("VL_PRESETS_SOURCE");
  const Clock::time_point deadline = after(kRunSeconds);
  for (int i = 0; i < 8; ++i) {
    const int st = runs[i]->waitUntil(deadline);
    ASSERT_NE(st, -1) << "silent run " << i << " had not ended after " << kRunSeconds << " s:\n" << runs[i]->output();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "run " << i << ":\n" << runs[i]->output();
    EXPECT_EQ(runs[i]->output().find("database is locked"), std::string::npos) << runs[i]->output();
  }
  const QStringList seeded = presetFiles(q(presetsOf(home)));
  EXPECT_EQ(perCollection(seeded), perCollection(expected));
  EXPECT_EQ(seeded.size(), expected.size());
  // Nothing half-made is left in the presets folder.
  const QStringList hidden = QDir(q(presetsOf(home))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& name : hidden) EXPECT_FALSE(name.contains("partial") || name.contains(".tmp")) << name.toStdString();
  const QString db = q(databaseOf(home));
  EXPECT_EQ(rows(db, "SELECT genre, COUNT(*) FROM effects_cache_t GROUP BY genre"), perCollection(expected).replaceInStrings(": ", "|"));
  EXPECT_EQ(rows(db, "SELECT fileName, COUNT(*) FROM effects_cache_t GROUP BY fileName HAVING COUNT(*) > 1"),
            QStringList{});
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM effects_cache_t"), QStringList{QString::number(expected.size())});
}

// A damaged database with a last used collection or a pending sync: the silent run
// neither waits for a person nor changes the damaged file; it notes the damage in the
// run's log and hands the image back. All cases run side by side, each in a home of its own.
TEST_F(EditorsFirstStart, DamagedDatabaseNeverHoldsASilentRun) {
  // A home with the shipped collections recorded, made by one silent run.
  const std::string base = m_root + "/base";
  {
    auto run = silentRun(base, "base");
    const int st = run->waitUntil(after(kRunSeconds));
    ASSERT_TRUE(st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0) << run->output();
  }
  QFile goodFile(q(databaseOf(base)));
  ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
  const QByteArray good = goodFile.readAll();
  ASSERT_GE(good.size(), 3 * 4096);
  ASSERT_EQ(rows(q(databaseOf(base)), "SELECT COUNT(*) FROM effects_cache_t"), QStringList{"20"});
  const int pageSize = (uchar(good[16]) << 8) | uchar(good[17]);

  // The damage, as the bytes of the file (a folder when empty and marked so).
  struct Kind {
    const char* name;
    QByteArray bytes;
    bool folder = false;
  };
  QByteArray garbage(good.size(), 0);
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) % 251);
  QByteArray zeroed = good;
  for (int i = pageSize; i < 2 * pageSize; ++i) zeroed[i] = 0;
  QByteArray flipped = good;
  flipped[pageSize] = char(flipped[pageSize] ^ 0x08);  // the page type of the second page
  QByteArray foreign;
  {
    const QString path = q(m_root) + "/foreign.db";
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign_maker");
      db.setDatabaseName(path);
      ASSERT_TRUE(db.open());
      QSqlQuery make(db);
      ASSERT_TRUE(make.exec("CREATE TABLE notes (title TEXT, body TEXT)"));
      ASSERT_TRUE(make.exec("INSERT INTO notes VALUES ('a', 'b')"));
    }
    QSqlDatabase::removeDatabase("foreign_maker");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    foreign = f.readAll();
  }
  const std::vector<Kind> kinds = {{"garbage", garbage},
                                   {"truncated", good.left(good.size() / 2 + 100)},
                                   {"zeroed pages", zeroed},
                                   {"header only", good.left(100)},
                                   {"flipped bit", flipped},
                                   {"foreign schema", foreign},
                                   {"folder", QByteArray(), true}};
  struct Case {
    std::string name, home;
    QByteArray bytes;
    std::unique_ptr<HostRun> run;
  };
  std::vector<Case> cases;
  for (const Kind& kind : kinds) {
    for (const bool pending : {false, true}) {
      Case c;
      c.name = std::string(kind.name) + (pending ? ", sync pending" : ", last used collection");
      c.home = m_root + "/case" + std::to_string(cases.size());
      c.bytes = kind.bytes;
      mkdir(c.home.c_str(), 0700);
      ASSERT_EQ(std::system(("cp -r '" + base + "/Varnel Labs' '" + c.home + "/'").c_str()), 0);
      const QString db = q(databaseOf(c.home));
      QFile::remove(db);
      if (kind.folder) {
        ASSERT_TRUE(QDir().mkpath(db));
        std::ofstream((databaseOf(c.home) + "/inside").c_str()) << "a file in the folder";
      } else {
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(kind.bytes), kind.bytes.size());
      }
      settings(c.home, pending ? "DB_SYNC_REQUIRED=true\n"
                               : "DB_SYNC_REQUIRED=false\nLAST_USED_COLLECTION=Crisp Collection\nVL_LOCALDB_NAME=" +
                                     databaseOf(c.home) + "\n");
      cases.push_back(std::move(c));
    }
  }
  for (Case& c : cases) c.run = silentRun(c.home, "run");
  const Clock::time_point deadline = after(kRunSeconds);
  for (Case& c : cases) {
    const int st = c.run->waitUntil(deadline);
    EXPECT_NE(st, -1) << c.name << ": the silent run had not ended after " << kRunSeconds << " s\n"
                      << c.run->output();
    if (st == -1) continue;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.name << "\n" << c.run->output();
    EXPECT_TRUE(QFileInfo::exists(q(c.home + "/run.png"))) << c.name;
    // The damaged file is where it was, as it was.
    const QString db = q(databaseOf(c.home));
    if (c.bytes.isEmpty()) {
      EXPECT_TRUE(QFileInfo(db).isDir()) << c.name;
    } else {
      QFile f(db);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
      EXPECT_TRUE(f.readAll() == c.bytes) << c.name << ": the damaged file was changed";
    }
    // The editor said what is wrong with which file (its standard error reaches the log).
    EXPECT_NE(c.run->output().find("the effects database " + databaseOf(c.home) + " cannot be used"), std::string::npos)
        << c.name << ":\n" << c.run->output();
  }
}

}  // namespace
