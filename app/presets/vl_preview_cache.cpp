/*
 * Each picture is a heap copy owned by the hash; replacing one assigns into the existing object,
 * so pointers from getPreview stay valid and show the new picture, and this works even when the
 * cache is full.
 */
#include "vl_preview_cache.h"

#include <QPixmap>

VLPreviewCache* VLPreviewCache::mInstance = nullptr;

VLPreviewCache* VLPreviewCache::instance() {
  if (!mInstance) mInstance = new VLPreviewCache();
  return mInstance;
}

VLPreviewCache::~VLPreviewCache() { clearCache(); }

void VLPreviewCache::insert(int puid, const QPixmap* pixmap) {
  if (!pixmap || pixmap->isNull()) return;
  if (QPixmap* held = m_previews.value(puid, nullptr)) {
    *held = *pixmap;
    return;
  }
  if (m_previews.size() >= kLimit) return;
  m_previews.insert(puid, new QPixmap(*pixmap));
}

void VLPreviewCache::remove(int puid) { delete m_previews.take(puid); }

void VLPreviewCache::clearCache() {
  qDeleteAll(m_previews);
  m_previews.clear();
}
