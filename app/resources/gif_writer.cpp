/*
 * Builds an animated GIF of grey frames in memory and writes it to disk at the end, once the
 * frames are encoded. writeGreyGif lays out the header, palette and loop block, then gives each
 * frame a control block, a descriptor and the pixel data from compress. compress turns the pixels
 * into LZW codes and passes them to a CodeWriter, whose finish must come last because it flushes
 * the leftover bits and cuts the bytes into blocks.
 */
#include "gif_writer.h"

#include <QFile>

#include <cstdint>
#include <vector>

namespace {

// Low byte first, as GIF stores its numbers: 300 (0x012C) goes out as 0x2C, 0x01.
void put16(QByteArray& out, int v) {
  out.append(char(v & 0xFF));
  out.append(char((v >> 8) & 0xFF));
}

// Variable-width LZW codes, least significant bit first, in sub-blocks of 255 bytes.
class CodeWriter {
public:
  void put(int code, int bits) {
    // At most 7 bits are left from the call before, so a code of up to 12 bits fits easily.
    m_acc |= uint32_t(code) << m_count;
    m_count += bits;
    while (m_count >= 8) {
      m_bytes.push_back(uint8_t(m_acc & 0xFF));
      m_acc >>= 8;
      m_count -= 8;
    }
  }
  void finish(QByteArray& out) {
    if (m_count > 0) m_bytes.push_back(uint8_t(m_acc & 0xFF));
    for (size_t i = 0; i < m_bytes.size(); i += 255) {
      const size_t n = std::min<size_t>(255, m_bytes.size() - i);
      out.append(char(n));
      out.append(reinterpret_cast<const char*>(m_bytes.data() + i), qsizetype(n));
    }
    out.append(char(0));
  }

private:
  std::vector<uint8_t> m_bytes;
  uint32_t m_acc = 0;
  int m_count = 0;
};

// LZW with 8-bit symbols; the table restarts with a clear code when it is full.
void compress(const QImage& grey, QByteArray& out) {
  const int minBits = 8, clear = 1 << minBits, end = clear + 1;
  std::vector<uint16_t> next(4096 * 256, 0);  // (code, symbol) -> code; 0 = none
  CodeWriter w;
  int bits = minBits + 1, last = end;
  w.put(clear, bits);
  int current = -1;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x) {
      const int k = row[x];
      if (current < 0) {
        current = k;
        continue;
      }
      const uint16_t found = next[size_t(current) * 256 + k];
      // Zero can stand for a missing entry because new codes start at 258. With three pixels of
      // value 7, the second emits 7 and stores (7, 7) as 258, and the third finds 258.
      if (found) {
        current = found;
        continue;
      }
      w.put(current, bits);
      next[size_t(current) * 256 + k] = uint16_t(++last);
      // The decoder adds an entry one code later than this side does, so the width goes from 9 to
      // 10 bits when 512 is assigned, not 511.
      if (last >= (1 << bits)) ++bits;
      if (last == 4095) {
        w.put(clear, bits);
        std::fill(next.begin(), next.end(), 0);
        bits = minBits + 1;
        last = end;
      }
      current = k;
    }
  }
  if (current >= 0) w.put(current, bits);
  w.put(end, bits);
  out.append(char(minBits));
  w.finish(out);
}

}  // namespace

bool writeGreyGif(const QString& path, const QVector<QImage>& frames, int delay) {
  if (frames.isEmpty()) return false;
  const int width = frames[0].width(), height = frames[0].height();
  QByteArray out("GIF89a");
  put16(out, width);
  put16(out, height);
  out.append(char(0xF7));  // global table of 256 entries, 8 bits a channel
  out.append(char(0));     // background index
  out.append(char(0));     // no aspect ratio
  for (int i = 0; i < 256; ++i) out.append(QByteArray(3, char(i)));
  // Loop for ever.
  out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
  put16(out, 0);
  out.append(char(0));
  for (const QImage& frame : frames) {
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    if (grey.size() != QSize(width, height)) return false;
    out.append("\x21\xF9\x04\x00", 4);  // graphic control: no transparency, no disposal
    put16(out, delay);
    out.append(char(0));
    out.append(char(0));
    out.append(char(0x2C));  // image descriptor at (0, 0), no local table
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.append(char(0));
    compress(grey, out);
  }
  out.append(char(0x3B));
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}
