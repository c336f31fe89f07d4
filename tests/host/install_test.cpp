// `cmake --install` into a temporary prefix: the programs, the engine with its header,
// pkg-config file and CMake package, the private folder of the plug-in and the image
// module, the manual pages, the collections and the editor's desktop entry, icons and
// AppStream metadata land where a Linux prefix keeps them; no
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
#include <utility>
#include <vector>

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
        fs::path(VL_TEST_MANDIR) / "man1/sorbelhost.1", fs::path(VL_TEST_MANDIR) / "man1/varnelsorbel3.1",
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

// Width and height from a PNG file's header; 0 x 0 when it is not a PNG.
std::pair<unsigned, unsigned> pngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto be32 = [&](size_t at) {
    unsigned v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// The value of a key of the [Desktop Entry] group ("" when it has none).
std::string desktopValue(const std::string& entry, const std::string& key) {
  const size_t at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return std::string();
  const size_t from = at + key.size() + 2;
  return entry.substr(from, entry.find('\n', from) - from);
}

const char kAppId[] = "com.varnellabs.varnelsorbel3";

// The desktop finds the editor: an entry that validates and starts the installed program
// on the file it is given, its icon in the theme at the usual sizes, AppStream metadata
// that validates, names the entry and carries the build's version.
TEST_F(Installed, PutsTheEditorOnTheDesktop) {
  const fs::path share = s_prefix / VL_TEST_DATADIR;
  const fs::path entryFile = share / "applications" / (std::string(kAppId) + ".desktop");
  const fs::path metaFile = share / "metainfo" / (std::string(kAppId) + ".metainfo.xml");
  ASSERT_TRUE(fs::is_regular_file(entryFile));
  ASSERT_TRUE(fs::is_regular_file(metaFile));
  const std::string entry = readFile(entryFile);
  EXPECT_EQ(desktopValue(entry, "Exec"), "varnelsorbel3 - %f");  // the first argument is not read
  EXPECT_EQ(access((s_prefix / kBin / "varnelsorbel3").c_str(), X_OK), 0);
  const std::string icon = desktopValue(entry, "Icon");
  ASSERT_EQ(icon, "varnelsorbel3");
  for (unsigned side : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const fs::path png = share / "icons/hicolor" / size / "apps" / (icon + ".png");
    EXPECT_EQ(pngSize(readFile(png)), std::make_pair(side, side)) << png;
  }
  for (const char* type : {"image/png", "image/jpeg", "image/tiff"})
    EXPECT_NE(desktopValue(entry, "MimeType").find(std::string(type) + ";"), std::string::npos) << type;

  const std::string meta = readFile(metaFile);
  EXPECT_NE(meta.find("<id>" + std::string(kAppId) + "</id>"), std::string::npos);
  EXPECT_NE(meta.find("<launchable type=\"desktop-id\">" + entryFile.filename().string() + "</launchable>"),
            std::string::npos);
  EXPECT_NE(meta.find("<binary>varnelsorbel3</binary>"), std::string::npos);
  EXPECT_NE(meta.find("<release version=\"" + kVersion + "\""), std::string::npos) << meta;

  // The validators (scripts/install-deps.sh installs both).
  const struct {
    const char* program;
    const char* package;
    std::string arguments;
    const char* says;  // all it prints
  } validators[] = {{VL_TEST_DESKTOP_VALIDATE, "desktop-file-utils", q(entryFile), ""},
                    {VL_TEST_APPSTREAMCLI, "appstream", "validate --no-net " + q(metaFile),
                     "\xe2\x9c\x94 Validation was successful.\n"}};
  for (const auto& v : validators) {
    if (!*v.program) {
      ADD_FAILURE() << "no validator of " << v.package << ": scripts/install-deps.sh installs it";
      continue;
    }
    const Output o = run(q(v.program) + " " + v.arguments);
    EXPECT_EQ(o.status, 0) << v.program << " " << v.arguments << "\n" << o.text;
    EXPECT_EQ(o.text, v.says) << v.program << " has remarks";
  }
}

// --help and --version answer on standard output before anything else starts: no display,
// no channel, no engine. Every other start is a mode, which without a display and with a
// window to show ends at once saying so.
TEST_F(Installed, EditorAnswersHelpAndVersionWithoutADisplay) {
  const fs::path editor = s_prefix / kBin / "varnelsorbel3";
  const fs::path err = s_root / "editor.err";
  const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u VL_ENGINE_LIB "
                          "-u VL_IMAGEIO_LIB XDG_RUNTIME_DIR=" + q(s_root) + " ";
  const struct {
    const char* args;
    int status;
    std::string out;  // standard output starts with it
    const char* err;  // standard error
  } cases[] = {
      {"--version", 0, "varnelsorbel3 " + kVersion + "\n", ""},
      {"--help", 0, "usage: varnelsorbel3\n", ""},
      {"--help extra", 255, "", "varnelsorbel3: no display: DISPLAY is not set\n"},
      {"--bogus", 255, "", "varnelsorbel3: no display: DISPLAY is not set\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Output o = vltest::runCommand(env + q(editor) + " " + c.args + " 2>" + q(err), 60);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.text.substr(0, c.out.size()), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(o.text, "");
    }
    EXPECT_EQ(readFile(err), c.err);
  }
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

// Each manual page says what its program's --help says: every option, variable and
// section.
TEST(ManPage, ListsEveryOptionVariableAndSectionOfHelp) {
  const std::string groff = VL_TEST_GROFF;
  if (groff.empty()) GTEST_SKIP() << "groff is not installed (scripts/install-deps.sh installs groff-base)";
  const struct {
    std::string program, page;
    size_t leastOptions;  // what --help names at least, so that a failed reading shows
    std::vector<const char*> sections;
  } pages[] = {
      {(fs::path(VL_TEST_BINARY_DIR) / "host/sorbelhost").string(), VL_TEST_MAN_PAGE, 10,
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "PARAMETERS", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"}},
      {VL_TEST_REAL_APP, VL_TEST_APP_MAN_PAGE, 2,
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"}},
  };
  for (const auto& m : pages) {
    SCOPED_TRACE(m.page);
    const Output help = run(q(m.program) + " --help");
    ASSERT_EQ(help.status, 0) << help.text;
    const Output warnings = run(q(groff) + " -man -ww -z " + q(m.page));
    EXPECT_EQ(warnings.status, 0);
    EXPECT_EQ(warnings.text, "") << "groff finds faults in the page";
    const Output page = run("env LC_ALL=C.UTF-8 " + q(groff) + " -man -Tutf8 -P-cbou " + q(m.page));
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
    for (size_t i = 0; (i = help.text.find("\n  VL", i)) != std::string::npos; ++i)
      variables.insert(help.text.substr(i + 3, help.text.find(' ', i + 3) - i - 3));
    ASSERT_GE(options.size(), m.leastOptions) << help.text;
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
    for (const char* section : m.sections)
      EXPECT_NE(page.text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    const Output version = run(q(m.program) + " --version");
    const std::string first = version.text.substr(0, version.text.find('\n'));
    EXPECT_NE(page.text.find(first), std::string::npos) << first;
  }
}

}  // namespace
