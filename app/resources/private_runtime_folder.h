// Qt wants a private runtime folder in $XDG_RUNTIME_DIR and says so on standard error when
// there is none, as in a build: the build's generators make one for their own run, before
// their application object, and remove it when they end.
#pragma once

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

class PrivateRuntimeFolder {
public:
  PrivateRuntimeFolder() {
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (given && given[0] == '/' && stat(given, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 0777) == 0700)
      return;
    m_folder = std::make_unique<QTemporaryDir>();  // made private (0700)
    if (m_folder->isValid()) setenv("XDG_RUNTIME_DIR", m_folder->path().toLocal8Bit().constData(), 1);
  }

private:
  std::unique_ptr<QTemporaryDir> m_folder;
};
