// What the command-line host hands to the filter and writes out: the limits that apply to
// the image as it is filtered, what the output file keeps of the input, the options of
// the output's format and the standard streams (with the fake application).
#include "command_output.h"
#include "filter_run_env.h"

#include <string>

#include "vlimageio.h"

namespace {

using Output = vltest::CommandOutput;

// The host with both output streams captured; env: "NAME=value ..." for its environment.
Output runHost(const std::string& args, const std::string& env = std::string()) {
  return vltest::runCommand("env " + env + " " + std::string(VL_TEST_HOST) + " " + args + " 2>&1", 120);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

using OutputFile = FilterRunTest;

// The pixel limit and the memory check apply to the image handed to the filter, after
// --enlarge; a refusal comes before the editor starts.
TEST_F(OutputFile, EnlargedImageIsHeldToTheLimits) {
  const std::string in = m_root + "/in.png", out = m_root + "/out.png";
  std::string error;
  ASSERT_TRUE(saveDocument(in, gradient(6, 4, 8), &error));
  const struct {
    const char* what;
    std::string env, args;
    int status;
    std::string says;
  } cases[] = {
      {"enlarged beyond the pixel limit", "VL_IMAGE_MAX_PIXELS=300", "--enlarge 4",
       2, in + ": enlarged 4 times it is 24 x 16, 384 pixels, more than the limit of 300 (VL_IMAGE_MAX_PIXELS)\n"},
      {"enlarged within it", "VL_IMAGE_MAX_PIXELS=300", "--enlarge 3", 0, out + ": 18 x 12, 8-bit PNG"},
      {"a fraction", "", "--enlarge 1.5", 0, out + ": 9 x 6, 8-bit PNG"},
      {"zero", "", "--enlarge 0", 2, "--enlarge needs a factor greater than 0 and at most 64\n"},
      {"above 64", "", "--enlarge 65", 2, "--enlarge needs a factor greater than 0 and at most 64\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(out.c_str());
    ::unlink(reportPath().c_str());
    const Output o = runHost("--set CIT_=2 " + c.args + " " + in + " " + out, c.env);
    EXPECT_EQ(o.status, c.status) << o.text;
    EXPECT_NE(o.text.find(c.says), std::string::npos) << o.text;
    EXPECT_EQ(exists(out), c.status == 0);
    EXPECT_EQ(report().empty(), c.status != 0) << "the editor starts only for an image within the limits";
  }
}

}  // namespace
