// Writes a channel pair byte for byte as the protocol lays it out, without the channel's
// code: a 32-byte control file (element count at 0, a free lock in bytes 8-31) and a data
// file of count x elementSize bytes followed by 16 guard bytes of value 8. The data file
// is sparse: only the bytes given and the guard are written. Stands for a producer that
// is not one of ours.
#pragma once

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

inline bool writeRawChannelPair(const std::string& folder, const std::string& name, std::uint64_t count,
                                std::uint64_t elementSize, const void* bytes = nullptr, std::uint64_t byteCount = 0) {
  unsigned char info[32] = {};
  std::memcpy(info, &count, 8);
  const std::string infoPath = folder + "/" + name + "Info", dataPath = folder + "/" + name;
  int fd = ::open(infoPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, info, sizeof info) == ssize_t(sizeof info);
  ::close(fd);
  fd = ::open(dataPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::uint64_t dataBytes = count * elementSize;
  ok = ok && ::ftruncate(fd, off_t(dataBytes + 16)) == 0;
  if (bytes && byteCount) ok = ok && ::pwrite(fd, bytes, byteCount, 0) == ssize_t(byteCount);
  unsigned char guard[16];
  std::memset(guard, 8, sizeof guard);
  ok = ok && ::pwrite(fd, guard, sizeof guard, off_t(dataBytes)) == ssize_t(sizeof guard);
  ::close(fd);
  return ok;
}
