// The build's picture and guide generators: they draw every picture the application
// names, and a build without a runtime folder ($XDG_RUNTIME_DIR) hears nothing from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QImage>
#include <QString>

#include "command_output.h"

namespace {

namespace fs = std::filesystem;

// The folder lives as long as the object, so an ASSERT that leaves the test early still removes it
// and its contents.
struct TempDir {
  TempDir() {
    std::string tmpl = "/tmp/vlmakeimages.XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable string rather than a
    // literal.
    path = ::mkdtemp(&tmpl[0]);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

TEST(MakeImages, QuickLookHeaderPicturesAreDrawnWithoutAWordOnTheTerminal) {
  TempDir out;
  // With 2>&1 the error stream lands in run.text too, so the empty-text check below covers both
  // streams.
  const auto run = vltest::runCommand(
      "env -u XDG_RUNTIME_DIR " + std::string(VL_MAKE_IMAGES) + " " + out.path.string() + " 2>&1", 120);
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(run.text, "");
  const struct {
    const char* name;
    int side;
  } pictures[] = {{"similar.png", 20}, {"colorpicker.png", 20}, {"stop2.png", 17}, {"undo.png", 15}};
  for (const auto& p : pictures) {
    const QImage image(QString::fromStdString((out.path / p.name).string()));
    ASSERT_FALSE(image.isNull()) << p.name;
    EXPECT_EQ(image.size(), QSize(p.side, p.side)) << p.name;
    // Counts pixels that are not fully transparent: a 20 x 20 picture needs at least 21 of its 400
    // to pass.
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(drawn, p.side) << p.name << " is (nearly) empty";
  }
}

TEST(MakeUserGuide, ABuildWithoutARuntimeFolderHearsNothing) {
  TempDir out;
  const std::string pdf = (out.path / "guide.pdf").string();
  const auto run = vltest::runCommand("env -u XDG_RUNTIME_DIR " + std::string(VL_MAKE_GUIDE) + " " +
                                          VL_USER_GUIDE_SOURCE + " " + pdf + " 2>&1",
                                      120);
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(run.text, "");
  // file_size throws when the guide is missing, which also fails the test.
  EXPECT_GT(fs::file_size(pdf), 1000u);
}

}  // namespace
