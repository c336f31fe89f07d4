// The command-line host: its arguments, the About box, a run with recorded parameters
// and the replay of the action file it wrote (with the fake application).
#include "command_output.h"
#include "filter_run_env.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>

#include "vlimageio.h"

namespace {

using Output = vltest::CommandOutput;

// Runs the host with both output streams captured, or standard output alone; a host that
// waits for ever (on a FIFO, say) is ended and fails the test.
Output runHost(const std::string& args, bool withErrors = true) {
  return vltest::runCommand(std::string(VL_TEST_HOST) + " " + args + (withErrors ? " 2>&1" : " 2>/dev/null"), 120);
}

using Sorbelhost = FilterRunTest;

TEST_F(Sorbelhost, RefusesBadArgumentsWithUsage) {
  const std::string in = m_root + "/in.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  for (const std::string& args : {std::string(""), "--params 1,2,3 " + in + " o.png", "--bits 12 " + in + " o.png",
                                 "--set CIT=3 " + in + " o.png", "--rect 2,2,9,9 " + in + " o.png",
                                 "--frobnicate " + in + " o.png", in + " o.png extra"}) {
    const Output o = runHost(args);
    EXPECT_EQ(o.status, 2) << args << "\n" << o.text;
    EXPECT_NE(o.text.find("usage: sorbelhost"), std::string::npos) << args;
  }
  EXPECT_EQ(runHost("--help").status, 0);
}

TEST_F(Sorbelhost, AboutVersionAndHelpGoToStandardOutput) {
  Output o = runHost("--about", false);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text.find("About Varnel Sorbel\nVarnel Sorbel 3 - "), 0u) << o.text;
  EXPECT_NE(o.text.find("  https://www.varnellabs.com\n"), std::string::npos) << o.text;
  EXPECT_EQ(runHost("--about").text, o.text) << "the box is shown once";

  // The host, the plug-in it loads and the engine beside them (in the build tree).
  o = runHost("--version", false);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text, "sorbelhost " VL_TEST_VERSION "\nplug-in sorbelfilter.so " VL_TEST_VERSION
                    "\nengine libvlisorbel30 " VL_TEST_VERSION "\n");
  o = runHost("--plugin /nonexistent/sorbelfilter.so --version", false);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.text.find("plug-in sorbelfilter.so: cannot load it: /nonexistent/sorbelfilter.so: "), std::string::npos)
      << o.text;

  o = runHost("--help", false);
  EXPECT_EQ(o.status, 0);
  for (const char* says : {"  CIT_  strength        0..8      default 0, whole numbers\n",
                           "  TBT_  texture boost   0.25..4   default 1\n", "  TRN_  texture size    0.8..6    default 2\n",
                           "Exit status:", "  2  refused before any work", "VL_APP_PATH", "VL_IMAGE_MAX_PIXELS",
                           "VL_IPC_DIR", "VL_PHOTO_DIR", "Examples:"})
    EXPECT_NE(o.text.find(says), std::string::npos) << says;
}

TEST_F(Sorbelhost, RunsRecordsAndReplays) {
  const std::string in = m_root + "/in.png", out = m_root + "/out.png", fed = m_root + "/fed.png",
                    action = m_root + "/action.txt";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));

  Output o = runHost("--params 3.9,12,0.6,1,1.5,4.7,0,1,2 --bits 16 --rect 1,1,4,2 --record " + action +
                     " --save-input " + fed + " " + in + " " + out);
  ASSERT_EQ(o.status, 0) << o.text;
  EXPECT_NE(o.text.find(out + ": 6 x 4, 16-bit PNG; read "), std::string::npos) << o.text;
  EXPECT_NE(o.text.find(", filtered "), std::string::npos) << o.text;
  EXPECT_NE(o.text.find(", written "), std::string::npos) << o.text;
  // The fractions the plug-in cuts off are named; the others are not.
  EXPECT_NE(o.text.find("CIT_ (strength) takes whole numbers: 3.9 runs as 3\n"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("ELA_ (edge accent) takes whole numbers: 4.7 runs as 4\n"), std::string::npos) << o.text;
  EXPECT_EQ(o.text.find("CTH_ (threshold) takes"), std::string::npos) << o.text;
  // Standard error is not a terminal: no progress line.
  EXPECT_EQ(o.text.find('\r'), std::string::npos);
  EXPECT_EQ(o.text.find("filtering"), std::string::npos);
  EXPECT_EQ(report()["mode"], "0");
  EXPECT_EQ(report()["width"], "4");
  EXPECT_EQ(report()["bytesPerChannel"], "2");
  EXPECT_EQ(report()["params"], "3 12 0.59999999999999998 1 1.5 4 0 1 2");

  HostDocument source, result;
  ASSERT_TRUE(loadDocument(fed, &source, &error)) << error;
  ASSERT_TRUE(loadDocument(out, &result, &error)) << error;
  ASSERT_EQ(result.depth, 16);
  auto px = [](const HostDocument& d, int x, int y) { return reinterpret_cast<const uint16_t*>(d.row(y))[x * 3]; };
  EXPECT_EQ(px(result, 1, 1), 32768 - px(source, 1, 1));  // inside the rectangle
  EXPECT_EQ(px(result, 0, 0), px(source, 0, 0));          // outside

  Descriptor recorded;
  ASSERT_TRUE(readActionFile(action, &recorded, &error)) << error;
  ASSERT_EQ(recorded.size(), 9u);
  EXPECT_EQ(formatAction({recorded[0]}), "CIT_ integer 3\n");
  EXPECT_EQ(formatAction({recorded[6]}), "TKT_ float 0.5\n");  // as the application handed it back

  o = runHost("--action " + action + " --dialog " + in + " " + out);
  ASSERT_EQ(o.status, 0) << o.text;
  EXPECT_EQ(report()["mode"], "1");
  EXPECT_EQ(report()["params"], "3 12 0.59999999999999998 1 1.5 4 0.5 1 2");
  EXPECT_EQ(segmentFiles(), 0);
}

std::string writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Every refusal happens before the plug-in starts the application: status 2, a message
// naming what is wrong, nothing written.
TEST_F(Sorbelhost, RefusesBadParametersFilesAndOutputsBeforeTheRun) {
  const std::string in = m_root + "/in.png", out = m_root + "/out.png", dir = m_root + "/dir";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((m_root + "/folder.png").c_str(), 0755), 0);
  const std::string rest = ",8,0.5,1,1.5,0,0,1,2 " + in + " ";
  const std::string unknownInside = writeText(m_root + "/unknown.action", "CIT_ integer 3\nXYZ_ integer 1\nTKT_ float 0.5\n");
  const std::string empty = writeText(m_root + "/empty.action", "");
  const std::string comments = writeText(m_root + "/comments.action", "# nothing\n\n   # still nothing\n");
  const std::string nul = writeText(m_root + "/nul.action", std::string("CIT_ integer 5\0junk\n", 20));
  const std::string binary = writeText(m_root + "/binary.action", std::string("\x1b[2J\x07\xff\xfe ok", 10));
  const std::string range = writeText(m_root + "/range.action", "CIT_ integer 3\nTRN_ float 1e8\n");
  const std::string fifo = m_root + "/pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string args, says;
  } cases[] = {
      {"--params 1e10" + rest + out, "CIT_ (strength) 1e+10 is outside 0..8"},
      {"--params 3000000000" + rest + out, "CIT_ (strength) 3e+09 is outside 0..8"},
      {"--params 3,99999999999,0.5,1,1.5,0,0,1,2 " + in + " " + out, "CRD_ (radius) 1e+11 is outside 0..200"},
      {"--params 3,8,-0.5,1,1.5,0,0,1,2 " + in + " " + out, "CTH_ (threshold) -0.5 is outside 0..1.5"},
      {"--params 3,8,0.5,1,1.5,0,0,-1,2 " + in + " " + out, "TBT_ (texture boost) -1 is outside 0.25..4"},
      {"--params 3,8,0.5,1,1.5,0,0,1,2, " + in + " " + out, "got 10 items (the last one empty)"},
      {"--params 0x3" + rest + out, "item 1 (strength) is not a decimal number: \"0x3\""},
      {"--params 3,8,.5,1,1.5,0,0,1,\" 2\" " + in + " " + out, "item 9 (texture size) is not a decimal number: \" 2\""},
      {"--set TKT_=inf " + in + " " + out, "KEY=VALUE"},
      {"--set CIT_=2 " + fifo + " " + out, "pipe.png: a FIFO, not a regular file"},
      {"--set CIT_=2 " + in + " " + fifo, "pipe.png: a FIFO, not a regular file"},
      {"--set CIT_=2 --record /dev/null " + in + " " + out, "/dev/null: a device, not a regular file"},
      {"--action " + fifo + " " + in + " " + out, "pipe.png: not a regular file"},
      {"--set ABCD=3 --set TKT_=0.5 " + in + " " + out, "unknown key \"ABCD\""},
      {"--set TKT_=0.5 --set ELA_=6 " + in + " " + out, "ELA_ (edge accent) 6 is outside 0..5"},
      {"--action " + unknownInside + " " + in + " " + out, "unknown.action: line 2: unknown key \"XYZ_\""},
      {"--action " + range + " " + in + " " + out, "line 2: TRN_ (texture size) 1e+08 is outside 0.8..6"},
      {"--action " + empty + " " + in + " " + out, "holds no parameters"},
      {"--action " + comments + " " + in + " " + out, "holds no parameters"},
      {"--action " + dir + " " + in + " " + out, "is a folder"},
      {"--action " + nul + " " + in + " " + out, "line 1: expected \"KEY integer N\" or \"KEY float X\", got \"CIT_ integer 5\\x00junk\""},
      {"--action " + binary + " " + in + " " + out, "\\x1B[2J\\x07\\xFF\\xFE ok"},
      {"--set CIT_=2 " + in + " " + m_root + "/out.xyz", "unknown image type"},
      {"--set CIT_=2 " + m_root + "/missing.png " + out, "cannot read " + m_root + "/missing.png: the file cannot be opened"},
      {"--set CIT_=2 " + unknownInside + " " + out, "unknown.action: not a PNG, JPEG or TIFF image"},
      {"--set CIT_=2 --rect 2,2,9,9 " + in + " " + out, "--rect reaches outside the 6 x 4 image"},
      {"--set CIT_=2 " + in + " " + m_root + "/missing/out.png", "No such file or directory"},
      {"--set CIT_=2 " + in + " " + m_root + "/folder.png", "folder.png: is a folder"},
      {"--set CIT_=2 --save-input " + m_root + "/missing/in.tif " + in + " " + out, "No such file or directory"},
      {"--set CIT_=2 --record " + m_root + "/missing/a.action " + in + " " + out,
       "cannot write the action file " + m_root + "/missing/a.action: No such file or directory"},
  };
  for (const auto& c : cases) {
    const Output o = runHost(c.args);
    EXPECT_EQ(o.status, 2) << c.args << "\n" << o.text;
    EXPECT_NE(o.text.find(c.says), std::string::npos) << c.args << "\n" << o.text;
    for (const char ch : o.text) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << c.args;
    EXPECT_TRUE(report().empty()) << "the application was started: " << c.args;
    EXPECT_FALSE(exists(out)) << c.args;
  }
  if (geteuid() != 0) {  // a read-only folder refuses the output (root may write anywhere)
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    const Output o = runHost("--set CIT_=2 " + in + " " + dir + "/out.png");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.text.find("Permission denied"), std::string::npos) << o.text;
    EXPECT_TRUE(report().empty());
  }
}

// An image whose header reads but whose pixels do not: the editor is started while the
// host still reads it, and the read's failure still ends the run as a refusal (status 2
// and the reader's own words), with nothing written and no segment or editor left.
TEST_F(Sorbelhost, ImageThatFailsToDecodeAfterTheEditorStartedIsRefusedAsUnreadable) {
  const std::string good = m_root + "/good.png", in = m_root + "/damaged.png", out = m_root + "/out.png";
  std::string error;
  ASSERT_TRUE(saveDocument(good, gradient(400, 300, 16), &error)) << error;
  std::ifstream whole(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  writeText(in, bytes.substr(0, bytes.size() / 2));
  HostDocument unread;
  ASSERT_FALSE(loadDocument(in, &unread, &error));

  const Output o = runHost("--set CIT_=2 " + in + " " + out);
  EXPECT_EQ(o.status, 2) << o.text;
  EXPECT_EQ(o.text, "sorbelhost: cannot read " + error + "\n");
  EXPECT_FALSE(exists(out));
  EXPECT_EQ(segmentFiles(), 0);
  const std::string t = trace();
  const std::string launched = "VA-launch(), posix_spawn() - ";
  const size_t at = t.find(launched);
  ASSERT_NE(at, std::string::npos) << "the editor was not started while the image was read\n" << t;
  const pid_t editor = pid_t(std::atol(t.c_str() + at + launched.size()));
  ASSERT_GT(editor, 0);
  errno = 0;
  EXPECT_EQ(kill(editor, 0), -1) << "the editor is still running";
  EXPECT_EQ(errno, ESRCH);
}

// A 16-bit file's samples need not fit the host's 0..32768 range: what the filter left
// alone is written back exactly as it was read.
TEST_F(Sorbelhost, SixteenBitPixelsOutsideTheRectangleComeBackBitIdentical) {
  const std::string in = m_root + "/in16.png", out = m_root + "/out16.png";
  const int w = 5, h = 4;
  std::vector<uint16_t> file(size_t(w) * h * 3);
  for (size_t i = 0; i < file.size(); ++i) file[i] = uint16_t(i * 4099 + 1);  // odd: not on the 0..32768 grid
  ImageFileRecord rec{};
  rec.pixels16 = reinterpret_cast<unsigned char*>(file.data());
  rec.rowBytes = w * 6;
  rec.width = w;
  rec.height = h;
  rec.bitsPerChannel = 16;
  ASSERT_EQ(vlImageSave(in.c_str(), &rec, VL_IMAGEIO_FILE_SAMPLES), VL_IMAGEIO_OK);

  const Output o = runHost("--set CIT_=1 --rect 1,1,2,2 " + in + " " + out);
  ASSERT_EQ(o.status, 0) << o.text;
  ImageFileRecord back{};
  ASSERT_EQ(vlImageLoad(out.c_str(), &back, nullptr, VL_IMAGEIO_FILE_SAMPLES), VL_IMAGEIO_OK);
  int inside = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint16_t was = file[size_t((y * w + x) * 3 + c)];
        const uint16_t now = reinterpret_cast<const uint16_t*>(back.pixels16 + y * back.rowBytes)[x * 3 + c];
        if (x >= 1 && x < 3 && y >= 1 && y < 3) {
          inside += now != was;  // the fake application inverts the rectangle
        } else {
          EXPECT_EQ(now, was) << x << "," << y << "," << c;
        }
      }
  EXPECT_EQ(inside, 12);
  vlImageRelease(&back);
}

// The output's mode comes from the user's umask unless a regular file is replaced; the
// action file appears only with the image, and no temporary file is left behind.
TEST_F(Sorbelhost, OutputThroughASymlinkGetsTheUsersModeAndRecordLeavesNoTemporary) {
  const std::string in = m_root + "/in.png", out = m_root + "/out.png", action = m_root + "/a.action";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  ASSERT_EQ(symlink("/dev/full", out.c_str()), 0);
  const mode_t old = umask(027);
  const Output o = runHost("--set CIT_=2 --record " + action + " " + in + " " + out);
  umask(old);
  ASSERT_EQ(o.status, 0) << o.text;
  struct stat st;
  ASSERT_EQ(lstat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(exists(action));
  int files = 0;
  if (DIR* d = opendir(m_root.c_str())) {
    while (dirent* e = readdir(d)) files += e->d_name[0] == '.' && std::string(e->d_name).size() > 2;
    closedir(d);
  }
  EXPECT_EQ(files, 0) << "temporary files left";
}

// Folders that vanish while the filter runs: a failed action file or a failed image
// leaves neither behind, and the message says what was not written and why.
TEST_F(Sorbelhost, RecordAndImageAreWrittenTogetherOrNotAtAll) {
  setenv("VL_FAKE_APP_MODE", "slow", 1);
  const std::string in = m_root + "/in.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  const struct {
    const char* removed;  // the folder taken away during the run
    const char* says;
  } cases[] = {{"rec", "cannot write the action file"}, {"img", "out.png: the file cannot be opened"}};
  for (const auto& c : cases) {
    const std::string img = m_root + "/img", rec = m_root + "/rec", status = m_root + "/status";
    ASSERT_EQ(mkdir(img.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(rec.c_str(), 0755), 0);
    unlink(pidPath().c_str());
    const std::string cmd = "(" + std::string(VL_TEST_HOST) + " --set CIT_=2 --record " + rec + "/a.action " + in +
                            " " + img + "/out.png > " + m_root + "/log 2>&1; echo $? > " + status + ".tmp; mv " +
                            status + ".tmp " + status + ") &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int i = 0; i < 2000 && access(pidPath().c_str(), F_OK) != 0; ++i) usleep(10000);  // the application started
    ASSERT_EQ(rmdir((m_root + "/" + c.removed).c_str()), 0) << c.removed;
    for (int i = 0; i < 3000 && access(status.c_str(), F_OK) != 0; ++i) usleep(10000);
    std::ifstream st(status), log(m_root + "/log");
    int code = -1;
    st >> code;
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(code, 1) << c.removed << "\n" << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("No such file or directory; nothing was written"), std::string::npos) << text;
    EXPECT_FALSE(exists(img + "/out.png"));
    EXPECT_FALSE(exists(rec + "/a.action"));
    (void)!std::system(("rm -rf '" + img + "' '" + rec + "' '" + status + "'").c_str());
  }
}

// The closing line names the file as written: a 16-bit document saved as JPEG is 8-bit.
// On a terminal the run's progress is one line rewritten in place, which --quiet drops.
TEST_F(Sorbelhost, ClosingLineAndProgressLineTellWhatHappened) {
  setenv("VL_FAKE_APP_MODE", "slow", 1);
  const std::string in = m_root + "/in.png", jpg = m_root + "/out.jpg", tif = m_root + "/out.tif";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  Output o = runHost("--bits 16 --set CIT_=2 " + in + " " + jpg);
  ASSERT_EQ(o.status, 0) << o.text;
  EXPECT_NE(o.text.find(jpg + ": 6 x 4, 8-bit JPEG; read "), std::string::npos) << o.text;

  const std::string script = "/usr/bin/script";
  if (access(script.c_str(), X_OK) != 0) GTEST_SKIP() << "no script(1) to give the host a terminal";
  const std::string host = VL_TEST_HOST;
  auto viaScript = [&](const std::string& args) {
    return vltest::runCommand(script + " -qec '" + host + " " + args + "' /dev/null < /dev/null 2>&1", 120);
  };
  o = viaScript("--bits 16 --set CIT_=2 " + in + " " + tif);
  ASSERT_EQ(o.status, 0) << o.text;
  EXPECT_NE(o.text.find("\rsorbelhost: reading " + in + "\033[K"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("\rsorbelhost: filtering 100%\033[K"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("\rsorbelhost: writing " + tif + "\033[K"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("\r\033[Ksorbelhost: " + tif + ": 6 x 4, 16-bit TIFF; read "), std::string::npos)
      << "the closing line starts on a cleared line\n" << o.text;
  o = viaScript("--quiet --set CIT_=2 " + in + " " + tif);
  ASSERT_EQ(o.status, 0) << o.text;
  EXPECT_EQ(o.text.find("filtering"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find(tif + ": 6 x 4, 8-bit TIFF"), std::string::npos) << o.text;
}

// After a run with the editor window shown, the closing line gives the time spent in the
// editor apart from the render's, also when the render reported no progress (strength 0
// or an application that tells none); a played action shows no window and has none.
TEST_F(Sorbelhost, ClosingLineNamesTheEditorTimeWheneverTheWindowWasShown) {
  const std::string in = m_root + "/in.png", out = m_root + "/out.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  struct Case {
    const char* mode;  // the fake application's: "slow" reports progress, "done" none
    const char* args;
    bool editor;
  };
  for (const Case& c : {Case{"slow", "--set CIT_=2 --dialog", true}, Case{"done", "", true},
                        Case{"done", "--set CIT_=0 --dialog", true}, Case{"slow", "--set CIT_=2", false},
                        Case{"done", "--set CIT_=0", false}}) {
    setenv("VL_FAKE_APP_MODE", c.mode, 1);
    const Output o = runHost(std::string(c.args) + " " + in + " " + out);
    ASSERT_EQ(o.status, 0) << c.mode << " " << c.args << "\n" << o.text;
    ASSERT_NE(o.text.find(": 6 x 4, 8-bit PNG; read "), std::string::npos) << o.text;
    ASSERT_NE(o.text.find(" s, filtered "), std::string::npos) << o.text;
    EXPECT_EQ(o.text.find(" s in the editor, written ") != std::string::npos, c.editor)
        << c.mode << " " << c.args << "\n" << o.text;
  }
}

// A failed run prints one line naming its cause (and the program or image), nothing else:
// neither the plug-in's alerts nor the editor's reports.
TEST_F(Sorbelhost, FailedRunSaysItsCauseOnOneLine) {
  const std::string in = m_root + "/in.png", out = m_root + "/out.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  const struct {
    const char* mode;
    const char* app;  // another editor program
    std::string says;
  } cases[] = {
      {"done", "/nonexistent", "sorbelhost: cannot start the editor /nonexistent: No such file or directory\n"},
      {"nomemory", nullptr, "sorbelhost: not enough memory for a 6 x 4 image\n"},
      {"crash", nullptr,
       "sorbelhost: the editor ended unexpectedly (signal 6: Aborted); please report this error to Varnel Labs\n"},
      {"selfint", nullptr, "sorbelhost: the editor was interrupted (signal 2: Interrupt)\n"},
  };
  for (const auto& c : cases) {
    setenv("VL_FAKE_APP_MODE", c.mode, 1);
    setenv("VL_APP_PATH", c.app ? c.app : VL_TEST_FAKE_APP, 1);
    const Output o = runHost("--set CIT_=2 " + in + " " + out);
    EXPECT_EQ(o.status, 1) << c.mode;
    EXPECT_EQ(o.text, c.says) << c.mode;
    EXPECT_FALSE(exists(out)) << c.mode;
    EXPECT_EQ(segmentFiles(), 0) << c.mode;
  }
}

// A phone's JPEG keeps its EXIF (and so its orientation), XMP and comment through a run,
// into every output format that holds them.
TEST_F(Sorbelhost, MetadataTravelsFromInputToOutput) {
  const std::string in = m_root + "/phone.jpg";
  const std::string exif("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", comment = "portrait";
  HostDocument doc = gradient(6, 4, 8);
  doc.exif.assign(exif.begin(), exif.end());
  doc.xmp.assign(xmp.begin(), xmp.end());
  doc.comment.assign(comment.begin(), comment.end());
  std::string error;
  ASSERT_TRUE(saveDocument(in, doc, &error)) << error;
  for (const char* name : {"out.jpg", "out.png", "out.tif"}) {
    const std::string out = m_root + "/" + name;
    const Output o = runHost("--set CIT_=2 --bits 16 " + in + " " + out);
    ASSERT_EQ(o.status, 0) << o.text;
    HostDocument back;
    ASSERT_TRUE(loadDocument(out, &back, &error)) << error;
    EXPECT_EQ(std::string(back.exif.begin(), back.exif.end()), exif) << name;
    EXPECT_EQ(std::string(back.xmp.begin(), back.xmp.end()), xmp) << name;
    EXPECT_EQ(std::string(back.comment.begin(), back.comment.end()), comment) << name;
  }
}

TEST_F(Sorbelhost, CancelledRunWritesNothing) {
  setenv("VL_FAKE_APP_MODE", "cancel", 1);
  const std::string in = m_root + "/in.png", out = m_root + "/out.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  const Output o = runHost("--params 0,8,0.5,1,1.5,0,0,1,2 " + in + " " + out);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.text, "sorbelhost: the filter was cancelled; nothing was written\n");
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

}  // namespace
