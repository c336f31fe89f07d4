// The update manager: checks the maker's update manifest (by itself at most once a day
// when "ENABLE_AUTOUPD" is 1, or when the user asks), offers a newer version, downloads
// it with a progress window and saves it (the installer is never run here: "Install"
// saves it into the user's download folder and says where).
//
// Manifest: "<update host>/updates/varnelsorbel3_mac.txt", the host from the setting
// "UPDATE_HOST" (an http or https address, default the maker's site). An XML document
// with the root "VarnelSorbel" and, in this order, "version" (text), "link" (attribute
// "leopard_setup": the download address) and "notes" (text). A manifest larger than 64 KB
// is refused, and the check has an overall deadline; a manifest that cannot be used is
// reported in words (by a box to the menu's check, in the trace for the automatic one).
//
// The download is written to a temporary file in the download folder as it arrives (every
// write checked, then flushed to the disk; an unnamed one where the file system allows,
// so an editor killed meanwhile leaves nothing), has an overall deadline, and is put in
// place only when complete: a failure leaves any file that was there.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QUrl>

#include <sys/types.h>

#include <functional>
#include <memory>

#include "update_host.h"

class QIODevice;
class QMessageBox;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
namespace vl {
class AtomicFile;
}

class VlUpdateManager : public QObject {
  Q_OBJECT
public:
  // window shows the check's progress and holds the manager's dialogs; may be null.
  explicit VlUpdateManager(UpdateHost* window);
  ~VlUpdateManager() override;

  // automatic: the check pre-processing asks for (silent, at most once a day); otherwise
  // the one the user asked for from the menu.
  void doUpdate(bool automatic);
  bool downloading() const { return m_downloading; }
  // Writes what is left of data (read in pieces) into path: under a temporary name in its folder, every
  // write and the close checked, then renamed over path. False with the reason (a full
  // disk, a link to a missing file, a folder that takes no file) and nothing left behind.
  static bool saveToDisk(const QString& path, QIODevice* data, QString* error = nullptr);

  // A plain file name from an address: its last path segment, decoded, with no folder
  // parts, dots-only names or control characters, cut to 200 bytes (keeping its
  // extension); "download" when nothing usable is left.
  static QString downloadFileNameFor(const QUrl& url);
  // A version as manifests give it: one to four numbers of ASCII digits (at most nine each)
  // separated by dots, blanks around it allowed ("3.1.1").
  static bool isVersionNumber(const QString& text);
  // Whether a manifest version is newer than the running one (as version numbers); never
  // for a text that is not a version number.
  static bool isNewer(const QString& current, const QString& offered);
  // The manifest's address.
  static QUrl manifestUrl();

  // For tests: today's date, the running version, the progress window.
  void setClock(std::function<QDate()> today) { m_today = std::move(today); }
  void setCurrentVersion(const QString& v) { m_currentVersion = v; }
  QProgressDialog* progressDialog() const { return m_progressDialog; }
  QString newVersion() const { return m_newVersion; }
  QString downloadLink() const { return m_downloadLink; }
  // For tests: the overall deadlines of the check and of the download, and the function
  // that writes the download to its file (::write by default).
  void setDeadlines(int manifestMs, int downloadMs) {
    m_manifestDeadlineMs = manifestMs;
    m_downloadDeadlineMs = downloadMs;
  }
  void setWriter(std::function<ssize_t(int, const void*, size_t)> write) { m_write = std::move(write); }

public slots:
  void autoUpd_Parse(QNetworkReply* reply);
  void autoUpd_downloadFinished(QNetworkReply* reply);
  void autoUpd_Progress(qint64 done, qint64 total);
  void autoUpd_cancelled();

private:
  // A box with the application's icon; returns the button clicked.
  int showBox(const QString& text, const QString& informative, int buttons, int defaultButton,
              const QString& details = QString());
  void downloadAlreadyStarted();
  void sendManifestRequest();
  // A check that ended without an answer to give: a box for the menu's check, a trace
  // line for the automatic one.
  void checkFailed(const QString& why);
  void startDownload();
  // Writes what the reply has brought so far to the download's file; false (the reason
  // in m_downloadFailure) when a write failed.
  bool writeArrived(QNetworkReply* reply);
  bool closeDownloadFile(QString* why);
  void discardDownloadFile();
  // The folder the download is written in.
  QString downloadTempFolder() const;
  // Moves the finished download to path (over a file there when replace, else under the
  // first free name like path); the path used, or empty with why.
  QString moveDownload(const QString& path, bool replace, QString* why);
  void saveDownload();
  void showSaveFailure(const QString& path, const QString& why);

  UpdateHost* m_window;
  QString m_currentVersion;  // the build's version
  QString m_newVersion;
  QString m_downloadLink;
  QString m_downloadFileName;
  QString m_productDisplayName;
  QNetworkAccessManager* m_manifestManager;
  QNetworkAccessManager* m_downloadManager;
  QNetworkReply* m_downloadReply = nullptr;
  QProgressDialog* m_progressDialog = nullptr;
  bool m_interactive = true;
  bool m_downloading = false;
  std::function<QDate()> m_today;
  int m_manifestDeadlineMs;
  int m_downloadDeadlineMs;
  std::function<ssize_t(int, const void*, size_t)> m_write;
  std::unique_ptr<vl::AtomicFile> m_download;  // the download's temporary file while there is one
  QString m_downloadFailure;  // why the running download was stopped, empty otherwise
};
