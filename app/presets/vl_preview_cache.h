// The process-wide cache of rendered preset previews, one picture per PUID, at most
// kLimit pictures. Made on first use, never destroyed; GUI thread only.
#pragma once

#include <QHash>
#include <QObject>

class QPixmap;

class VLPreviewCache : public QObject {
  Q_OBJECT
public:
  static constexpr int kLimit = 1000;

  static VLPreviewCache* instance();

  // The cache's own picture (do not delete it or keep it past remove); null when absent.
  QPixmap* getPreview(int puid) const { return m_previews.value(puid, nullptr); }
  bool previewExists(int puid) const { return m_previews.contains(puid); }
  // Stores a copy of pixmap (the caller keeps its own) while fewer than kLimit pictures are
  // held; a null pixmap or picture is never stored. An existing picture is replaced.
  void insert(int puid, const QPixmap* pixmap);
  void remove(int puid);
  void clearCache();
  int count() const { return m_previews.size(); }

private:
  VLPreviewCache() = default;
  ~VLPreviewCache() override;

  QHash<int, QPixmap*> m_previews;
  static VLPreviewCache* mInstance;
};
