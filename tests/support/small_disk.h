// A small file system of its own (tmpfs) at a path, for runs that meet a full disk.
// Mounting needs the right to (root in the test machines); ok() says whether it worked,
// and tests skip without it. Unmounted at the end.
#pragma once

#include <string>

#include <sys/mount.h>
#include <sys/stat.h>

class SmallDisk {
public:
  // options as tmpfs takes them: "size=1m", "nr_inodes=1", ...
  SmallDisk(const std::string& path, const std::string& options) : m_path(path) {
    ::mkdir(path.c_str(), 0700);
    m_ok = ::mount("tmpfs", path.c_str(), "tmpfs", 0, (options + ",mode=0700").c_str()) == 0;
  }
  ~SmallDisk() {
    if (m_ok) ::umount2(m_path.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool ok() const { return m_ok; }
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
  bool m_ok = false;
};
