// Preset files: the writer's layout byte for byte, element names, and the reader's three
// layouts, number rules, versions and damaged files.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "app_test_env.h"
#include "modal_answers.h"
#include "preset_item.h"
#include "preset_reader.h"
#include "preset_writer.h"

namespace {

class PresetFile : public ::testing::Test {
protected:
  void SetUp() override { apptest::app(); }

  QString write(const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  static QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A file of the given Version with one preset element of the given inner text.
  static QByteArray file(const char* version, const QByteArray& preset) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><VarnelLabs><VarnelSorbel Version=\"") +
           version + "\">" + preset + "</VarnelSorbel></VarnelLabs></root>\n";
  }
  // Reads path, capturing standard error.
  int read(PresetReader& reader, const QString& path, std::string* err = nullptr) {
    std::fflush(stderr);
    ::testing::internal::CaptureStderr();
    const int n = reader.readFile(path);
    const std::string text = ::testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return n;
  }

  QTemporaryDir dir;
};

TEST_F(PresetFile, WriterProducesTheCurrentLayoutByteForByte) {
  PresetItem item;
  item.name = "Soft Look";
  item.author = "Ann";
  item.description = "Smooth & clean";
  item.seqNum = 3;
  item.creationDate = "2026-12-17";
  item.goodFor = "portraits";
  item.alsoGoodFor = "skin";
  item.myRating = 5;
  item.sharedRating = 1;
  item.category = "MyVarnel";
  item.modifiable = false;  // written as 1 all the same
  item.params = piParam{2, 8, 0.5, 1.5, 0.123456789, 3, 0.25, 1, 2};
  PresetWriter writer(nullptr);
  const QString path = dir.filePath("Soft_Look.vpp");
  ASSERT_TRUE(writer.writeXmlFile(path, &item));
  const QByteArray golden =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<root>\n"
      "    <VarnelLabs>\n"
      "        <VarnelSorbel Version=\"3.1.2\">\n"
      "            <Soft_Look NAME=\"Soft Look\" AUTHOR=\"Ann\" AuthorID=\"\" WEBURL=\"\" DESCRIPTION=\"Smooth &amp; "
      "clean\" SEQNUM=\"3\" Mod=\"1\" THUMBURL=\"\" CreationDate=\"2026-12-17\" GoodFor=\"portraits\" "
      "AlsoGoodFor=\"skin\" MyRating=\"5\" SharedRating=\"1\" CATEGORY=\"MyVarnel\">\n"
      "                <Parameters Strength=\"2000\" Radius=\"8000\" Threshold=\"500\" Sharpness=\"1500\" "
      "Edge_Radius=\"123.457\" Accent=\"3000\" Texture=\"250\" Boost=\"1000\" Texture_Size=\"2000\"/>\n"
      "            </Soft_Look>\n"
      "        </VarnelSorbel>\n"
      "    </VarnelLabs>\n"
      "</root>\n";
  EXPECT_EQ(readAll(path).toStdString(), golden.toStdString());

  PresetReader reader("VarnelSorbel", nullptr);
  ASSERT_EQ(read(reader, path), 1);
  const PresetItem* back = reader.currentPreset();
  EXPECT_EQ(back->name, "Soft Look");
  EXPECT_EQ(back->displayName, "Soft Look");
  EXPECT_EQ(back->description, "Smooth & clean");
  EXPECT_TRUE(back->modifiable);
  EXPECT_EQ(back->seqNum, 3);
  EXPECT_EQ(back->myRating, 5);
  EXPECT_EQ(back->alsoGoodFor, "");  // not read
  EXPECT_EQ(back->filePath, path);
  EXPECT_EQ(back->params.Radius, 8.0);
  EXPECT_EQ(back->params.Threshold, 0.5);
  EXPECT_DOUBLE_EQ(back->params.Edge_Radius, 0.123457);
  EXPECT_EQ(back->params.Accent, 3.0);
}

TEST_F(PresetFile, ElementNamesAreValidAndNamesReadBackUnchanged) {
  const struct {
    const char* name;
    const char* element;
  } cases[] = {{"Two  Blanks", "Two__Blanks"}, {"Soft & Warm", "Soft___Warm"}, {"3D Look", "_3D_Look"},
               {"a/b (c) \"d\"", "a_b__c___d_"}, {"", "_"}, {"xmlish", "_xmlish"}, {"Été", "Été"}};
  PresetWriter writer(nullptr);
  PresetReader reader("VarnelSorbel", nullptr);
  for (const auto& c : cases) {
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(presetElementName(name), QString::fromUtf8(c.element)) << c.name;
    PresetItem item;
    item.name = name;
    const QString path = dir.filePath("p.vpp");
    ASSERT_TRUE(writer.writeXmlFile(path, &item));
    std::string err;
    ASSERT_EQ(read(reader, path, &err), 1) << c.name;
    EXPECT_EQ(reader.currentPreset()->name, name);
    EXPECT_EQ(err, "");
  }
}

TEST_F(PresetFile, UnwritablePathFailsAndKeepsAnExistingFile) {
  PresetItem item;
  PresetWriter writer(nullptr);
  std::fflush(stderr);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.writeXmlFile(dir.filePath("missing/folder/p.vpp"), &item));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error: Cannot write file "), std::string::npos);
  if (::geteuid() != 0) {
    const QString path = write("kept.vpp", "old");
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.writeXmlFile(path, &item));
    ::testing::internal::GetCapturedStderr();
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readAll(path), "old");
  }
}

TEST_F(PresetFile, ParameterNumbersFollowTheirKind) {
  // Current layout: whole-number entries are divided as integers, real ones as reals.
  const struct {
    const char* attr;
    const char* text;
    int index;
    double value;
  } cases[] = {{"Radius", "8500", 1, 8.0},     {"Threshold", "8500", 2, 8.5}, {"Strength", "7999", 0, 7.0},
               {"Strength", "8000.5", 0, 0.0}, {"Accent", "1e+06", 5, 0.0},   {"Texture", "1e+03", 6, 1.0},
               {"Strength", "-2500", 0, -2.0}, {"Boost", "abc", 7, 0.0},      {"Radius", "", 1, 0.0}};
  PresetReader reader("VarnelSorbel", nullptr);
  for (const auto& c : cases) {
    const QString path = write("n.vpp", file("3.1.2", QByteArray("<P NAME=\"p\"><Parameters ") + c.attr + "=\"" +
                                                          c.text + "\"/></P>"));
    ASSERT_EQ(read(reader, path), 1);
    EXPECT_EQ((&reader.currentPreset()->params.Strength)[c.index], c.value) << c.attr << "=" << c.text;
  }
}

TEST_F(PresetFile, VersionPicksTheLayout) {
  const struct {
    const char* version;
    QByteArray preset;
    double threshold;
    double radius;
  } cases[] = {
      {"3.1.2", "<Soft NAME=\"Soft\"><Parameters Threshold=\"500\" Radius=\"8000\"/></Soft>", 0.5, 8},
      {"2.0", "<My__Look AUTHOR=\"a\" Mod=\"1\" CTH=\"500\" CRD=\"8500\"/>", 0.5, 8},
      {"10.0", "<My__Look AUTHOR=\"a\" Mod=\"1\" CTH=\"0.5\" CRD=\"8\"/>", 0.5, 8},
      {"1.0", "<My__Look AUTHOR=\"a\" Mod=\"0\" CTH=\"0.5\" CRD=\"8.5\"/>", 0.5, 0},  // integer text only
  };
  PresetReader reader("VarnelSorbel", nullptr);
  for (const auto& c : cases) {
    ASSERT_EQ(read(reader, write("v.vpp", file(c.version, c.preset))), 1) << c.version;
    const PresetItem* p = reader.currentPreset();
    EXPECT_EQ(p->params.Threshold, c.threshold) << c.version;
    EXPECT_EQ(p->params.Radius, c.radius) << c.version;
    if (c.version[0] != '3') {
      EXPECT_EQ(p->name, "My  Look");  // "_" reads as a blank
      EXPECT_EQ(p->displayName, "My  Look");
      EXPECT_EQ(p->author, "a");
    }
  }
}

TEST_F(PresetFile, UnreadableVersionsAskNothingAndGiveNothing) {
  PresetReader reader("VarnelSorbel", nullptr);
  for (const char* version : {"", "v3", "0.9"}) {
    apptest::ModalAnswers answers;
    EXPECT_EQ(read(reader, write("bad.vpp", file(version, "<P NAME=\"p\"/>"))), 0) << version;
    ASSERT_EQ(answers.texts.size(), 1) << version;
    EXPECT_TRUE(answers.texts[0].contains("Cannot import preset")) << version;
    EXPECT_EQ(reader.currentPreset(), nullptr);
  }
  // No product element: nothing, silently.
  apptest::ModalAnswers answers;
  EXPECT_EQ(read(reader, write("none.vpp", "<root><Other Version=\"3\"/></root>")), 0);
  EXPECT_EQ(answers.answered, 0);
}

TEST_F(PresetFile, SeveralPresetsCutFilesAndMissingFiles) {
  PresetReader reader("VarnelSorbel", nullptr);
  const QString two = write("two.vpp", file("3.1.2", "<A NAME=\"First\"><Parameters Strength=\"1000\"/></A>"
                                                     "<B NAME=\"Second\"><Parameters Strength=\"2000\"/></B>"));
  ASSERT_EQ(read(reader, two), 2);
  EXPECT_EQ(reader.currentPreset()->name, "Second");
  EXPECT_EQ(reader.currentPreset()->params.Strength, 2.0);

  std::string err;
  const QString cut = write("cut.vpp", "<?xml version=\"1.0\"?>\n<root><VarnelLabs><VarnelSorbel Version=\"3.1.2\">"
                                       "<Cut NAME=\"Cut\"><Parameters Radius=\"4000\"/>");
  EXPECT_EQ(read(reader, cut, &err), 1);
  EXPECT_EQ(reader.currentPreset()->name, "Cut");
  EXPECT_EQ(reader.currentPreset()->params.Radius, 4.0);
  EXPECT_EQ(err.rfind("Error: Failed to parse file " + cut.toStdString() + ": ", 0), 0u) << err;

  PresetItem* kept = reader.currentPreset();
  const QString missing = dir.filePath("missing.vpp");
  EXPECT_EQ(read(reader, missing, &err), 0);
  EXPECT_EQ(err.rfind("Error: Cannot read file " + missing.toStdString() + ": ", 0), 0u) << err;
  EXPECT_EQ(reader.currentPreset(), kept);  // the preset of the file read before
  std::unique_ptr<PresetItem> taken(reader.takeCurrentPreset());
  EXPECT_EQ(taken.get(), kept);
  EXPECT_EQ(reader.currentPreset(), nullptr);
}

}  // namespace
