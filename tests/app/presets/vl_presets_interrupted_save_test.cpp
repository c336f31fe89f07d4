// Saving a preset while another editor saves the same one, or when the editor ends
// midway: the other editor is this test program run again on the same home (a child
// process), which stops at a step of writing the file and is then killed with SIGKILL or
// let go on. Whatever happened, the collection's tiles are the preset files on disk, each
// once and holding what its file holds, and no editor is told what is not so.
#include <QLineEdit>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "child_wait.h"
#include "modal_answers.h"
#include "preset_reader.h"
#include "presets_fixture.h"
#include "vl_save_preset_dialog.h"

extern "C" char** environ;


namespace {

using apptest::ModalAnswers;
namespace fs = std::filesystem;

const piParam kSoft{1, 10, 0.5, 1, 1.5, 0, 0, 1, 2};
const piParam kFirst{2, 6, 0.4, 2, 1.0, 1, 0.3, 1, 2};
const piParam kSecond{3, 12, 0.7, 1.5, 2.0, 2, 0.5, 2, 3};

// How long the test waits for a child editor to reach its step: far beyond a start of the
// window on a busy machine.
constexpr int kStepWaitMs = 120000;

// Whether target is the file of the preset named name.
bool isFileOf(const std::string& target, const QString& name) {
  const std::string file = "/" + QString(name).replace(' ', '_').toStdString() + ".vpp";
  return target.size() > file.size() && target.compare(target.size() - file.size(), file.size(), file) == 0;
}

// A list as lines, for comparing and printing.
std::string lines(const QStringList& list) { return list.join("\n").toStdString(); }

const char* const kSteps[] = {"create", "write", "sync", "close", "rename", "sync folder"};

ModalAnswers::Answer saveAs(const QString& name) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<VlSavePresetDialog*>(w);
    ASSERT_NE(d, nullptr);
    d->nameField()->setText(name);
    const auto found = d->collectionList()->findItems("Portraits", Qt::MatchExactly);
    if (!found.isEmpty()) d->collectionItemClicked(found[0]);
    d->okClicked();
  };
}

// The rows of the collection Portraits: "file name|params" sorted, the file's name alone.
QStringList portraitRows() {
  QStringList out;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "interrupted_test_reader");
    db.setDatabaseName(vlDataFolder() + "VarnelPresetsDB");
    EXPECT_TRUE(db.open());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("SELECT fileName, name, params FROM effects_cache_t WHERE genre = 'Portraits'"));
    while (q.next()) {
      piParam p{};
      const QByteArray blob = q.value(2).toByteArray();
      std::memcpy(&p, blob.constData(), std::min<size_t>(sizeof p, size_t(blob.size())));
      out << QFileInfo(q.value(0).toString()).fileName() + " " + q.value(1).toString() + " " +
                 QString::number(p.Strength) + "/" + QString::number(p.Radius);
    }
  }
  QSqlDatabase::removeDatabase("interrupted_test_reader");
  out.sort();
  return out;
}

// What the preset files of the folder hold, in the same form.
QStringList portraitFiles(const QString& folder) {
  QStringList out;
  PresetReader reader("VarnelSorbel", nullptr);
  for (const QString& f : QDir(folder).entryList({"*.vpp"}, QDir::Files)) {
    if (reader.readFile(folder + "/" + f) < 1) continue;
    const PresetItem* p = reader.currentPreset();
    out << f + " " + p->name + " " + QString::number(p->params.Strength) + "/" + QString::number(p->params.Radius);
  }
  out.sort();
  return out;
}

// The child's side, run when the program was started by ChildEditor: on the parent's home,
// the window opens, the sliders take the values asked for, and the preset is saved into
// Portraits; at the step asked for (of that preset's file) the child says so on its pipe
// and waits for one byte on the other before going on. The texts of the boxes it met go
// into a file.
class ChildSide {
public:
  static bool active() { return std::getenv("VL_CHILD_EDITOR_OUT") != nullptr; }
  // Before the window opens: the parent's presets and database.
  static void enterParentHome() { ::setenv("XDG_DATA_HOME", std::getenv("VL_CHILD_EDITOR_DATA"), 1); }
  template <class Fixture>
  static void run(Fixture& f, std::unique_ptr<MyMainWindow>& w) {
    const int out = std::atoi(std::getenv("VL_CHILD_EDITOR_OUT"));
    const int in = std::atoi(std::getenv("VL_CHILD_EDITOR_IN"));
    const int step = std::atoi(std::getenv("VL_CHILD_EDITOR_STEP"));
    const QString name = QString::fromUtf8(std::getenv("VL_CHILD_EDITOR_NAME"));
    piParam params = std::atoi(std::getenv("VL_CHILD_EDITOR_SECOND")) ? kSecond : kFirst;
    w->setParams(&params);
    vl::setAtomicFileFault([=](vl::AtomicStep at, const std::string& target) {
      if (int(at) != step || !isFileOf(target, name)) return 0;
      char c = 's';
      if (::write(out, &c, 1) != 1) std::_Exit(3);
      pollfd p{in, POLLIN, 0};
      if (::poll(&p, 1, kStepWaitMs) != 1 || ::read(in, &c, 1) != 1) std::_Exit(4);  // the parent is gone
      return 0;
    });
    ModalAnswers answers;
    answers.then(saveAs(name)).button(QMessageBox::Yes);
    f.panelOf(w)->doSavePreset();
    vl::setAtomicFileFault(nullptr);
    std::ofstream(std::getenv("VL_CHILD_EDITOR_TEXTS")) << answers.texts.join("\n").toStdString();
  }
};

// One child editor saving name; see ChildSide.
class ChildEditor {
public:
  ChildEditor(const std::string& test, const QString& name, int step, bool second, const fs::path& dir)
      : m_texts(dir / "texts.txt"), m_dir(dir) {
    int toParent[2], toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) return;
    m_from = toParent[0];
    m_to = toChild[1];
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("VL_CHILD_EDITOR_OUT=" + std::to_string(toParent[1]));
    env.push_back("VL_CHILD_EDITOR_IN=" + std::to_string(toChild[0]));
    env.push_back("VL_CHILD_EDITOR_STEP=" + std::to_string(step));
    env.push_back("VL_CHILD_EDITOR_NAME=" + name.toStdString());
    env.push_back(std::string("VL_CHILD_EDITOR_SECOND=") + (second ? "1" : "0"));
    env.push_back(std::string("VL_CHILD_EDITOR_DATA=") + std::getenv("XDG_DATA_HOME"));
    env.push_back("VL_CHILD_EDITOR_TEXTS=" + m_texts.string());
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=" + test;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toParent[1]);
    ::close(toChild[0]);
  }
  ~ChildEditor() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_from);
    ::close(m_to);
  }
  // True when the child reached its step within the bound (a failure names it otherwise).
  bool atStep() {
    pollfd p{m_from, POLLIN, 0};
    char c = 0;
    if (m_pid > 0 && ::poll(&p, 1, kStepWaitMs) == 1 && ::read(m_from, &c, 1) == 1) return true;
    ADD_FAILURE() << "the child editor did not reach its step:\n"
                  << apptest::readText(m_dir / "stdout.txt") << apptest::readText(m_dir / "stderr.txt");
    return false;
  }
  // Kills the child where it stands; true when SIGKILL ended it.
  bool kill() {
    ::kill(m_pid, SIGKILL);
    int status = 0;
    const bool ended = vltest::waitChild(m_pid, &status, "the killed child editor");
    m_pid = -1;
    return ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  // Lets the child go on to the end of its save; its exit status (0: its test passed).
  int goOn() {
    const char c = 'g';
    if (::write(m_to, &c, 1) != 1) return -1;
    int status = 0;
    const bool ended = vltest::waitChild(m_pid, &status, "the child editor going on");
    m_pid = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string texts() const { return apptest::readText(m_texts); }

private:
  pid_t m_pid = -1;
  int m_from = -1, m_to = -1;
  fs::path m_texts;
  fs::path m_dir;
};

class InterruptedSave : public apptest::PresetsWindow {
protected:
  void SetUp() override {
    PresetsWindow::SetUp();
    collection("Portraits", {{"Soft", 1, kSoft}});
    QSettings().setValue("LAST_USED_COLLECTION", "Portraits");
    dir = apptest::makeTempDir("childeditor");
  }
  void TearDown() override {
    vl::setAtomicFileFault(nullptr);
    fs::remove_all(dir);
    PresetsWindow::TearDown();
  }
  QString folder() const { return vlPresetsFolder() + "/Portraits"; }
  static std::string testName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
  }
  // The tiles after the collection is loaded again: "file name strength/radius", sorted.
  QStringList tilesAfterReload() {
    panel()->reloadCurrentCollection();
    QStringList out;
    for (auto* t : panel()->tiles()) {
      const PresetItem* p = t->presetItem();
      out << QFileInfo(p->filePath).fileName() + " " + p->name + " " + QString::number(p->params.Strength) + "/" +
                 QString::number(p->params.Radius);
    }
    out.sort();
    return out;
  }
  void save(const QString& name, piParam params) {
    w->setParams(&params);
    ModalAnswers answers;
    answers.then(saveAs(name)).button(QMessageBox::Yes);
    panel()->doSavePreset();
    EXPECT_EQ(answers.texts.filter("Failed").size(), 0) << answers.texts.join("\n").toStdString();
  }

  // Runs body for every step of writing a preset's file, for a new preset and over one
  // (saved first with other values), with the preset's name and the files before.
  template <class Body>
  void eachStepAndKind(Body body) {
    for (int step = 0; step < int(std::size(kSteps)); ++step) {
      for (const bool over : {false, true}) {
        const QString name = QString("%1 %2").arg(over ? "Over" : "New").arg(step);
        SCOPED_TRACE(std::string(kSteps[step]) + (over ? ", over a preset" : ", a new preset"));
        if (over) save(name, kSecond);
        body(step, over, name, portraitFiles(folder()));
      }
    }
  }
  // Opens the window. In a child editor (ChildEditor) the child's save runs on it, and
  // false says that the test has nothing more to do.
  bool openAsParent() {
    if (ChildSide::active()) ChildSide::enterParentHome();
    open();
    if (!ChildSide::active()) return true;
    ChildSide::run(*this, w);
    return false;
  }

public:
  VlPresets* panelOf(std::unique_ptr<MyMainWindow>& window) const { return window->presets(); }

protected:
  fs::path dir;
};

// An editor killed at each step of saving a new preset and of saving over one: the tiles
// are the files on disk, each once, with their files' values (a kill at the rename left a
// tile without a file, and one after it two tiles of one name, one with values no file
// holds).
TEST_F(InterruptedSave, AnEditorKilledAtAnyStepLeavesTheTilesTheFiles) {
  if (!openAsParent()) return;
  eachStepAndKind([&](int step, bool over, const QString& name, const QStringList& before) {
    {
      ChildEditor child(testName(), name, step, false, dir);
      ASSERT_TRUE(child.atStep());
      EXPECT_TRUE(child.kill());
    }
    // The kill came before the file took its place, or after: the file is the old one
    // or the new one, whole.
    const QStringList files = portraitFiles(folder());
    if (step < int(vl::AtomicStep::SyncFolder)) {
      EXPECT_EQ(lines(files), lines(before));
    }
    EXPECT_EQ(files.size(), before.size() + (over || step < int(vl::AtomicStep::SyncFolder) ? 0 : 1));
    EXPECT_EQ(lines(tilesAfterReload()), lines(files));
    EXPECT_EQ(lines(portraitRows()), lines(files));
  });
}

// A save whose file fails at each step (the system's error through the failure seam): the
// box names the file and the reason, the file stays as it was and so do its rows and tiles;
// a folder that cannot be synced comes after the file took its place, which is said as it
// is, with one row and one tile for the new file.
TEST_F(InterruptedSave, ASaveFailingAtAnyStepSaysWhyAndTheTilesStayTheFiles) {
  open();
  eachStepAndKind([&](int step, bool over, const QString& name, const QStringList& before) {
    vl::setAtomicFileFault([&](vl::AtomicStep at, const std::string& target) {
      return int(at) == step && isFileOf(target, name) ? EIO : 0;
    });
    piParam p = kFirst;
    w->setParams(&p);
    ModalAnswers answers;
    answers.then(saveAs(name)).button(QMessageBox::Yes);
    testing::internal::CaptureStderr();
    panel()->doSavePreset();
    const std::string err = testing::internal::GetCapturedStderr();
    vl::setAtomicFileFault(nullptr);
    const QString told = answers.texts.join("\n");
    EXPECT_TRUE(told.contains("Input/output error")) << told.toStdString();
    EXPECT_NE(err.find("Input/output error"), std::string::npos) << err;
    const QStringList files = portraitFiles(folder());
    if (step < int(vl::AtomicStep::SyncFolder)) {
      EXPECT_TRUE(told.contains("Save Preset Failed")) << told.toStdString();
      EXPECT_EQ(lines(files), lines(before));
    } else {
      EXPECT_TRUE(told.contains("its folder could not be synced")) << told.toStdString();
      EXPECT_FALSE(told.contains("Failed")) << told.toStdString();
      EXPECT_EQ(files.size(), before.size() + (over ? 0 : 1));
      EXPECT_EQ(files.filter(QString(name).replace(' ', '_')).value(0).section(' ', -1), "2/6");
    }
    EXPECT_EQ(lines(portraitRows()), lines(files));
    EXPECT_EQ(lines(tilesAfterReload()), lines(files));
  });
}

// Two editors saving one name: one file and one row whichever renames last, and its
// values; the editor whose file was replaced after its rename is told so, the other is
// told nothing (its save stood when it ended).
TEST_F(InterruptedSave, TwoEditorsSavingOneNameEndWithOneFileAndOneRow) {
  if (!openAsParent()) return;
  const struct {
    vl::AtomicStep childStopsAt;  // the parent saves while the child stands there
    bool childWins;
  } cases[] = {{vl::AtomicStep::Rename, true}, {vl::AtomicStep::SyncFolder, false}};
  int n = 0;
  for (const auto& c : cases) {
    const QString name = QString("Both %1").arg(n++);
    SCOPED_TRACE(kSteps[int(c.childStopsAt)]);
    ChildEditor child(testName(), name, int(c.childStopsAt), true, dir);
    ASSERT_TRUE(child.atStep());
    save(name, kFirst);
    EXPECT_EQ(child.goOn(), 0);
    const std::string told = child.texts();
    const QString file = QString(name).replace(' ', '_') + ".vpp";
    const piParam& won = c.childWins ? kSecond : kFirst;
    const QString wins = file + " " + name + " " + QString::number(won.Strength) + "/" + QString::number(won.Radius);
    const QStringList files = portraitFiles(folder()).filter(file);
    EXPECT_EQ(lines(files), wins.toStdString());
    EXPECT_EQ(lines(portraitRows().filter(file)), wins.toStdString());
    EXPECT_EQ(lines(tilesAfterReload().filter(file)), wins.toStdString());
    if (c.childWins)
      EXPECT_EQ(told, "") << told;
    else
      EXPECT_NE(told.find("another editor saved a preset of the same name"), std::string::npos) << told;
  }
}

}  // namespace
