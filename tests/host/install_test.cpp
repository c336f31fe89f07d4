// `cmake --install` into a temporary prefix: the programs, the engine with its header,
// pkg-config file and CMake package, the private folder of the plug-in and the image
// module, the manual page and the collections land where a Linux prefix keeps them; no
// installed file names the build or source tree; a C program builds against the engine
// both ways; the installed host runs with the build folder hidden from it and finds the
// rest relative to itself; a first run puts the built-in collections into the user's
// empty data folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "command_output.h"
#include "host/host_document.h"

namespace fs = std::filesystem;

namespace {

using Output = vltest::CommandOutput;

Output run(const std::string& cmd) { return vltest::runCommand(cmd + " 2>&1", 300); }

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

const fs::path kBin = VL_TEST_BINDIR, kLib = VL_TEST_LIBDIR, kPkgLib = kLib / "vlisorbel";
const std::string kVersion = VL_TEST_VERSION;

// One install of this build for the program's tests, removed at its end.
class Installed : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/vl_install_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    s_root = tmpl;
    s_prefix = s_root / "prefix";
    const Output o = run(q(VL_TEST_CMAKE) + " --install " + q(VL_TEST_BINARY_DIR) + " --prefix " + q(s_prefix));
    s_installed = o.status == 0;
    s_log = o.text;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(s_root, ec);
  }
  void SetUp() override { ASSERT_TRUE(s_installed) << s_log; }

  static fs::path s_root, s_prefix;
  static bool s_installed;
  static std::string s_log;
};
fs::path Installed::s_root, Installed::s_prefix;
bool Installed::s_installed = false;
std::string Installed::s_log;

TEST_F(Installed, LaysOutProgramsLibraryPackageAndPrivateFolder) {
  const fs::path& p = s_prefix;
  for (const fs::path& file :
       {kBin / "sorbelhost", kBin / "varnelsorbel3", kLib / ("libvlisorbel30.so." + kVersion),
        kPkgLib / "sorbelfilter.so", kPkgLib / "libvlImageIO.so", fs::path(VL_TEST_INCLUDEDIR) / "vlisorbel30.h",
        kLib / "pkgconfig/vlisorbel30.pc", kLib / "cmake/vlisorbel30/vlisorbel30Config.cmake",
        kLib / "cmake/vlisorbel30/vlisorbel30ConfigVersion.cmake", kLib / "cmake/vlisorbel30/vlisorbel30Targets.cmake",
        fs::path(VL_TEST_MANDIR) / "man1/sorbelhost.1",
        fs::path(VL_TEST_DATADIR) / "vlisorbel/presets/Crisp Collection/Sharp_Smooth.vpp",
        fs::path(VL_TEST_DATADIR) / "vlisorbel/Docs/UsersGuide.pdf"})
    EXPECT_TRUE(fs::is_regular_file(p / file)) << file;
  // Only the engine is a public library; the modules stay in the package's folder.
  for (const char* file : {"sorbelfilter.so", "libvlImageIO.so"}) EXPECT_FALSE(fs::exists(p / kLib / file)) << file;

  // libvlisorbel30.so -> libvlisorbel30.so.3 -> libvlisorbel30.so.3.1.0, the soname the major one.
  const std::string soname = "libvlisorbel30.so." VL_TEST_VERSION_MAJOR;
  EXPECT_EQ(fs::read_symlink(p / kLib / "libvlisorbel30.so"), soname);
  EXPECT_EQ(fs::read_symlink(p / kLib / soname), "libvlisorbel30.so." + kVersion);
  const Output dyn = run("readelf -d " + q(p / kLib / ("libvlisorbel30.so." + kVersion)));
  EXPECT_NE(dyn.text.find("Library soname: [" + soname + "]"), std::string::npos) << dyn.text;

  // No installed file names the trees it was built from (run paths, line tables, macros,
  // the package files). A sanitizer build is the exception: GCC writes each checked file's
  // full name into the sanitizers' reports, past any prefix map.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr bool kNamesTheTrees = true;
#else
  constexpr bool kNamesTheTrees = false;
#endif
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(p)) {
    if (kNamesTheTrees) break;
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const std::string bytes = readFile(e.path());
    EXPECT_EQ(bytes.find(VL_TEST_SOURCE_DIR), std::string::npos) << e.path() << " names " << VL_TEST_SOURCE_DIR;
    EXPECT_EQ(bytes.find(VL_TEST_BINARY_DIR), std::string::npos) << e.path() << " names " << VL_TEST_BINARY_DIR;
  }
  // The line tables the default build promises for debuggers (relative file names).
  const Output sections = run("readelf -S " + q(p / kLib / ("libvlisorbel30.so." + kVersion)));
  EXPECT_NE(sections.text.find(".debug_line"), std::string::npos) << sections.text;
}

// A C program calls the engine: 8-bit samples become 15-bit ones (times 128).
const char kTinyProgram[] = R"(#include <stdio.h>
#include <vlisorbel30.h>
int main(void) {
  const uint8_t src[3] = {0, 1, 255};
  uint16_t dst[3] = {7, 7, 7};
  if (vlSetupLib(0) != 0) return 3;
  if (psC1U8toU15(src, 3, 3, 1, dst, 6) != 1) return 4;
  printf("%u %u %u\n", dst[0], dst[1], dst[2]);
  return 0;
}
)";

TEST_F(Installed, ACProgramBuildsAndRunsAgainstItWithPkgConfigAndWithCMake) {
  const fs::path work = s_root / "tiny";
  fs::create_directories(work);
  writeFile(work / "tiny.c", kTinyProgram);

  const std::string pc = "env PKG_CONFIG_PATH=" + q(s_prefix / kLib / "pkgconfig") + " " + q(VL_TEST_PKG_CONFIG);
  Output o = run(pc + " --modversion vlisorbel30");
  EXPECT_EQ(o.text, kVersion + "\n");
  o = run(q(VL_TEST_C_COMPILER) + " " VL_TEST_TINY_FLAGS " " + q(work / "tiny.c") + " -o " + q(work / "tiny_pc") + " $(" + pc +
          " --cflags --libs vlisorbel30) -Wl,-rpath,$(" + pc + " --variable=libdir vlisorbel30)");
  ASSERT_EQ(o.status, 0) << o.text;
  o = run(q(work / "tiny_pc"));
  EXPECT_EQ(o.status, 0) << o.text;
  EXPECT_EQ(o.text, "0 128 32640\n");

  writeFile(work / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\nproject(tiny C)\n"
                                     "find_package(vlisorbel30 " VL_TEST_VERSION_MAJOR " REQUIRED)\n"
                                     "add_executable(tiny tiny.c)\n"
                                     "target_link_libraries(tiny PRIVATE vlisorbel30::vlisorbel30)\n");
  o = run(q(VL_TEST_CMAKE) + " -S " + q(work) + " -B " + q(work / "build") + " -G " + q(VL_TEST_GENERATOR) +
          " -DCMAKE_MAKE_PROGRAM=" + q(VL_TEST_MAKE_PROGRAM) + " -DCMAKE_C_COMPILER=" + q(VL_TEST_C_COMPILER) +
          " -DCMAKE_PREFIX_PATH=" + q(s_prefix) + " \"-DCMAKE_C_FLAGS=" VL_TEST_TINY_FLAGS "\" && " + q(VL_TEST_CMAKE) +
          " --build " + q(work / "build"));
  ASSERT_EQ(o.status, 0) << o.text;
  o = run(q(work / "build/tiny"));
  EXPECT_EQ(o.status, 0) << o.text;
  EXPECT_EQ(o.text, "0 128 32640\n");

  // The package is for the same major version only.
  writeFile(work / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\nproject(tiny C)\n"
                                     "find_package(vlisorbel30 99 REQUIRED)\n");
  o = run(q(VL_TEST_CMAKE) + " -S " + q(work) + " -B " + q(work / "build99") + " -G " + q(VL_TEST_GENERATOR) +
          " -DCMAKE_MAKE_PROGRAM=" + q(VL_TEST_MAKE_PROGRAM) + " -DCMAKE_C_COMPILER=" + q(VL_TEST_C_COMPILER) +
          " -DCMAKE_PREFIX_PATH=" + q(s_prefix));
  EXPECT_NE(o.status, 0) << o.text;
}

// Whether this process may hide a folder from a command (a mount namespace of its own).
bool canHideFolders() { return run("unshare -rm true").status == 0; }

TEST_F(Installed, HostFiltersAPhotoWithTheBuildFolderHiddenAndFindsTheBuiltInCollections) {
  if (access((s_prefix / kBin / "varnelsorbel3").c_str(), X_OK) != 0)
    GTEST_SKIP() << "the editing application is not built";
  const fs::path& root = s_root;
  HostDocument doc = HostDocument::blank(64, 48, 8);
  for (size_t i = 0; i < doc.pixels.size(); ++i) doc.pixels[i] = uint8_t(i * 7 % 251);
  std::string error;
  ASSERT_TRUE(saveDocument((root / "in.png").string(), doc, &error)) << error;

  // The user's folders are empty; nothing points at the build, which an empty folder
  // covers where this process may do so.
  const bool hide = canHideFolders();
  if (!hide) std::fprintf(stderr, "note: no mount namespace here; the build folder stays visible\n");
  const std::string hidden = hide ? "unshare -rm sh -c 'mount -t tmpfs none \"$0\" && exec \"$@\"' " +
                                        q(VL_TEST_BINARY_DIR) + " "
                                  : std::string();
  const std::string env = "env -u VL_APP_PATH -u VL_PLUGIN_PATH -u VL_IPC_DIR -u VL_ENGINE_LIB -u VL_IMAGEIO_LIB "
                          "QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=" + q(root / "data") +
                          " XDG_CONFIG_HOME=" + q(root / "config") + " XDG_CACHE_HOME=" + q(root / "cache") +
                          " XDG_RUNTIME_DIR=" + q(root) + " " + hidden;
  const std::string host = q(s_prefix / kBin / "sorbelhost");
  if (hide) {
    const Output ls = run(env + "ls -A " + q(VL_TEST_BINARY_DIR));
    ASSERT_EQ(ls.status, 0) << ls.text;
    ASSERT_EQ(ls.text, "") << "the build folder is not hidden";
  }
  Output o = run(env + host + " --params 2,8,0.5,1,1.5,1,0.3,1,2 " + q(root / "in.png") + " " + q(root / "out.png"));
  ASSERT_EQ(o.status, 0) << o.text;
  HostDocument out;
  ASSERT_TRUE(loadDocument((root / "out.png").string(), &out, &error)) << error;
  EXPECT_NE(out.pixels, doc.pixels) << "the photo was not filtered";

  const fs::path presets = root / "data/Varnel Labs/Sorbel 3/Presets";
  for (const char* c : {"Cartoon Collection", "Crisp Collection", "Skin Collection", "Stylized Edges Collection"})
    EXPECT_TRUE(fs::is_directory(presets / c)) << c;
  EXPECT_TRUE(fs::exists(root / "data/Varnel Labs/Sorbel 3/Data/VarnelPresetsDB"));

  // --version names the plug-in and the engine installed with the host.
  o = run(env + host + " --version");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text, "sorbelhost " + kVersion + "\nplug-in sorbelfilter.so " + kVersion + "\nengine libvlisorbel30 " +
                        kVersion + "\n");

  // VL_APP_PATH still names the application the plug-in starts.
  o = run(env + "env VL_APP_PATH=/nonexistent/editor " + host + " --set CIT_=1 " + q(root / "in.png") + " " +
          q(root / "out2.png"));
  EXPECT_EQ(o.status, 1) << o.text;
  EXPECT_NE(o.text.find("/nonexistent/editor"), std::string::npos) << o.text;
}

// The user's guide is laid out the same at every build: no date, fonts in a fixed order.
TEST(UserGuide, TwoLayoutsAreTheSameFile) {
#ifndef VL_TEST_GUIDE_MAKER
  GTEST_SKIP() << "the editing application is not built";
#else
  char tmpl[] = "/tmp/vl_guide_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  std::string pdf[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path out = root / (std::to_string(i) + ".pdf");
    const Output o = run(q(VL_TEST_GUIDE_MAKER) + " " + q(VL_TEST_GUIDE_SOURCE) + " " + q(out));
    EXPECT_EQ(o.status, 0) << o.text;
    pdf[i] = readFile(out);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  ASSERT_GT(pdf[0].size(), 1000u);
  EXPECT_EQ(pdf[0].find("%PDF-"), 0u);
  EXPECT_EQ(pdf[0].find("/CreationDate (D:"), std::string::npos);
  EXPECT_TRUE(pdf[0] == pdf[1]) << "the two files differ";
#endif
}

// The manual page says what --help says: every option, variable and section.
TEST(ManPage, ListsEveryOptionVariableAndSectionOfHelp) {
  const std::string groff = VL_TEST_GROFF;
  if (groff.empty()) GTEST_SKIP() << "groff is not installed (scripts/install-deps.sh installs groff-base)";
  const fs::path host = fs::path(VL_TEST_BINARY_DIR) / "host/sorbelhost";
  const Output help = run(q(host) + " --help");
  ASSERT_EQ(help.status, 0) << help.text;
  const Output warnings = run(q(groff) + " -man -ww -z " + q(VL_TEST_MAN_PAGE));
  EXPECT_EQ(warnings.status, 0);
  EXPECT_EQ(warnings.text, "") << "groff finds faults in the page";
  const Output page = run("env LC_ALL=C.UTF-8 " + q(groff) + " -man -Tutf8 -P-cbou " + q(VL_TEST_MAN_PAGE));
  ASSERT_EQ(page.status, 0) << page.text;

  // Every option --help names (a word that starts with - and a letter) and every variable
  // of its environment list.
  std::set<std::string> options, variables;
  const std::string separators = " ,|\n";
  for (size_t i = 0; (i = help.text.find('-', i)) != std::string::npos;) {
    const size_t end = help.text.find_first_not_of("-abcdefghijklmnopqrstuvwxyz", i);
    const std::string word = help.text.substr(i, end - i);
    const bool starts = i == 0 || separators.find(help.text[i - 1]) != std::string::npos;
    if (starts && word.find_first_not_of('-') != std::string::npos && word.find_first_not_of('-') <= 2)
      options.insert(word);
    i = end;
  }
  for (size_t i = 0; (i = help.text.find("\n  VL_", i)) != std::string::npos; ++i)
    variables.insert(help.text.substr(i + 3, help.text.find(' ', i + 3) - i - 3));
  ASSERT_GE(options.size(), 10u) << help.text;
  ASSERT_GE(variables.size(), 3u) << help.text;
  // An option as a word of its own in the page.
  auto hasWord = [&](const std::string& w) {
    for (size_t i = 0; (i = page.text.find(w, i)) != std::string::npos; ++i) {
      const size_t after = i + w.size();
      if ((i == 0 || separators.find(page.text[i - 1]) != std::string::npos) &&
          (after == page.text.size() || (separators + "=").find(page.text[after]) != std::string::npos))
        return true;
    }
    return false;
  };
  for (const std::string& o : options) EXPECT_TRUE(hasWord(o)) << o << "\n" << page.text;
  for (const std::string& v : variables) EXPECT_NE(page.text.find(v), std::string::npos) << v;
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "PARAMETERS", "EXIT STATUS",
                              "ENVIRONMENT", "EXAMPLES"})
    EXPECT_NE(page.text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  const Output version = run(q(host) + " --version");
  const std::string first = version.text.substr(0, version.text.find('\n'));
  EXPECT_NE(page.text.find(first), std::string::npos) << first;
}

}  // namespace
