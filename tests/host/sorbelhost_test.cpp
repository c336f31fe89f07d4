// The command-line host: its arguments, the About box, a run with recorded parameters
// and the replay of the action file it wrote (with the fake application).
#include "filter_run_env.h"

#include <cstdio>
#include <sys/wait.h>

namespace {

struct Output {
  int status;
  std::string text;  // standard output and error
};

Output runHost(const std::string& args) {
  Output out{-1, ""};
  const std::string cmd = std::string(VL_TEST_HOST) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.text.append(buf, n);
  const int st = pclose(p);
  out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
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

TEST_F(Sorbelhost, AboutShowsTheBox) {
  const Output o = runHost("--about");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.text.find("About Varnel Sorbel: Varnel Sorbel 3 - "), std::string::npos) << o.text;
}

TEST_F(Sorbelhost, RunsRecordsAndReplays) {
  const std::string in = m_root + "/in.png", out = m_root + "/out.png", fed = m_root + "/fed.png",
                    action = m_root + "/action.txt";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));

  Output o = runHost("--params 3.9,12,0.6,1,1.5,4.7,0,1,2 --bits 16 --rect 1,1,4,2 --record " + action +
                     " --save-input " + fed + " " + in + " " + out);
  ASSERT_EQ(o.status, 0) << o.text;
  EXPECT_NE(o.text.find(out + ": 6 x 4, 16-bit, filtered in "), std::string::npos) << o.text;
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

TEST_F(Sorbelhost, CancelledRunWritesNothing) {
  setenv("VL_FAKE_APP_MODE", "cancel", 1);
  const std::string in = m_root + "/in.png", out = m_root + "/out.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  const Output o = runHost("--params 0,8,0.5,1,1.5,0,0,1,2 " + in + " " + out);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.text.find("cancelled"), std::string::npos) << o.text;
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

}  // namespace
