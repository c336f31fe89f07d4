// A real MariaDB server for one test program: made in a temporary folder, listening on a
// free loopback port, with the exchange's tables and functions (exchange_fixture.sql), a
// TLS certificate made by openssl, and a least-privilege login with a password drawn for
// the run. Started by the first test that asks for it, stopped when the program ends.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "child_wait.h"

extern char** environ;

namespace exchangetest {

namespace fs = std::filesystem;

inline std::string findProgram(const char* name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    const fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// Runs a program with its output going to logPath; returns its exit status (-1: not run).
inline int runProgram(const std::vector<std::string>& args, const std::string& logPath,
                      const std::string& stdinText = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int in[2];
  if (::pipe(in) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (rc != 0) {
    ::close(in[1]);
    return -1;
  }
  size_t done = 0;
  while (done < stdinText.size()) {
    const ssize_t n = ::write(in[1], stdinText.data() + done, stdinText.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(in[1]);
  int status = 0;
  if (!vltest::waitChild(pid, &status, args[0])) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a failed program or server said: its ERROR lines, else its last lines, for a failure
// message that outlives the test's folder.
inline std::string logSummary(const std::string& path, size_t lines = 8) {
  std::ifstream in(path);
  std::vector<std::string> errors, last;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line.find("ERROR") != std::string::npos && errors.size() < lines) errors.push_back(line);
    last.push_back(line);
    if (last.size() > lines) last.erase(last.begin());
  }
  std::string text;
  for (const std::string& line : errors.empty() ? last : errors) text += "\n  " + line;
  return text.empty() ? "(nothing logged)" : text;
}

inline int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

inline bool portAnswers(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Whether a server listens on the local socket at path: its file appears when the server
// binds it, a moment before the server listens (a client connecting in between is refused).
inline bool socketAnswers(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (s >= 0) ::close(s);
  return ok;
}

class Server {
public:
  static Server& instance() {
    static Server* server = [] {
      auto* s = new Server;
      s->start();
      return s;
    }();
    return *server;
  }
  // Stops the server if one was started; the test environment calls it at the end.
  static void stopIfStarted() {
    if (started()) instance().stop();
  }

  // Started, with its fixture and the application's login made.
  bool running() const { return m_pid > 0 && m_failure.empty(); }
  int port() const { return m_port; }
  pid_t pid() const { return m_pid; }  // to freeze it (SIGSTOP) and thaw it
  const std::string& user() const { return m_user; }
  const std::string& password() const { return m_password; }
  std::string dir() const { return m_dir.string(); }
  std::string caFile() const { return (m_dir / "tls" / "ca.pem").string(); }
  std::string otherCaFile() const { return (m_dir / "tls" / "other-ca.pem").string(); }
  std::string failure() const { return m_failure; }

  // Statements run as the server's administrator through its socket (DELIMITER allowed).
  bool admin(const std::string& sql) {
    return runProgram({m_client, "--no-defaults", "-S", (m_dir / "sock").string(), "-uroot", "qorvexdb"},
                      (m_dir / "admin.log").string(), sql) == 0;
  }

  // A connection of the test's own, as administrator, for checks.
  QSqlDatabase check() {
    const QString name = QStringLiteral("exchange_check");
    if (QSqlDatabase::contains(name)) {
      QSqlDatabase db = QSqlDatabase::database(name);
      if (db.isOpen()) return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + QString::fromStdString((m_dir / "sock").string()));
    db.setUserName(QStringLiteral("root"));
    db.setDatabaseName(QStringLiteral("qorvexdb"));
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    return db;
  }
  QVariant value(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(check());
    q.prepare(sql);
    for (const QVariant& v : values) q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return q.next() ? q.value(0) : QVariant();
  }

private:
  static bool& started() {
    static bool flag = false;
    return flag;
  }
  void fail(const std::string& why) {
    m_failure = why;
    std::fprintf(stderr, "exchange test server: %s\n", why.c_str());
  }

  void start() {
    started() = true;
    const std::string installer = findProgram("mariadb-install-db"), daemon = findProgram("mariadbd");
    m_client = findProgram("mariadb");
    if (installer.empty() || daemon.empty() || m_client.empty() || findProgram("openssl").empty())
      return fail("mariadb-install-db, mariadbd, mariadb or openssl missing (scripts/install-deps.sh)");
    std::string tmpl = "/tmp/vlexchange.XXXXXX";
    m_dir = ::mkdtemp(&tmpl[0]);
    const std::string log = (m_dir / "server.log").string();
    // A temporary folder of the server's own: the installer's bootstrap names its temporary
    // tables by numbers that collide between servers made side by side in one /tmp.
    const std::string tmpdir = (m_dir / "tmp").string();
    fs::create_directories(tmpdir);
    if (runProgram({installer, "--no-defaults", "--datadir=" + (m_dir / "data").string(), "--tmpdir=" + tmpdir,
                    "--auth-root-authentication-method=normal", "--skip-test-db"},
                   log) != 0)
      return fail("mariadb-install-db failed: " + logSummary(log));
    // A throwaway certificate authority and server certificate, and a second, unrelated one.
    const fs::path tls = m_dir / "tls";
    fs::create_directories(tls);
    const std::string openssl = findProgram("openssl");
    for (const char* name : {"ca", "other-ca"})
      if (runProgram({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                      std::string("/CN=vl test ") + name, "-keyout", (tls / (std::string(name) + "-key.pem")).string(),
                      "-out", (tls / (std::string(name) + ".pem")).string()},
                     log) != 0)
        return fail("openssl could not make a certificate");
    if (runProgram({openssl, "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                    (tls / "server-key.pem").string(), "-out", (tls / "server.csr").string()},
                   log) != 0 ||
        runProgram({openssl, "x509", "-req", "-days", "2", "-in", (tls / "server.csr").string(), "-CA",
                    (tls / "ca.pem").string(), "-CAkey", (tls / "ca-key.pem").string(), "-CAcreateserial", "-out",
                    (tls / "server.pem").string()},
                   log) != 0)
      return fail("openssl could not sign the server certificate");

    m_port = freePort();
    std::vector<std::string> args = {daemon,
                                     "--no-defaults",
                                     "--datadir=" + (m_dir / "data").string(),
                                     "--socket=" + (m_dir / "sock").string(),
                                     "--port=" + std::to_string(m_port),
                                     "--bind-address=127.0.0.1",
                                     "--pid-file=" + (m_dir / "pid").string(),
                                     "--tmpdir=" + tmpdir,
                                     "--log-error=" + log,
                                     "--skip-name-resolve",
                                     "--innodb-buffer-pool-size=16M",
                                     "--innodb-flush-log-at-trx-commit=0",
                                     "--ssl-ca=" + (tls / "ca.pem").string(),
                                     "--ssl-cert=" + (tls / "server.pem").string(),
                                     "--ssl-key=" + (tls / "server-key.pem").string()};
    if (::geteuid() == 0) args.push_back("--user=root");
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The server ends with the test program, even when that one is killed.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      ::dup2(logFd, 1);
      ::dup2(logFd, 2);
      ::execve(argv[0], argv.data(), environ);
      ::_exit(127);
    }
    ::close(logFd);
    if (pid < 0) return fail("mariadbd did not start");
    m_pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(socketAnswers((m_dir / "sock").string()) && portAnswers(m_port))) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = 0;
        return fail("mariadbd stopped at start: " + logSummary(log));
      }
      if (std::chrono::steady_clock::now() > deadline) return fail("mariadbd did not answer within a minute");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream fixture(VL_EXCHANGE_FIXTURE_SQL);
    std::stringstream sql;
    sql << fixture.rdbuf();
    if (runProgram({m_client, "--no-defaults", "-S", (m_dir / "sock").string(), "-uroot"},
                   (m_dir / "admin.log").string(), sql.str()) != 0)
      return fail("the fixture SQL failed:" + logSummary((m_dir / "admin.log").string()) +
                  "\n  the server's log:" + logSummary(log));
    // The application's login: reads everything, writes effects and pictures, runs the functions.
    std::mt19937_64 rng(std::random_device{}());
    const char letters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    m_user = "vlclient";
    for (int i = 0; i < 24; ++i) m_password += letters[rng() % (sizeof letters - 1)];
    const std::string login = "'" + m_user + "'@'127.0.0.1'";
    if (!admin("CREATE USER " + login + " IDENTIFIED BY '" + m_password + "';\n" +
               "GRANT SELECT ON qorvexdb.* TO " + login + ";\n" +
               "GRANT INSERT, UPDATE ON qorvexdb.effects_t TO " + login + ";\n" +
               "GRANT INSERT, UPDATE ON qorvexdb.eximages_t TO " + login + ";\n" +
               "GRANT EXECUTE ON FUNCTION qorvexdb.getScreenName TO " + login + ";\n" +
               "GRANT EXECUTE ON FUNCTION qorvexdb.addUserProductRating TO " + login + ";\n" +
               "GRANT EXECUTE ON FUNCTION qorvexdb.updateUserProductRating TO " + login + ";\n" +
               "GRANT EXECUTE ON FUNCTION qorvexdb.updateProductRating TO " + login + ";\n"))
      return fail("the login could not be made");
  }

  void stop() {
    if (QSqlDatabase::contains(QStringLiteral("exchange_check"))) {
      QSqlDatabase::database(QStringLiteral("exchange_check")).close();
      QSqlDatabase::removeDatabase(QStringLiteral("exchange_check"));
    }
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
        if (std::chrono::steady_clock::now() > deadline) {
          ::kill(m_pid, SIGKILL);
          ::waitpid(m_pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      m_pid = 0;
    }
    if (!m_dir.empty()) {
      std::error_code ignored;
      fs::remove_all(m_dir, ignored);
    }
  }

  fs::path m_dir;
  std::string m_client;
  int m_port = 0;
  pid_t m_pid = 0;
  std::string m_user, m_password, m_failure;
};

// Stops the server after the last test, while the application object still exists.
class ServerEnvironment : public ::testing::Environment {
public:
  void TearDown() override { Server::stopIfStarted(); }
};
inline ::testing::Environment* const kServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// Points the application's exchange settings at the server (through the environment).
inline void useServer(const Server& s, const std::string& password) {
  ::setenv("VL_EXCHANGE_HOST", "127.0.0.1", 1);
  ::setenv("VL_EXCHANGE_PORT", std::to_string(s.port()).c_str(), 1);
  ::setenv("VL_EXCHANGE_USER", s.user().c_str(), 1);
  ::setenv("VL_EXCHANGE_PASSWORD", password.c_str(), 1);
}

}  // namespace exchangetest
