// A camera's EXIF block, big-endian as many cameras write it: make, model, orientation 6,
// date and copyright in the first directory; exposure time 1/250 s, f/2.8, ISO 400, EXIF
// version, date taken, exposure bias -1/3, focal length 50 and a maker note in the EXIF
// directory; version, latitude 52 31' 12.34" N and altitude 35 m in the GPS directory.
// Made here for the tests and the fuzzers' seed maker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camera_exif {

inline std::string be16(uint32_t v) { return {char(v >> 8), char(v & 0xFF)}; }
inline std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

struct Tag {
  uint16_t tag, type;
  uint32_t count;
  std::string value;  // big-endian
};

// A big-endian block as a camera writes it: the picture's tags and pointers to the EXIF
// and GPS directories, then those directories, then the values longer than four bytes.
inline std::string block() {
  const std::vector<Tag> main = {{0x010f, 2, 4, std::string("Cam", 4)},
                                 {0x0110, 2, 6, std::string("X-100", 6)},
                                 {0x0112, 3, 1, be16(6)},
                                 {0x0132, 2, 20, std::string("2026:12:18 10:00:00", 20)},
                                 {0x8298, 2, 9, std::string("(c) 2026", 9)}};
  const std::vector<Tag> camera = {{0x829a, 5, 1, be32(1) + be32(250)},  // exposure time
                                   {0x829d, 5, 1, be32(28) + be32(10)},  // f-number
                                   {0x8827, 3, 1, be16(400)},            // ISO
                                   {0x9000, 7, 4, "0232"},               // EXIF version
                                   {0x9003, 2, 20, std::string("2026:12:18 09:59:58", 20)},
                                   {0x9204, 10, 1, be32(uint32_t(-1)) + be32(3)},  // exposure bias
                                   {0x920a, 5, 1, be32(50) + be32(1)},             // focal length
                                   {0x927c, 7, 5, "maker"}};                       // maker note
  const std::vector<Tag> gps = {{0x0000, 1, 4, std::string("\x02\x03\0\0", 4)},  // version
                                {0x0001, 2, 2, std::string("N", 2)},
                                {0x0002, 5, 3, be32(52) + be32(1) + be32(31) + be32(1) + be32(1234) + be32(100)},
                                {0x0006, 5, 1, be32(35) + be32(1)}};  // altitude
  const size_t cameraAt = 8 + 2 + (main.size() + 2) * 12 + 4;
  const size_t gpsAt = cameraAt + 2 + camera.size() * 12 + 4;
  const size_t dataAt = gpsAt + 2 + gps.size() * 12 + 4;
  std::string data;
  auto directory = [&](const std::vector<Tag>& tags) {
    std::string d = be16(uint32_t(tags.size()));
    for (const Tag& t : tags) {
      d += be16(t.tag) + be16(t.type) + be32(t.count);
      if (t.value.size() <= 4) {
        d += t.value + std::string(4 - t.value.size(), '\0');
      } else {
        d += be32(uint32_t(dataAt + data.size()));
        data += t.value + std::string(t.value.size() % 2, '\0');
      }
    }
    return d + be32(0);
  };
  std::vector<Tag> withPointer = main;
  withPointer.push_back({0x8769, 4, 1, be32(uint32_t(cameraAt))});
  withPointer.push_back({0x8825, 4, 1, be32(uint32_t(gpsAt))});
  const std::string dirs = directory(withPointer) + directory(camera) + directory(gps);
  return std::string("MM\0*\0\0\0\x08", 8) + dirs + data;
}

}  // namespace camera_exif
