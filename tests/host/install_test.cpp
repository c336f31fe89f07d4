// `cmake --install` into a temporary prefix: the host, plug-in, application, engine and
// collections land in bin/, lib/ and share/, the installed host finds the rest relative
// to itself (no build paths inside), and a first run puts the built-in collections into
// the user's empty data folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "command_output.h"
#include "host/host_document.h"

namespace fs = std::filesystem;

namespace {

using Output = vltest::CommandOutput;

Output run(const std::string& cmd) { return vltest::runCommand(cmd + " 2>&1", 300); }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(InstalledHost, FiltersAPhotoFromItsPrefixAndFindsTheBuiltInCollections) {
  if (access(VL_TEST_REAL_APP, X_OK) != 0) GTEST_SKIP() << "the editing application is not built";
  char tmpl[] = "/tmp/vl_install_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl, prefix = root / "prefix";

  Output o = run(std::string("'") + VL_TEST_CMAKE + "' --install '" + VL_TEST_BINARY_DIR + "' --prefix '" +
                 prefix.string() + "'");
  ASSERT_EQ(o.status, 0) << o.text;
  for (const char* file : {"bin/sorbelhost", "bin/varnelsorbel3", "lib/sorbelfilter.so", "lib/libvlisorbel30.so",
                           "lib/libvlImageIO.so", "share/vlisorbel/presets/Crisp Collection/Sharp_Smooth.vpp",
                           "share/vlisorbel/Docs/UsersGuide.pdf"})
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  for (const char* file : {"bin/sorbelhost", "lib/sorbelfilter.so"})
    EXPECT_EQ(readFile(prefix / file).find(VL_TEST_BINARY_DIR), std::string::npos) << file << " names the build";

  HostDocument doc = HostDocument::blank(64, 48, 8);
  for (size_t i = 0; i < doc.pixels.size(); ++i) doc.pixels[i] = uint8_t(i * 7 % 251);
  std::string error;
  ASSERT_TRUE(saveDocument((root / "in.png").string(), doc, &error)) << error;

  // The user's folders are empty; nothing points at the build.
  const std::string env = "env -u VL_APP_PATH -u VL_PLUGIN_PATH -u VL_IPC_DIR -u VL_ENGINE_LIB -u VL_IMAGEIO_LIB "
                          "QT_QPA_PLATFORM=offscreen XDG_DATA_HOME='" + (root / "data").string() +
                          "' XDG_CONFIG_HOME='" + (root / "config").string() + "' XDG_CACHE_HOME='" +
                          (root / "cache").string() + "' XDG_RUNTIME_DIR='" + root.string() + "' ";
  const std::string host = "'" + (prefix / "bin/sorbelhost").string() + "'";
  o = run(env + host + " --params 2,8,0.5,1,1.5,1,0.3,1,2 '" + (root / "in.png").string() + "' '" +
          (root / "out.png").string() + "'");
  ASSERT_EQ(o.status, 0) << o.text;
  HostDocument out;
  ASSERT_TRUE(loadDocument((root / "out.png").string(), &out, &error)) << error;
  EXPECT_NE(out.pixels, doc.pixels) << "the photo was not filtered";

  const fs::path presets = root / "data/Varnel Labs/Sorbel 3/Presets";
  for (const char* c : {"Cartoon Collection", "Crisp Collection", "Skin Collection", "Stylized Edges Collection"})
    EXPECT_TRUE(fs::is_directory(presets / c)) << c;
  EXPECT_TRUE(fs::exists(root / "data/Varnel Labs/Sorbel 3/Data/VarnelPresetsDB"));

  // VL_APP_PATH still names the application the plug-in starts.
  o = run(env + "VL_APP_PATH=/nonexistent/editor " + host + " --set CIT_=1 '" + (root / "in.png").string() + "' '" +
          (root / "out2.png").string() + "'");
  EXPECT_EQ(o.status, 1) << o.text;
  EXPECT_NE(o.text.find("/nonexistent/editor"), std::string::npos) << o.text;

  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
