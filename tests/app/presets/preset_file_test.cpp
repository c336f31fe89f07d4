// Preset files: the writer's layout byte for byte, element names, and the reader's three
// layouts, number rules, versions and damaged files.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "app_test_env.h"
#include "modal_answers.h"
#include "preset_item.h"
#include "preset_reader.h"
#include "preset_writer.h"
#include "removed_at_end.h"

namespace {

// The nine parameters as attributes, each "1000" unless set names another text (or none,
// for a missing one); byKey: the older layouts' three-letter keys.
QByteArray nine(bool byKey, const std::map<std::string, const char*>& set = {}) {
  // Index i means the same parameter in names and keys. The order is also the one
  // ParameterNumbersFollowTheirKind uses for its index column: 0 is Strength, 1 Radius, 8
  // Texture_Size.
  static const char* const names[9] = {"Strength", "Radius",  "Threshold", "Sharpness",   "Edge_Radius",
                                       "Accent",   "Texture", "Boost",     "Texture_Size"};
  static const char* const keys[9] = {"CIT", "CRD", "CTH", "ESP", "ERD", "ELA", "TKT", "TBT", "TRN"};
  QByteArray out;
  for (int i = 0; i < 9; ++i) {
    const char* attr = byKey ? keys[i] : names[i];
    // The lookup uses the spelling being written, so an entry in the other spelling has no effect:
    // {"Radius", "5"} with byKey true still leaves CRD at "1000".
    const auto it = set.find(attr);
    const char* text = it == set.end() ? "1000" : it->second;
    // A null text leaves the attribute out, while "" writes it with an empty value. The reader
    // reports the two differently, as missing and as not a number.
    if (text) out += QByteArray(" ") + attr + "=\"" + text + "\"";
  }
  return out;
}

// Values of the first layout (not scaled), each within its parameter's range.
const std::map<std::string, const char*> kLayoutOne{{"CIT", "1"}, {"CRD", "8"}, {"CTH", "0.5"},
                                                    {"ESP", "1"}, {"ERD", "1"}, {"ELA", "1"},
                                                    {"TKT", "1"}, {"TBT", "1"}, {"TRN", "1"}};

// A current-layout preset element of that name with the nine parameters.
QByteArray preset(const QByteArray& name, const std::map<std::string, const char*>& set = {}) {
  // The name goes in without XML escaping, so it must hold no quote, "&" or "<". The element is P
  // whatever the name, which leaves NAME as the source of the preset's name.
  return "<P NAME=\"" + name + "\"><Parameters" + nine(false, set) + "/></P>";
}

class PresetFile : public ::testing::Test {
protected:
  void SetUp() override { apptest::app(); }

  // Writes text to name in the test's folder and returns the full path. WriteOnly truncates, so
  // loops can reuse one name, and the QFile closes on return, so the bytes are on file before a
  // reader opens the path.
  QString write(const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  // A file that cannot be opened gives an empty array, the same as an empty file, so compare the
  // result with text that is not empty.
  static QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A file of the given Version with one preset element of the given inner text.
  static QByteArray file(const char* version, const QByteArray& preset) {
    // An empty version still writes the attribute, as Version="". Nothing is escaped, and several
    // preset elements can be passed joined together.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><VarnelLabs><VarnelSorbel Version=\"") +
           version + "\">" + preset + "</VarnelSorbel></VarnelLabs></root>\n";
  }
  // Reads path, capturing standard error.
  int read(PresetReader& reader, const QString& path, std::string* err = nullptr) {
    // Text still buffered from before would otherwise land in the capture, and some tests compare
    // the captured text exactly.
    std::fflush(stderr);
    ::testing::internal::CaptureStderr();
    const int n = reader.readFile(path);
    // GoogleTest allows one capture of standard error at a time, so this must end before the
    // helper returns, and read() must not be called while a test holds a capture of its own.
    const std::string text = ::testing::internal::GetCapturedStderr();
    // Without err the captured text is dropped, so messages from such a read do not show in the
    // test's output.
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
  // A whole-number parameter holding a fraction is written whole, as it reads back.
  item.params = piParam{2, 8.0005, 0.5, 1.5, 0.123456789, 3, 0.25, 1, 2};
  PresetWriter writer(nullptr);
  const QString path = dir.filePath("Soft_Look.vpp");
  ASSERT_TRUE(writer.writeXmlFile(path, &item));
  // The numbers are the parameters times 1000. Radius 8.0005 gives 8000.5 and is written as the
  // whole number 8001; Edge_Radius 0.123456789 gives 123.456789 and is written with six
  // significant digits as 123.457. Attribute order and indentation are part of the comparison, so
  // a change to either in the writer fails here.
  const QByteArray golden =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<root>\n"
      "    <VarnelLabs>\n"
      "        <VarnelSorbel Version=\"3.1.2\">\n"
      "            <Soft_Look NAME=\"Soft Look\" AUTHOR=\"Ann\" AuthorID=\"\" WEBURL=\"\" DESCRIPTION=\"Smooth &amp; "
      "clean\" SEQNUM=\"3\" Mod=\"1\" THUMBURL=\"\" CreationDate=\"2026-12-17\" GoodFor=\"portraits\" "
      "AlsoGoodFor=\"skin\" MyRating=\"5\" SharedRating=\"1\" CATEGORY=\"MyVarnel\">\n"
      "                <Parameters Strength=\"2000\" Radius=\"8001\" Threshold=\"500\" Sharpness=\"1500\" "
      "Edge_Radius=\"123.457\" Accent=\"3000\" Texture=\"250\" Boost=\"1000\" Texture_Size=\"2000\"/>\n"
      "            </Soft_Look>\n"
      "        </VarnelSorbel>\n"
      "    </VarnelLabs>\n"
      "</root>\n";
  EXPECT_EQ(readAll(path).toStdString(), golden.toStdString());

  PresetReader reader("VarnelSorbel", nullptr);
  ASSERT_EQ(read(reader, path), 1);
  // Borrowed from the reader, which keeps ownership until takeCurrentPreset() is called.
  const PresetItem* back = reader.currentPreset();
  EXPECT_EQ(back->name, "Soft Look");
  EXPECT_EQ(back->displayName, "Soft Look");
  EXPECT_EQ(back->description, "Smooth & clean");
  EXPECT_TRUE(back->modifiable);
  EXPECT_EQ(back->seqNum, 3);
  EXPECT_EQ(back->myRating, 5);
  EXPECT_EQ(back->alsoGoodFor, "");  // not read
  EXPECT_EQ(back->filePath, path);
  // The 8001 in the file is divided as an integer, so the fraction of 8.0005 is gone after one
  // round trip.
  EXPECT_EQ(back->params.Radius, 8.0);
  EXPECT_EQ(back->params.Threshold, 0.5);
  // Dividing 123.457 by 1000 need not give the very double that the literal 0.123457 does, so this
  // comparison allows a few units in the last place.
  EXPECT_DOUBLE_EQ(back->params.Edge_Radius, 0.123457);
  EXPECT_EQ(back->params.Accent, 3.0);
}

// Each character an element name cannot hold becomes one "_", so "Soft & Warm" gets three in a row
// for blank, "&" and blank. A leading digit or a leading "xml" gets a "_" in front, and accented
// letters stay. The mapping cannot be undone, so the name has to come back from the NAME
// attribute.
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
    // The reader checks every parameter's range, so the item needs values it accepts; a Boost of
    // 0, for one, lies below the lowest allowed value and would have the file refused.
    item.params = kDefaultParams;
    const QString path = dir.filePath("p.vpp");
    ASSERT_TRUE(writer.writeXmlFile(path, &item));
    if (name.isEmpty()) continue;  // written, and refused when read: a preset has a name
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
  // The parent folders do not exist, and the writer is expected to fail instead of creating them.
  EXPECT_FALSE(writer.writeXmlFile(dir.filePath("missing/folder/p.vpp"), &item));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error: Cannot write file "), std::string::npos);
  // Root is not held back by permission bits, so the write below would succeed and the check would
  // mean nothing.
  if (::geteuid() != 0) {
    const QString path = write("kept.vpp", "old");
    // The folder loses its write permission while the file keeps its own, so the failure comes
    // from the writer being unable to make a new entry in the folder.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.writeXmlFile(path, &item));
    ::testing::internal::GetCapturedStderr();
    // The folder must be writable again for QTemporaryDir to delete its contents. The check before
    // this is an EXPECT, which does not leave the test, so this line runs even when that check
    // fails.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readAll(path), "old");
  }
}

// Integer division drops the fraction towards zero: Strength 8999 becomes 8, and Radius -999
// becomes 0, which is in range although the text is negative. A whole-number parameter may be
// spelled "8000.0", since its fraction is zero.
TEST_F(PresetFile, ParameterNumbersFollowTheirKind) {
  // Current layout: whole-number entries are divided as integers, real ones as reals; the
  // range is that of the value read, its ends included.
  const struct {
    const char* attr;
    const char* text;
    int index;
    double value;
  } cases[] = {{"Radius", "8500", 1, 8.0},     {"Threshold", "1250", 2, 1.25}, {"Strength", "7999", 0, 7.0},
               {"Strength", "8999", 0, 8.0},   {"Accent", "5e+03", 5, 5.0},   {"Texture", "1e+03", 6, 1.0},
               {"Radius", "-999", 1, 0.0},     {"Boost", "250", 7, 0.25},     {"Texture_Size", "6000", 8, 6.0},
               {"Radius", "200000", 1, 200.0}, {"Strength", "8000.0", 0, 8.0}};
  PresetReader reader("VarnelSorbel", nullptr);
  for (const auto& c : cases) {
    const QString path = write("n.vpp", file("3.1.2", preset("p", {{c.attr, c.text}})));
    ASSERT_EQ(read(reader, path), 1) << c.attr << "=" << c.text << ": " << reader.problemText().toStdString();
    // Steps from Strength to the field at index by pointer, which works only while the fields of
    // piParam share one type and stand in the order of the names in nine().
    EXPECT_EQ((&reader.currentPreset()->params.Strength)[c.index], c.value) << c.attr << "=" << c.text;
  }
}

// A value its parameter cannot take is refused with the parameter, the text and the range
// in the file's own units (it was read as 0, or as the value outside the range).
TEST_F(PresetFile, ValuesOutsideTheirParametersAreRefused) {
  // The range in the message follows the file's units: Strength in 3.1.2 runs to 8000, while its
  // counterpart CIT in 1.0, which is not scaled, runs to 8.
  const struct {
    const char* version;
    const char* attr;
    const char* text;
    const char* why;
  } cases[] = {
      {"3.1.2", "Strength", "99999999999", "the parameter Strength holds 99999999999, outside its range of 0 to 8000"},
      {"3.1.2", "Radius", "-5000", "the parameter Radius holds -5000, outside its range of 0 to 200000"},
      {"3.1.2", "Radius", "201000", "the parameter Radius holds 201000, outside its range of 0 to 200000"},
      {"3.1.2", "Strength", "8000.5", "the parameter Strength holds 8000.5, which is not a whole number"},
      {"3.1.2", "Accent", "1e+06", "the parameter Accent holds 1e+06, outside its range of 0 to 5000"},
      {"3.1.2", "Threshold", "8500", "the parameter Threshold holds 8500, outside its range of 0 to 1500"},
      {"3.1.2", "Boost", "249.9", "the parameter Boost holds 249.9, outside its range of 250 to 4000"},
      {"3.1.2", "Texture_Size", "6000.01", "the parameter Texture_Size holds 6000.01, outside its range of 800 to 6000"},
      {"2.0", "CRD", "-5000", "the parameter CRD holds -5000, outside its range of 0 to 200000"},
      {"1.0", "CRD", "8.5", "the parameter CRD holds 8.5, which is not a whole number"},
      {"1.0", "CIT", "9", "the parameter CIT holds 9, outside its range of 0 to 8"},
  };
  PresetReader reader("VarnelSorbel", nullptr);
  for (const auto& c : cases) {
    std::map<std::string, const char*> set{{c.attr, c.text}};
    QByteArray element;
    if (c.version[0] == '3') {
      element = preset("Odd", set);
    } else {
      // insert() keeps entries that are already there, so the case's own value survives and
      // kLayoutOne fills in the other eight. The default "1000" would not do here: unscaled, it is
      // far above the limit of CIT, and the wrong parameter could be reported.
      if (c.version[0] == '1') set.insert(kLayoutOne.begin(), kLayoutOne.end());
      // The older layouts hold the parameters on the preset element itself, and the element's name
      // serves as the preset's name, hence "Odd" in the expected message.
      element = "<Odd AUTHOR=\"a\" Mod=\"1\"" + nine(true, set) + "/>";
    }
    std::string err;
    EXPECT_EQ(read(reader, write("odd.vpp", file(c.version, element)), &err), 0) << c.text;
    EXPECT_EQ(reader.problem(), PresetReader::Problem::Refused) << c.text;
    EXPECT_EQ(reader.problemText().toStdString(), std::string("the preset \"Odd\": ") + c.why);
    EXPECT_NE(err.find("Error: Refused preset file "), std::string::npos) << err;
  }
}

TEST_F(PresetFile, VersionPicksTheLayout) {
  // The three files spell the same two values differently. 2.0 holds thousandths, so CTH 500 is
  // 0.5 and CRD 8500 is cut to 8; 10.0 is read like the first layout, where 0.5 and 8 stand as
  // they are.
  const struct {
    const char* version;
    QByteArray preset;
    double threshold;
    double radius;
  } cases[] = {
      {"3.1.2", preset("Soft", {{"Threshold", "500"}, {"Radius", "8000"}}), 0.5, 8},
      {"2.0", "<My__Look AUTHOR=\"a\" Mod=\"1\"" + nine(true, {{"CTH", "500"}, {"CRD", "8500"}}) + "/>", 0.5, 8},
      {"10.0", "<My__Look AUTHOR=\"a\" Mod=\"1\"" + nine(true, kLayoutOne) + "/>", 0.5, 8},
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

TEST_F(PresetFile, SeveralPresetsAndCutFiles) {
  PresetReader reader("VarnelSorbel", nullptr);
  // Both presets count towards the result, but the reader keeps just the last one as its current
  // preset.
  const QString two = write("two.vpp", file("3.1.2", preset("First", {{"Strength", "1000"}}) +
                                                         preset("Second", {{"Strength", "2000"}})));
  ASSERT_EQ(read(reader, two), 2);
  EXPECT_EQ(reader.currentPreset()->name, "Second");
  EXPECT_EQ(reader.currentPreset()->params.Strength, 2.0);

  // Cut after the parameters: the preset is whole, the damage is reported.
  std::string err;
  const QString cut = write("cut.vpp", "<?xml version=\"1.0\"?>\n<root><VarnelLabs><VarnelSorbel Version=\"3.1.2\">"
                                       "<Cut NAME=\"Cut\"><Parameters" +
                                           nine(false, {{"Radius", "4000"}}) + "/>");
  EXPECT_EQ(read(reader, cut, &err), 1);
  EXPECT_EQ(reader.currentPreset()->name, "Cut");
  EXPECT_EQ(reader.currentPreset()->params.Radius, 4.0);
  // rfind() with position 0 tests for a prefix. What follows is the XML parser's own wording,
  // which the test leaves open.
  EXPECT_EQ(err.rfind("Error: Failed to parse file " + cut.toStdString() + ": ", 0), 0u) << err;
  // Ownership passes to the caller, so the unique_ptr deletes the preset and the reader is left
  // with none.
  std::unique_ptr<PresetItem> taken(reader.takeCurrentPreset());
  EXPECT_EQ(taken->name, "Cut");
  EXPECT_EQ(reader.currentPreset(), nullptr);
}

// A file is taken only when every preset in it has a name and the nine parameters; a
// refused one gives nothing, says why in one line, asks nothing and keeps the preset of
// the file read before.
TEST_F(PresetFile, RefusedFilesSayWhyAndGiveNothing) {
  using Problem = PresetReader::Problem;
  const QString fifo = dir.filePath("Pipe.vpp");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that did not
  // check the file type first would hang this test.
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const apptest::RemovedAtEnd fifoGoes(fifo.toStdString());  // QTemporaryDir leaves a FIFO
  QDir().mkpath(dir.filePath("Folder.vpp"));
  // The elements are left open on purpose, so that a case can end the file in the middle of a
  // preset.
  const QByteArray head = "<?xml version=\"1.0\"?>\n<root><VarnelLabs><VarnelSorbel Version=\"3.1.2\">";
  const QByteArray longName(kMaxPresetNameLength + 1, 'n');
  const struct {
    const char* name;
    // {} gives a null array and "" an empty one that is not null. The loop tells them apart with
    // isNull(): empty.vpp is created with 0 bytes, while the FIFO, the folder and the missing file
    // are left alone.
    QByteArray text;  // written unless the file is made above
    Problem problem;
    // A part of the problem text is enough here; the full line on standard error is checked
    // against problemText() in the loop.
    const char* why;
  } cases[] = {
      {"cut.vpp", head + "<Cut NAME=\"Cut\">", Problem::Refused, "the preset \"Cut\": it has no parameters"},
      {"noparams.vpp", file("3.1.2", "<P NAME=\"Plain\"></P>"), Problem::Refused, "\"Plain\": it has no parameters"},
      {"bare.vpp", file("3.1.2", "<P/>"), Problem::Refused, "a preset has no name"},
      {"blank.vpp", file("3.1.2", preset("  ")), Problem::Refused, "a preset has no name"},
      {"eight.vpp", file("3.1.2", preset("p", {{"Radius", nullptr}})), Problem::Refused,
       "the parameter Radius is missing"},
      {"word.vpp", file("3.1.2", preset("p", {{"Boost", "abc"}})), Problem::Refused,
       "the parameter Boost is not a number"},
      {"empty value.vpp", file("3.1.2", preset("p", {{"Texture_Size", ""}})), Problem::Refused,
       "Texture_Size is not a number"},
      {"infinite.vpp", file("3.1.2", preset("p", {{"Threshold", "inf"}})), Problem::Refused,
       "Threshold is not a number"},
      {"old.vpp", file("2.0", "<Old AUTHOR=\"a\" CIT=\"1000\"/>"), Problem::Refused, "the parameter CRD is missing"},
      {"long.vpp", file("3.1.2", preset(longName)), Problem::Refused, "longer than 255 characters"},
      {"second bad.vpp", file("3.1.2", preset("Good") + "<Q NAME=\"Bad\"/>"), Problem::Refused,
       "\"Bad\": it has no parameters"},
      {"none.vpp", file("3.1.2", ""), Problem::Refused, "it holds no preset"},
      {"other.vpp", "<root><Other Version=\"3\"/></root>", Problem::Refused, "it holds no preset"},
      {"empty.vpp", "", Problem::Refused, "it holds no preset"},
      {"v3.vpp", file("v3", preset("p")), Problem::Incompatible, "not compatible with the plug-in"},
      {"noversion.vpp", file("", preset("p")), Problem::Incompatible, "not compatible with the plug-in"},
      {"zero.vpp", file("0.9", preset("p")), Problem::Incompatible, "(version \"0.9\")"},
      {"Pipe.vpp", {}, Problem::CannotRead, "it is a FIFO, not a regular file"},
      {"Folder.vpp", {}, Problem::CannotRead, "it is a folder"},
      {"huge.vpp", file("3.1.2", preset("p")) + QByteArray(int(kMaxPresetFileBytes), ' '), Problem::CannotRead,
       "larger than 1 MB"},
      {"missing.vpp", {}, Problem::CannotRead, "No such file or directory"},
  };
  PresetReader reader("VarnelSorbel", nullptr);
  ASSERT_EQ(read(reader, write("good.vpp", file("3.1.2", preset("Kept")))), 1);
  // Kept as a pointer, so the check in the loop asks for the very same object after each refusal,
  // not for an equal copy.
  const PresetItem* kept = reader.currentPreset();
  for (const auto& c : cases) {
    const QString path = dir.filePath(c.name);
    if (!c.text.isNull()) write(c.name, c.text);
    apptest::ModalAnswers answers;
    std::string err;
    EXPECT_EQ(read(reader, path, &err), 0) << c.name;
    EXPECT_EQ(reader.problem(), c.problem) << c.name;
    EXPECT_TRUE(reader.problemText().contains(QString::fromUtf8(c.why)))
        << c.name << ": " << reader.problemText().toStdString();
    // An incompatible version shares the "Refused preset file" wording; just CannotRead has its
    // own.
    const std::string line = std::string(c.problem == Problem::CannotRead ? "Error: Cannot read file "
                                                                          : "Error: Refused preset file ") +
                             path.toStdString() + ": " + reader.problemText().toStdString() + "\n";
    // Comparing the whole capture, final line break included, also proves that nothing else was
    // printed.
    EXPECT_EQ(err, line) << c.name;
    EXPECT_EQ(reader.currentPreset(), kept) << c.name;
    EXPECT_EQ(answers.answered, 0) << c.name;
  }
  // At the limits: a name of the longest length and a file of the largest size are read.
  const QByteArray longest(kMaxPresetNameLength, 'n');
  const QByteArray text = file("3.1.2", preset(longest));
  // Blanks after the root element are legal XML, so they pad the file to exactly
  // kMaxPresetFileBytes without changing its content. The huge.vpp case adds that many blanks on
  // top of the preset text and so goes over the limit.
  ASSERT_EQ(read(reader, write("largest.vpp", text + QByteArray(int(kMaxPresetFileBytes - text.size()), ' '))), 1);
  EXPECT_EQ(reader.currentPreset()->name.size(), kMaxPresetNameLength);
}

}  // namespace
