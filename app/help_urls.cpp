#include "help_urls.h"

#include <QSettings>

#include "app_paths.h"

namespace {

// The setting's text when it is an http or https address with a host (and, unless
// withPath, nothing after the host), else the fallback.
QString addressSetting(const char* key, const char* fallback, bool withPath) {
  const QString value = QSettings().value(QLatin1String(key)).toString().trimmed();
  const QUrl url(value, QUrl::StrictMode);
  const bool usable = url.isValid() && !url.host().isEmpty() &&
                      (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
                      (withPath || url.path().isEmpty()) && !url.hasQuery() && !url.hasFragment() &&
                      url.userInfo().isEmpty();
  return usable ? value : QLatin1String(fallback);
}

QString hostSetting(const char* key, const char* fallback) { return addressSetting(key, fallback, false); }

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

QString vlMemberPageBase() {
  QString base = addressSetting("MEMBER_PAGE_BASE", "https://www.varnellabs.com/members/", true);
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base;
}

QUrl vlFirstRunBlogPage() {
  return QUrl(addressSetting("FIRST_RUN_BLOG_PAGE", "https://blog.varnellabs.com/category/sorbel/", true));
}

// A search carries a query, which the address rule above refuses; the setting is taken
// when it is an http or https address with a host and no user part.
QUrl vlFirstRunVideosPage() {
  const QUrl fallback(QStringLiteral("https://videos.varnellabs.com/search?q=sorbel"));
  const QUrl url(QSettings().value(QStringLiteral("FIRST_RUN_VIDEOS_PAGE")).toString().trimmed(), QUrl::StrictMode);
  const bool usable = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
                      (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
  return usable ? url : fallback;
}

QUrl vlUserGuideUrl() {
  const QString shipped = vlUserGuideFile();
  return QUrl::fromLocalFile(shipped.isEmpty() ? vlUserGuidePath() : shipped);
}
