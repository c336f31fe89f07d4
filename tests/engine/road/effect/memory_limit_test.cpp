// Which memory limits make the effect bound its working memory: a group limit of this
// process's memory group or of one above it, in cgroup v2 and v1 layouts.
#include "road/effect/memory_limit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A temporary folder, removed with everything in it.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "memory-limit-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  // Writes `text` into the file at `relative`, making its folders.
  void write(const std::string& relative, const std::string& text) const {
    const fs::path file = fs::path(path_) / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

 private:
  std::string path_;
};

TEST(MemoryLimit, GroupLimitsOfTheGroupOrOneAboveItCount) {
  struct Case {
    const char* what;
    const char* self;                                        // /proc/self/cgroup
    std::vector<std::pair<const char*, const char*>> files;  // under the hierarchy's root
    bool limited;
  };
  const std::vector<Case> cases = {
      {"v2, no limit anywhere", "0::/user/app\n", {{"user/app/memory.max", "max\n"}, {"user/memory.max", "max\n"}}, false},
      {"v2, the group's own", "0::/user/app\n", {{"user/app/memory.max", "3221225472\n"}}, true},
      {"v2, a group above", "0::/user/app\n", {{"user/app/memory.max", "max\n"}, {"user/memory.max", "8589934592\n"}}, true},
      {"v2, the group's folder missing", "0::/gone\n", {}, false},
      {"v1, no limit (the largest page-aligned number)", "4:memory:/box\n1:cpu:/\n",
       {{"memory/box/memory.limit_in_bytes", "9223372036854771712\n"}}, false},
      {"v1, the group's own among other controllers", "4:cpuacct,memory:/box\n0::/\n",
       {{"memory/box/memory.limit_in_bytes", "2147483648\n"}}, true},
      {"v1, a limit of another controller's group only", "4:memory:/box\n3:pids:/other\n",
       {{"pids/other/memory.limit_in_bytes", "2147483648\n"}}, false},
      {"no group file", "", {}, false},
  };
  for (const Case& c : cases) {
    Folder root;
    ASSERT_FALSE(root.path().empty());
    root.write("self-cgroup", c.self);
    for (const auto& [file, text] : c.files) root.write(std::string("root/") + file, text);
    EXPECT_EQ(groupMemoryLimited(root.path() + "/self-cgroup", root.path() + "/root"), c.limited) << c.what;
  }
  EXPECT_FALSE(groupMemoryLimited("/nonexistent/cgroup", "/nonexistent"));
}

}  // namespace
