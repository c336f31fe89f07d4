// A preset's preview picture: from the preview cache, or rendered by the editor window on
// the current image and cached under the preset's PUID.
#include <QPixmap>

#include "presets_host.h"
#include "preset_item.h"
#include "vl_preview_cache.h"

const QPixmap* PresetItem::getThumbPixmap() {
  VLPreviewCache* cache = VLPreviewCache::instance();
  if (QPixmap* cached = cache->getPreview(puid)) return cached;
  if (!mainWindow) return nullptr;
  bool rendered = false;
  const int s = mainWindow->previewSize();
  // Scaled once, straight to the preview size (a 600 x 600 fit scaled again to s looks the same).
  const QImage image = mainWindow->procPresetThumbView(this, &rendered, s);
  if (image.isNull()) return nullptr;
  const QPixmap pixmap = QPixmap::fromImage(image, Qt::AutoColor);
  if (!rendered) {
    m_uncachedThumb = std::make_unique<QPixmap>(pixmap);
    return m_uncachedThumb.get();
  }
  cache->insert(puid, &pixmap);
  return cache->getPreview(puid);
}

