#include "help_urls.h"

#include <QSettings>

#include "app_paths.h"

namespace {

QString hostSetting(const char* key, const char* fallback) {
  const QString value = QSettings().value(QLatin1String(key)).toString().trimmed();
  const QUrl url(value, QUrl::StrictMode);
  const bool usable = url.isValid() && !url.host().isEmpty() &&
                      (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
                      url.path().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
  return usable ? value : QLatin1String(fallback);
}

QUrl page(const QString& host, const QString& path) {
  QUrl url(host);
  url.setPath(path, QUrl::DecodedMode);
  return url;
}

}  // namespace

QString vlWebHost() { return hostSetting("WEB_HOST", "https://www.varnellabs.com"); }

QString vlGalleryHost() { return hostSetting("GALLERY_HOST", "https://gallery.varnellabs.com"); }

QUrl vlWebPage(const QString& path) { return page(vlWebHost(), path); }

QUrl vlGalleryPage(const QString& path) { return page(vlGalleryHost(), path); }

QUrl vlUserGuideUrl() { return QUrl::fromLocalFile(vlUserGuidePath()); }
