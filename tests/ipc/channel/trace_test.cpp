// The file trace: off without VLTRACE, line formats, a fresh session, and a file that is
// never followed through a link nor shared with another user.
#include "ipc/vltrace.h"
#include "ipc/vlipc.h"

#include "ipc_test_env.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {

using TraceTest = IpcTest;

// Drives the trace macros and reads back the file they write. This helper sends one line through
// each value form: pointer, text, integer and floating point. Tests switch tracing on by setting
// VLTRACE in the environment before the first traced call, then compare the file's text, its mode
// or the content of a file placed at its path. The later tests cover lines written by the channel
// itself and by two processes at once.
void traceEveryForm() {
  VLTRACE("VA-pointer", reinterpret_cast<const void*>(0x1234));
  VLTRACE("VA-text", "begin");
  VLTRACE("VA-int", -7);
  VLTRACE("VA-double", 1.5);
}

TEST_F(TraceTest, UnsetVariableTouchesNoFile) {
  traceEveryForm();
  VLTRACE_INIT("VA-Entry Varnel Sorbel 3");
  try {
    // Opening a missing pair throws, and with tracing on it also writes a line, so this covers the
    // channel's own traces.
    CVLIPC<IPCParams2> c(IPCNameParam, 0);
  } catch (int) {
  }
  EXPECT_FALSE(exists(m_tracePath));
}

TEST_F(TraceTest, LineFormats) {
  setenv("VLTRACE", "", 1);  // set, whatever the value
  traceEveryForm();
  // The cast selects the text form, which must print a placeholder instead of reading through
  // null.
  VLTRACE("VA-null text", static_cast<const char*>(nullptr));
  EXPECT_EQ(readTrace(),
            "VA-pointer - 0x1234\n"
            "VA-text - begin\n"
            "VA-int - -7\n"
            "VA-double - 1.500000e+00\n"
            "VA-null text - (null)\n");
}

TEST_F(TraceTest, InitStartsAFreshSession) {
  setenv("VLTRACE", "1", 1);
  VLTRACE("VA-old", 1);
  VLTRACE_INIT("VA-Entry Varnel Sorbel 3");
  VLTRACE("VA-DoPrepare()", "begin");
  const std::string text = readTrace();
  // rfind with position 0 matches at the very start or not at all, so this is a prefix test.
  EXPECT_EQ(text.rfind("VA-Entry Varnel Sorbel 3 new session\nSystem Information\n==================\n", 0), 0u);
  EXPECT_EQ(text.find("VA-old"), std::string::npos);
  for (const char* label : {"Processor Architecture: ", "Model: ", "OS Release: ", "Number of CPUs: ",
                            "CPU Frequency: ", "Physical Memory: ", "User Memory: "}) {
    // The leading newline requires the label to begin a line.
    EXPECT_NE(text.find(std::string("\n") + label), std::string::npos) << label;
  }
  const std::string tail = "==================\nVA-DoPrepare() - begin\n";
  // If the text were shorter, the unsigned subtraction below would wrap and substr would throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find("Physical Memory: -"), std::string::npos);  // no 32-bit overflow
}

TEST_F(TraceTest, FileIsCreatedPrivate) {
  setenv("VLTRACE", "1", 1);
  // With the mask cleared, 0600 has to come from the creating call itself; a strict mask could
  // hide a wider mode. The mask belongs to the whole process, so it is put back at once.
  mode_t old = umask(0);
  VLTRACE("VA-x", 1);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(m_tracePath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceTest, LinkAtTheTracePathIsNotFollowed) {
  setenv("VLTRACE", "1", 1);
  const std::string victim = m_root + "/victim";
  std::ofstream(victim) << "keep";
  ASSERT_EQ(symlink(victim.c_str(), m_tracePath.c_str()), 0);
  // Starting a session and appending a line are both tried, as either could alter the link's
  // target.
  VLTRACE_INIT("VA-Entry Varnel Sorbel 3");
  VLTRACE("VA-x", 1);
  std::ifstream in(victim);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "keep");
}

TEST_F(TraceTest, FileOfAnotherUserIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  setenv("VLTRACE", "1", 1);
  std::ofstream(m_tracePath) << "theirs\n";
  // Permission bits would not stop root from writing, so the refusal has to rest on who owns the
  // file.
  ASSERT_EQ(chown(m_tracePath.c_str(), 65534, 65534), 0);
  VLTRACE_INIT("VA-Entry Varnel Sorbel 3");
  VLTRACE("VA-x", 1);
  EXPECT_EQ(readTrace(), "theirs\n");
}

TEST_F(TraceTest, DefaultPath) {
  unsetenv("VL_TRACE_FILE");
  EXPECT_STREQ(vlTraceFilePath(), "/tmp/vltrace.txt");
}

TEST_F(TraceTest, ChannelFailuresAreTraced) {
  setenv("VLTRACE", "1", 1);
  try {
    // The slash makes the name unusable, so creation fails and throws; the trace must begin with
    // that failure.
    CVLIPC<char> c("bad/name", 4);
  } catch (int) {
  }
  EXPECT_EQ(readTrace().rfind("VA-createSharedMem(), CVLIPC_NEWALLOC_FAILURE - ", 0), 0u);
}

TEST_F(TraceTest, TwoProcessesAppendWholeLines) {
  setenv("VLTRACE", "1", 1);
  // The long, distinct texts make a line torn or mixed by the other process fail the prefix test
  // below.
  const std::string a = "VA-parent " + std::string(200, 'p');
  const std::string b = "VA-child " + std::string(200, 'c');
  pid_t child = 0;
  // The false argument lets the call return while the child is still running, so that both loops
  // can write at the same time.
  runInChild(
      [&] {
        for (int i = 0; i < 300; ++i) VLTRACE(b.c_str(), i);
        return 0;
      },
      &child, false);
  for (int i = 0; i < 300; ++i) VLTRACE(a.c_str(), i);
  // The child must have ended before the file is read, or its last lines could be absent.
  ASSERT_EQ(waitChild(child), 0);
  std::istringstream lines(readTrace());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const bool ok = line.rfind(a + " - ", 0) == 0 || line.rfind(b + " - ", 0) == 0;
    ASSERT_TRUE(ok) << line.substr(0, 60);
  }
  // 300 lines from each process; a smaller number would mean that one overwrote the other's.
  EXPECT_EQ(count, 600);
}

}  // namespace
