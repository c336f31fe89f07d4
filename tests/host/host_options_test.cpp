// The command line's parser and checks as a table: every example of the README and the
// help text parses to the run it describes, and every refusal comes with status 2, its one
// line and the synopsis only where the command line's own words are wrong.
#include "../../host/src/host_options.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_descriptor.h"

namespace {

// The command line of `args` (words apart by spaces; none is empty).
ParsedCommandLine parse(const std::string& args) {
  // The first word fills the place of argv[0], so the words of `args` start at index 1, as they do
  // in main.
  std::vector<std::string> words{"sorbelhost"};
  std::istringstream in(args);
  // Splitting at white space means quotes have no effect here: no argument in these tests can hold
  // a space. An empty `args` leaves the program's name alone, which is the first refusal in the
  // table below.
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<const char*> argv;
  // The pointers borrow from `words`, so they are taken only once it is complete; adding a word
  // later could move the strings and leave them dangling. No null pointer ends the array, so the
  // count passed below is its only bound.
  for (const std::string& w : words) argv.push_back(w.c_str());
  return parseHostOptions(static_cast<int>(argv.size()), argv.data());
}

// The refusal of a command line: the parser's, else the checks'.
HostRefusal refusalOf(const std::string& args) {
  const ParsedCommandLine p = parse(args);
  // The checks run only on a command line that parsed, so a parser's refusal wins. For example,
  // `--format png in.png o.png` parses, and it is checkHostOptions that refuses it.
  return p.refusal ? p.refusal : checkHostOptions(p.options);
}

// The value of `key` in the descriptor, -1 when it holds none.
double valueOf(const Descriptor& d, const char* key) {
  PIKey k;
  keyFromText(key, &k);
  // The first item with the key decides. Both kinds of number come back as double, so a whole
  // number such as 3 still compares exactly.
  for (const DescriptorItem& item : d)
    if (item.key == k) return item.type == piTypeFloat ? item.real : item.integer;
  // No expectation below asks for -1, so a missing key fails its comparison.
  return -1;
}

// A folder of its own, the test's working folder while it lives.
class HostOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X's, so this has to be a writable array.
    char dir[] = "/tmp/host-options-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    ASSERT_NE(getcwd(m_previous, sizeof m_previous), nullptr);
    // From here on relative names resolve in the new folder: the files made below, the names on
    // the tested command lines and those in the refusals. The change therefore comes before the
    // first file is written.
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    std::ofstream("in.png") << "any bytes: the checks do not read the image";
    // The `--action look.action` example expects these two values back.
    std::ofstream("look.action") << "CIT_ integer 4\nTKT_ float 0.25\n";
    std::ofstream("bad.action") << "CIT_ integer 3\nXYZ_ integer 1\n";
    // The image extension lets this folder get past the check of the file type, so that the
    // refusal is about the folder itself.
    ASSERT_EQ(mkdir("folder.png", 0755), 0);
    // Nothing opens the other end of this FIFO, so a check that simply opened it for reading would
    // wait without end. The table names it once as INPUT and once as OUTPUT.
    ASSERT_EQ(mkfifo("pipe.png", 0600), 0);
  }
  void TearDown() override {
    // The working folder belongs to the whole process, so it is put back before the folder is
    // removed; otherwise later tests would start in a deleted one.
    ASSERT_EQ(chdir(m_previous), 0);
    ASSERT_EQ(std::system(("rm -rf " + m_dir).c_str()), 0);
  }

  std::string m_dir;
  char m_previous[4096];
};

// The blocks look at the parse alone, so photo.jpg and the other images need not exist.
// look.action must, because its values are expected in the parsed options.
TEST_F(HostOptionsTest, ExamplesParseToTheRunTheyDescribe) {
  {
    const ParsedCommandLine p = parse("--params 3,8,0.5,1,1.5,2,0.3,1,2 photo.jpg out.png");
    ASSERT_FALSE(p.refusal) << p.refusal.line;
    const HostOptions& o = p.options;
    EXPECT_EQ(p.command, HostCommand::kRun);
    EXPECT_EQ(o.input, "photo.jpg");
    EXPECT_EQ(o.output, "out.png");
    EXPECT_TRUE(o.run.playAction);
    EXPECT_FALSE(o.editorShown());
    // The nine numbers fill the keys in the order CIT_ CRD_ CTH_ ESP_ ERD_ ELA_ TKT_ TBT_ TRN_:
    // the first, 3, goes to CIT_, the seventh, 0.3, to TKT_ and the ninth, 2, to TRN_.
    EXPECT_EQ(o.run.action.size(), 9u);
    EXPECT_EQ(valueOf(o.run.action, "CIT_"), 3);
    EXPECT_EQ(valueOf(o.run.action, "CRD_"), 8);
    EXPECT_DOUBLE_EQ(valueOf(o.run.action, "CTH_"), 0.5);
    EXPECT_DOUBLE_EQ(valueOf(o.run.action, "TKT_"), 0.3);
    EXPECT_EQ(valueOf(o.run.action, "TRN_"), 2);
  }
  {
    const ParsedCommandLine p =
        parse("--set CIT_=2 --set TKT_=0.4 --bits 16 --rect 100,80,200,150 --record look2.action photo.tif out.tif");
    ASSERT_FALSE(p.refusal) << p.refusal.line;
    const HostOptions& o = p.options;
    // Unlike `--params`, `--set` puts in only the keys it names, here two.
    EXPECT_EQ(o.run.action.size(), 2u);
    EXPECT_EQ(valueOf(o.run.action, "CIT_"), 2);
    EXPECT_DOUBLE_EQ(valueOf(o.run.action, "TKT_"), 0.4);
    EXPECT_EQ(o.bits, 16);
    // x, y, w, h as top, left, bottom, right.
    EXPECT_EQ(o.run.rect.top, 80);
    EXPECT_EQ(o.run.rect.left, 100);
    // The far edges are sums: bottom is 80 + 150 = 230 and right is 100 + 200 = 300.
    EXPECT_EQ(o.run.rect.bottom, 230);
    EXPECT_EQ(o.run.rect.right, 300);
    EXPECT_EQ(o.recordPath, "look2.action");
  }
  {
    const ParsedCommandLine p = parse("--action look.action --dialog other.png out2.png");
    ASSERT_FALSE(p.refusal) << p.refusal.line;
    EXPECT_EQ(valueOf(p.options.run.action, "CIT_"), 4);
    EXPECT_DOUBLE_EQ(valueOf(p.options.run.action, "TKT_"), 0.25);
    EXPECT_TRUE(p.options.editorShown()) << "--dialog opens the editor on the action's values";
  }
  {
    const ParsedCommandLine p = parse("photo.png out.png");
    ASSERT_FALSE(p.refusal);
    EXPECT_FALSE(p.options.run.playAction);
    EXPECT_TRUE(p.options.editorShown()) << "no parameters: the editor opens";
  }
  {
    // Both spellings of a value are covered, joined by = and as the next word. A lone - is a file
    // name, not an option.
    const ParsedCommandLine p = parse("--set CIT_=2 --quality=90 --format jpeg --quiet - -");
    ASSERT_FALSE(p.refusal) << p.refusal.line;
    const HostOptions& o = p.options;
    EXPECT_TRUE(o.fromStdin() && o.toStdout());
    EXPECT_EQ(o.inputName(), "standard input");
    EXPECT_EQ(o.outputName(), "standard output");
    EXPECT_TRUE(o.qualityGiven);
    EXPECT_EQ(o.save.jpegQuality, 90);
    EXPECT_EQ(o.format, VL_IMAGE_JPEG);
    EXPECT_TRUE(o.quiet);
  }
  {
    const ParsedCommandLine p = parse("--compression lzw --enlarge 2.5 --save-input fed.tif -- -in.png out.tif");
    ASSERT_FALSE(p.refusal) << p.refusal.line;
    EXPECT_EQ(p.options.save.tiffCompression, VL_TIFF_LZW);
    EXPECT_DOUBLE_EQ(p.options.enlarge, 2.5);
    EXPECT_EQ(p.options.saveInputPath, "fed.tif");
    EXPECT_EQ(p.options.input, "-in.png") << "after --, a name starting with - is a file";
  }
  EXPECT_TRUE(parse("--about").options.about);
  EXPECT_FALSE(checkHostOptions(parse("--about").options)) << "the About box needs no files";
  // --help and --version end the parse where they stand.
  EXPECT_EQ(parse("--help --frobnicate").command, HostCommand::kHelp);
  EXPECT_EQ(parse("-h").command, HostCommand::kHelp);
  // Options that stand before `--version` keep their effect, so the plug-in's path is still in the
  // result.
  const ParsedCommandLine version = parse("--plugin /elsewhere/filter.so --version");
  EXPECT_EQ(version.command, HostCommand::kVersion);
  EXPECT_EQ(version.options.pluginPath, "/elsewhere/filter.so");
  EXPECT_NE(helpText().find("Examples:\n  sorbelhost --params 3,8,0.5,1,1.5,2,0.3,1,2 photo.jpg out.jpg\n"),
            std::string::npos);
}

TEST_F(HostOptionsTest, EveryRefusalHasStatusTwoAndItsOneLine) {
  // The rows put a first item in front of this tail: `--params 0x3` + nine gives a list of the
  // right length whose only fault is item 1.
  const std::string nine = ",8,0.5,1,1.5,0,0,1,2 in.png o.png";
  // A command line is refused for its first fault: `--frobnicate --help` is an unknown option,
  // while `--help --frobnicate` above gives the help.
  const struct {
    std::string args;
    // True when the synopsis should follow the line. `0x3` is not a decimal number, so it is a
    // fault of the words; `1e10` reads as a number but lies outside 0..8, so the line stands
    // alone.
    bool usage;
    // Compared whole, so a change to a message's wording has to be made here too.
    std::string line;
  } cases[] = {
      {"", true, "INPUT and OUTPUT are needed"},
      {"in.png", true, "INPUT and OUTPUT are needed"},
      {"in.png o.png extra", true, "too many file names"},
      {"--frobnicate --help", true, "unknown option --frobnicate"},
      {"-x in.png o.png", true, "unknown option -x"},
      {"--quiet=1 in.png o.png", true, "--quiet takes no value"},
      {"--help=1", true, "--help takes no value"},
      {"--=1 in.png o.png", true, "--: an option is needed before ="},
      {"--params 1,2,3 in.png o.png", true, "--params needs nine comma-separated numbers, got 3 items"},
      {"--params 3,8,0.5,1,1.5,0,0,1,2, in.png o.png", true,
       "--params needs nine comma-separated numbers, got 10 items (the last one empty)"},
      {"--params 0x3" + nine, true, "--params item 1 (strength) is not a decimal number: \"0x3\""},
      {"--params 1e10" + nine, false, "--params: CIT_ (strength) 1e+10 is outside 0..8"},
      {"--params", true, "--params needs a list"},
      {"--set CIT=3 in.png o.png", true, "--set needs KEY=VALUE with a four-character key and a number: CIT=3"},
      {"--set TKT_=inf in.png o.png", true, "--set needs KEY=VALUE with a four-character key and a number: TKT_=inf"},
      {"--set ELA_=6 in.png o.png", false, "--set ELA_=6: ELA_ (edge accent) 6 is outside 0..5"},
      {"--set", true, "--set needs KEY=VALUE"},
      {"--action", true, "--action needs a file"},
      {"--action bad.action in.png o.png", false,
       "bad.action: line 2: unknown key \"XYZ_\"; the keys are CIT_ CRD_ CTH_ ESP_ ERD_ ELA_ TKT_ TBT_ TRN_"},
      {"--action folder.png in.png o.png", false, "folder.png: is a folder, not an action file"},
      {"--record", true, "--record needs a file"},
      {"--save-input", true, "--save-input needs a file"},
      {"--plugin", true, "--plugin needs a file"},
      {"--bits 12 in.png o.png", true, "--bits needs 8 or 16"},
      {"--rect 1,2,3 in.png o.png", true, "--rect needs X,Y,W,H"},
      {"--rect 1.5,2,3,4 in.png o.png", true, "--rect needs four whole numbers: 1.5,2,3,4"},
      {"--rect 1,2,0,4 in.png o.png", true, "--rect needs a width and height of at least 1: 1,2,0,4"},
      {"--enlarge 0 in.png o.png", true, "--enlarge needs a factor greater than 0 and at most 64"},
      {"--enlarge 65 in.png o.png", true, "--enlarge needs a factor greater than 0 and at most 64"},
      {"--quality 90.5 in.png o.jpg", true, "--quality needs a whole number from 1 to 100"},
      {"--quality=101 in.png o.jpg", true, "--quality needs a whole number from 1 to 100"},
      {"--compression zip in.png o.tif", true, "--compression needs none, deflate or lzw"},
      {"--format gif in.png -", true, "--format needs png, jpeg or tiff"},
      // The checks of a command line that parsed.
      {"--format png in.png o.png", true, "--format is for an OUTPUT of -; a file's format comes from its extension"},
      {"--record - in.png o.png", true, "only INPUT and OUTPUT may be -"},
      {"--save-input - in.png o.png", true, "only INPUT and OUTPUT may be -"},
      {"--quality 90 in.png o.png", true, "--quality applies to JPEG output only"},
      {"--compression lzw in.png o.jpg", true, "--compression applies to TIFF output only"},
      {"in.png o.xyz", false, "o.xyz: unknown image type; use .png, .jpg, .jpeg, .tif or .tiff"},
      {"in.png folder.png", false, "cannot write folder.png: is a folder"},
      {"in.png pipe.png", false, "cannot write pipe.png: a FIFO, not a regular file"},
      {"--save-input nodir/x.png in.png o.png", false, "cannot write nodir/x.png: No such file or directory"},
      {"--record /dev/null in.png o.png", false, "cannot write the action file /dev/null: a device, not a regular file"},
      {"--record nodir/a.action in.png o.png", false,
       "cannot write the action file nodir/a.action: No such file or directory"},
      {"pipe.png o.png", false, "pipe.png: a FIFO, not a regular file"},
  };
  for (const auto& c : cases) {
    const HostRefusal r = refusalOf(c.args);
    // These are EXPECTs, so a wrong row does not hide the ones after it; the printed arguments
    // tell which row failed.
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.line, c.line) << c.args;
    EXPECT_EQ(r.usage, c.usage) << c.args;
  }
  // The checks leave no probe file behind.
  EXPECT_EQ(std::system("test -z \"$(ls -A | grep -v '^in.png$\\|^look.action$\\|^bad.action$\\|^folder.png$\\|^pipe.png$')\""), 0);
}

}  // namespace
