/*
 * Checks for a newer version, asks the user, downloads it to a temporary file and puts that file
 * where the user wants it. Control passes through signals: doUpdate sends the manifest request,
 * its end arrives in autoUpd_Parse, which may call startDownload, and the end of that transfer
 * arrives in autoUpd_downloadFinished, which leads to saveDownload. m_download holds the temporary
 * file between startDownload and the move or discard. An end of the transfer is read from
 * m_downloading and m_downloadFailure, so both must be set before a reply is aborted. Message
 * boxes run their own event loop, so state can change while one is open.
 */
#include "dialogs/vl_update_manager.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QVersionNumber>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app_trace.h"
#include "atomic_file.h"

namespace {

constexpr int kManifestTimeoutMs = 30000;       // without a byte
constexpr int kManifestDeadlineMs = 60000;      // for the whole check
constexpr qint64 kManifestLimit = 64 * 1024;    // bytes
constexpr int kDownloadStallTimeoutMs = 60000;  // without a byte
constexpr int kDownloadDeadlineMs = 60 * 60 * 1000;  // for the whole download
// 65536 bytes, the most that is read and written in one step, both for the arriving download and
// for the copy in saveToDisk.
constexpr qint64 kDownloadPiece = 1 << 16;
// 4 MiB, or 64 pieces of kDownloadPiece.
constexpr qint64 kDownloadBuffer = 4 << 20;
// The reason the check stopped its manifest reply, kept on the reply.
constexpr char kStopReason[] = "vlStopReason";

// Dividing by 1000.0 keeps fractions: 60000 gives "60" and 1500 gives "1.5".
QString seconds(int ms) { return QString::number(ms / 1000.0); }

QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The user's download folder (made when missing), or the home folder.
QString downloadFolder() {
  // The location can be empty when the platform names none, hence the home folder. The result of
  // mkpath is not looked at here; startDownload reports a folder in which it can make no file.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  QDir().mkpath(folder);
  return folder;
}

// Writes all of bytes to fd through write; 0, or the error.
int writeAll(const std::function<ssize_t(int, const void*, size_t)>& write, int fd, const char* bytes, qint64 size) {
  // A write may take only part of the bytes: if 4 of 10 are taken, the next call starts at offset
  // 4 with 6 left. A signal (EINTR) just repeats the call. A return of 0 sets no errno and could
  // repeat forever, so it counts as EIO. With size 0 nothing is called and the result is 0.
  for (qint64 done = 0; done < size;) {
    const ssize_t n = write(fd, bytes + done, size_t(size - done));
    if (n > 0) done += n;
    else if (n == 0) return EIO;
    else if (errno != EINTR) return errno;
  }
  return 0;
}

// Guards both the UPDATE_HOST setting and the manifest's download link. QUrl keeps schemes in
// lower case, so an address typed with "HTTPS" passes too.
bool isWebAddress(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// The manifest's root and its element children in order (name, attributes, text).
struct ManifestElement {
  QString name;
  QXmlStreamAttributes attributes;
  QString text;
};

// Works on direct children of the root: readElementText runs to the child's end tag, so the next
// readNextStartElement finds its sibling, and it returns false at the root's end or on an error.
// When the result is false, root and children may already be partly filled and must not be used.
bool readManifest(const QByteArray& bytes, QString& root, std::vector<ManifestElement>& children) {
  QXmlStreamReader xml(bytes);
  if (!xml.readNextStartElement()) return false;
  root = xml.name().toString();
  while (xml.readNextStartElement()) {
    ManifestElement e;
    e.name = xml.name().toString();
    // Taken before readElementText, which moves the reader past the start tag that carries them.
    e.attributes = xml.attributes();
    // Markup nested in a child adds its text; without this option it would be an error and the
    // whole manifest would be refused.
    e.text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    children.push_back(e);
  }
  // Anything after the root must still be well-formed.
  while (!xml.atEnd()) xml.readNext();
  // The loops above also end on an error, for example in a document cut off halfway, so only this
  // test tells a complete document from a broken one.
  return !xml.hasError();
}

// A name in folder that no file has yet: name, then "stem (2).suffix", "stem (3).suffix", ...
QString freeName(const QString& folder, const QString& name) {
  // Only the last suffix is kept apart: "setup.tar.gz" becomes "setup.tar (2).gz". A name such as
  // ".setup" has no base name, so the number goes after the whole of it: ".setup (2)". The name is
  // free only at the time of the look; moveDownload copes with one that is taken afterwards.
  QDir dir(folder);
  if (!dir.exists(name)) return dir.filePath(name);
  const QFileInfo info(name);
  const QString stem = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
  const QString suffix = info.suffix().isEmpty() || info.completeBaseName().isEmpty()
                             ? QString()
                             : QLatin1Char('.') + info.suffix();
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    if (!dir.exists(candidate)) return dir.filePath(candidate);
  }
}

// The window's frame with its right edge on the right edge of the primary screen's
// available area and its top on the area's top.
void placeTopRight(QWidget* window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // QRect::right() is left + width - 1, hence the + 1: on an area from 0 with width 1440 a frame
  // 400 wide goes to x = 1040. Before the window is shown its frame size does not yet include the
  // title bar and borders.
  window->move(area.right() + 1 - window->frameGeometry().width(), area.top());
}

}  // namespace

// Two network managers keep the two kinds of reply apart: each one's finished signal has its own
// handler, so no handler has to ask what a reply was for. Both are children of this object and are
// deleted with it. The clock, the deadlines and the write function are members so that the setters
// can replace them.
VlUpdateManager::VlUpdateManager(UpdateHost* window)
    : QObject(nullptr),
      m_window(window),
      m_currentVersion(QStringLiteral(VL_VERSION)),
      m_manifestManager(new QNetworkAccessManager(this)),
      m_downloadManager(new QNetworkAccessManager(this)),
      m_today([] { return QDate::currentDate(); }),
      m_manifestDeadlineMs(kManifestDeadlineMs),
      m_downloadDeadlineMs(kDownloadDeadlineMs),
      m_write([](int fd, const void* bytes, size_t size) { return ::write(fd, bytes, size); }) {
  connect(m_manifestManager, &QNetworkAccessManager::finished, this, &VlUpdateManager::autoUpd_Parse);
  connect(m_downloadManager, &QNetworkAccessManager::finished, this, &VlUpdateManager::autoUpd_downloadFinished);
}

VlUpdateManager::~VlUpdateManager() {
  if (m_downloadReply) {
    // Cleared before the abort, because abort() emits finished at once and
    // autoUpd_downloadFinished would otherwise take this for a failed download and open a box
    // during destruction.
    m_downloading = false;
    m_downloadReply->abort();
  }
  discardDownloadFile();
  // The progress window has no parent, so nothing else deletes it.
  delete m_progressDialog;
}

QUrl VlUpdateManager::manifestUrl() {
  // The setting counts only as a bare scheme and host, with a port if wanted. Even a trailing
  // slash gives it the path "/" and brings back the default host.
  const QUrl setting(QSettings().value(QStringLiteral("UPDATE_HOST")).toString().trimmed(), QUrl::StrictMode);
  const bool usable = isWebAddress(setting) && setting.path().isEmpty() && !setting.hasQuery() &&
                      !setting.hasFragment() && setting.userInfo().isEmpty();
  QUrl url = usable ? setting : QUrl(QStringLiteral("https://www.varnellabs.com"));
  url.setPath(QStringLiteral("/updates/varnelsorbel3_mac.txt"));
  return url;
}

bool VlUpdateManager::isVersionNumber(const QString& text) {
  // Nine digits at most keep each number within the int that QVersionNumber stores (999999999
  // fits). "3.1.1" matches; "3.1.1b" and "1.2.3.4.5" do not.
  static const QRegularExpression format(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
  return format.match(text.trimmed()).hasMatch();
}

bool VlUpdateManager::isNewer(const QString& current, const QString& offered) {
  // QVersionNumber::fromString would accept the leading numbers of "3.2beta", so both texts are
  // checked in full first. The comparison is by number, not by text: 3.10 is newer than 3.9.
  if (!isVersionNumber(current) || !isVersionNumber(offered)) return false;
  const QVersionNumber have = QVersionNumber::fromString(current.trimmed());
  const QVersionNumber offer = QVersionNumber::fromString(offered.trimmed());
  return !offer.isNull() && QVersionNumber::compare(have, offer) < 0;
}

QString VlUpdateManager::downloadFileNameFor(const QUrl& url) {
  // Decoded before it is cut, so that an encoded slash separates too: a path ending in
  // "a%2Fsetup.dmg" gives "setup.dmg". Backslashes are treated the same way in the second cut.
  QString name = url.path(QUrl::FullyDecoded);
  name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
  QString plain;
  for (QChar c : name)
    if (c.isPrint()) plain += c;
  plain = plain.trimmed();
  // Starts as true, so an empty name also ends as "download", like "." and "..", which would mean
  // folders.
  bool onlyDots = true;
  for (QChar c : plain) onlyDots = onlyDots && c == QLatin1Char('.');
  if (onlyDots) return QStringLiteral("download");
  // File names have at most 255 bytes; room is kept for " (2)" and the temporary name
  // of the save. The stem is cut, the extension kept.
  constexpr int kMaxNameBytes = 200;
  // Measured in UTF-8 bytes, not characters, since one character can take several bytes.
  if (plain.toUtf8().size() <= kMaxNameBytes) return plain;
  const int dot = plain.lastIndexOf(QLatin1Char('.'));
  // An ending counts as an extension only if the dot is not the first character and the ending has
  // at most 16 characters with its dot; otherwise the name is cut as a whole. For 250 ASCII
  // characters ending in ".dmg" the stem shrinks from 246 to 196, which makes 200 with the
  // extension.
  const QString suffix = dot > 0 && plain.size() - dot <= 16 ? plain.mid(dot) : QString();
  QString stem = plain.left(plain.size() - suffix.size());
  while (!stem.isEmpty() && (stem + suffix).toUtf8().size() > kMaxNameBytes) stem.chop(1);
  if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
  return stem + suffix;
}

// exec() blocks the caller but keeps handling events, so replies, timers and further calls of
// doUpdate can run while the box is open. Callers must test again whatever may have changed by
// then. A defaultButton of 0 leaves the choice to Qt.
int VlUpdateManager::showBox(const QString& text, const QString& informative, int buttons, int defaultButton,
                             const QString& details) {
  QMessageBox box;
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  box.setText(text);
  box.setInformativeText(informative);
  if (!details.isEmpty()) box.setDetailedText(details);
  box.setStandardButtons(QMessageBox::StandardButtons(buttons));
  if (defaultButton) box.setDefaultButton(QMessageBox::StandardButton(defaultButton));
  return box.exec();
}

void VlUpdateManager::downloadAlreadyStarted() {
  showBox(QStringLiteral("Download already started"),
          tr("Download of the update is already started and is not finished yet.\n"), QMessageBox::Ok, 0);
}

void VlUpdateManager::doUpdate(bool automatic) {
  // Set before anything is sent: autoUpd_Parse and checkFailed read it when the reply arrives to
  // choose between a box and a trace line.
  m_interactive = !automatic;
  if (automatic) {
    QSettings settings;
    if (!settings.value(QStringLiteral("ENABLE_AUTOUPD"), 0).toBool()) return;
    // With nothing stored the default lies in the past, so the first check is let through. A text
    // that does not parse gives an invalid date and does not hold the check back, while a stored
    // day later than today does until it has passed.
    const QDate last = QDate::fromString(settings.value(QStringLiteral("LAST_AUTOUPD"), QStringLiteral("20100101"))
                                             .toString(),
                                         QStringLiteral("yyyyMMdd"));
    const QDate today = m_today();
    if (last.isValid() && last >= today) return;
    // Stored before the request: a failed check is not retried the same day.
    settings.setValue(QStringLiteral("LAST_AUTOUPD"), today.toString(QStringLiteral("yyyyMMdd")));
    sendManifestRequest();
    return;
  }
  // Tested only for the user's own check. The automatic one goes on to the manifest, and
  // autoUpd_Parse makes the same test before it starts a download.
  if (m_downloading) {
    downloadAlreadyStarted();
    return;
  }
  sendManifestRequest();
  if (m_window) {
    m_window->setProgressText(tr("Checking for updates ..."));
    // A token 10 percent while waiting; autoUpd_Parse sets 100 however the request ends.
    m_window->doProgressProc(10, 100);
  }
}

// The manifest is small: a reply that says or brings more than kManifestLimit bytes, or
// that has not finished by the deadline, is stopped with the reason.
void VlUpdateManager::sendManifestRequest() {
  QNetworkRequest request(manifestUrl());
  // This timeout restarts whenever data moves, so a server sending a byte now and then would never
  // trigger it; the single-shot timer below bounds the whole request.
  request.setTransferTimeout(kManifestTimeoutMs);
  QNetworkReply* reply = m_manifestManager->get(request);
  // The network library holds no more than one byte past the limit.
  reply->setReadBufferSize(kManifestLimit + 1);
  // The reason goes on the reply before abort(), which emits finished at once and so runs
  // autoUpd_Parse, where it is read. A reply that is already finished is left alone, so a second
  // guard cannot change its result.
  const auto stop = [reply](const QString& why) {
    if (!reply->isRunning()) return;
    reply->setProperty(kStopReason, why);
    reply->abort();
  };
  const QString tooLarge = tr("the update information is larger than %1 KB").arg(kManifestLimit / 1024);
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stop, tooLarge] {
    bool known = false;
    // A server may send no length; known is then false and the count of arrived bytes decides
    // instead.
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > kManifestLimit) stop(tooLarge);
  });
  // Nothing is read from the reply before it ends, so bytesAvailable() is the total received so
  // far.
  connect(reply, &QNetworkReply::readyRead, reply, [reply, stop, tooLarge] {
    if (reply->bytesAvailable() > kManifestLimit) stop(tooLarge);
  });
  const QString late = tr("the update server did not answer within %1 seconds").arg(seconds(m_manifestDeadlineMs));
  // The reply is the timer's context object: once it is deleted the timer does not fire, and the
  // captured pointer is not used again.
  QTimer::singleShot(m_manifestDeadlineMs, reply, [stop, late] { stop(late); });
}

void VlUpdateManager::checkFailed(const QString& why) {
  if (m_interactive) showBox(QStringLiteral("Check For Update failed"), tr("%1. \n").arg(why), QMessageBox::Ok, 0);
  else appTrace("Update check failed", why);
}

void VlUpdateManager::autoUpd_Parse(QNetworkReply* reply) {
  // Queued first so that each return below releases the reply; it stays usable until control is
  // back in the event loop.
  reply->deleteLater();
  if (m_window) m_window->doProgressProc(100, 100);
  if (reply->error() != QNetworkReply::NoError) {
    // After an abort errorString() speaks only of a cancelled operation, so the reason stored by
    // sendManifestRequest comes first.
    const QString stopped = reply->property(kStopReason).toString();
    checkFailed(stopped.isEmpty() ? reply->errorString() : stopped);
    return;
  }
  QString root;
  std::vector<ManifestElement> children;
  if (!readManifest(reply->readAll(), root, children)) {
    if (m_interactive)
      showBox(QStringLiteral("Check For Update failed"),
              tr("The software has encountered an internal error with checking for updates. \n"), QMessageBox::Ok,
              0);
    else
      appTrace("Update check failed", QStringLiteral("the update information is not a well-formed XML document"));
    return;
  }
  // Only for messages: "VarnelSorbel" becomes "Varnel Sorbel". The test below uses the unchanged
  // root name.
  m_productDisplayName = QString(root).replace(QStringLiteral("Varnel"), QStringLiteral("Varnel "));
  if (root != QLatin1String("VarnelSorbel")) {
    std::fprintf(stderr, "%s is Not a VarnelSorbelupdate file, \n", qPrintable(m_productDisplayName));
    checkFailed(tr("the update information is not for this product (it is for %1)").arg(m_productDisplayName));
    return;
  }
  // Children are taken by position as well as by name: the version must be first, the link second
  // and the notes third.
  if (children.empty() || children[0].name != QLatin1String("version")) {
    checkFailed(tr("the update information does not begin with the version"));
    return;
  }
  if (!isVersionNumber(children[0].text)) {
    checkFailed(tr("the version in the update information is not a version number such as 3.1.1"));
    return;
  }
  m_newVersion = children[0].text.trimmed();
  if (!isNewer(m_currentVersion, m_newVersion)) {
    if (m_interactive)
      showBox(QStringLiteral("Updates Not Available"), tr("You are running the latest version of the software. \n"),
              QMessageBox::Ok, 0);
    return;
  }
  QString notes;
  if (children.size() > 1 && children[1].name == QLatin1String("link") &&
      children[1].attributes.hasAttribute(QLatin1String("leopard_setup")))
    m_downloadLink = children[1].attributes.value(QLatin1String("leopard_setup")).toString().trimmed();
  // Notes that are absent or in another place leave the text empty, and showBox then offers no
  // details section.
  if (children.size() > 2 && children[2].name == QLatin1String("notes")) notes = children[2].text;

  if (showBox(QStringLiteral("Updates available."), tr("Do you want to download version V%1 now?").arg(m_newVersion),
              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, notes) != QMessageBox::Yes)
    return;
  // Another check may have started a download while the question was open.
  if (m_downloading) {
    downloadAlreadyStarted();
    return;
  }
  // Only web addresses are fetched: a manifest must not make the editor read local files.
  if (!isWebAddress(QUrl(m_downloadLink, QUrl::StrictMode))) {
    showBox(QStringLiteral("Download Failed"),
            tr("The update's download address is not an http or https address: %1\n").arg(m_downloadLink),
            QMessageBox::Ok, 0);
    return;
  }
  startDownload();
}

// Expects that no download is running and that m_downloadLink has passed isWebAddress. The file is
// opened before the window and the request are made, so a folder that cannot be written to ends
// here with a box, and m_downloading stays false.
void VlUpdateManager::startDownload() {
  const QUrl link(m_downloadLink, QUrl::StrictMode);
  // The download goes to a hidden file in the download folder as it arrives.
  discardDownloadFile();
  const QString folder = downloadFolder();
  m_download = std::make_unique<vl::AtomicFile>(QFile::encodeName(folder + QStringLiteral("/varnelsorbel3-update")).toStdString(),
                                                vl::AtomicFile::Links::Replace);
  if (!m_download->open()) {
    showBox(QStringLiteral("Download Failed"),
            tr("The update cannot be downloaded: no file can be made in %1: %2. \n")
                .arg(QDir::toNativeSeparators(folder), errorText(m_download->errorNumber())),
            QMessageBox::Ok, 0);
    m_download.reset();
    return;
  }
  // Left over text would make autoUpd_downloadFinished report the new download as failed.
  m_downloadFailure.clear();

  // The window of an earlier download was only hidden, so it is still there to delete.
  delete m_progressDialog;
  m_progressDialog = new QProgressDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                                                      Qt::CustomizeWindowHint);
  m_progressDialog->setWindowTitle(tr("Download In Progress"));
  m_progressDialog->setLabelText(tr("Downloading %1 ...").arg(link.fileName()));
  m_progressDialog->setWindowIcon(QIcon(QStringLiteral(":/resources/myApp_icon.png")));
  m_progressDialog->setWindowOpacity(0.66667);
  m_progressDialog->setFixedSize(400, 80);
  m_progressDialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Without these two the dialog would reset and hide itself on reaching 100, though the last
  // bytes may still have to be written and flushed. autoUpd_downloadFinished hides it.
  m_progressDialog->setAutoClose(false);
  m_progressDialog->setAutoReset(false);
  m_progressDialog->setRange(0, 100);
  m_progressDialog->setValue(0);
  placeTopRight(m_progressDialog);
  connect(m_progressDialog, &QProgressDialog::canceled, this, &VlUpdateManager::autoUpd_cancelled);

  // Must be true before the reply can end, since the finish handler takes an end with false for a
  // cancel by the user.
  m_downloading = true;
  QNetworkRequest request(link);
  request.setTransferTimeout(kDownloadStallTimeoutMs);
  QNetworkReply* reply = m_downloadManager->get(request);
  // What has arrived and is not written yet stays small, however slow the disk.
  reply->setReadBufferSize(kDownloadBuffer);
  m_downloadReply = reply;
  connect(reply, &QNetworkReply::downloadProgress, this, &VlUpdateManager::autoUpd_Progress);
  // On a failed write the reason is already in m_downloadFailure, and the abort brings it to
  // autoUpd_downloadFinished, which shows it.
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    if (!writeArrived(reply)) reply->abort();
  });
  const QString late = tr("the download did not finish within %1 seconds").arg(seconds(m_downloadDeadlineMs));
  QTimer::singleShot(m_downloadDeadlineMs, reply, [this, reply, late] {
    if (!reply->isRunning()) return;
    // Stored before the abort for the same reason as in the manifest's guards: the finish handler
    // runs inside abort().
    m_downloadFailure = late;
    reply->abort();
  });
  QProgressDialog* dialog = m_progressDialog;
  QTimer::singleShot(0, dialog, [dialog] {
    dialog->show();
    placeTopRight(dialog);  // again, now that the window frame is known
  });
}

bool VlUpdateManager::writeArrived(QNetworkReply* reply) {
  // Without a file the result depends on the recorded reason: after a failed write, which discards
  // the file, later calls keep returning false.
  if (!m_download) return m_downloadFailure.isEmpty();
  while (reply->bytesAvailable() > 0) {
    const QByteArray piece = reply->read(kDownloadPiece);
    if (piece.isEmpty()) break;
    if (const int err = writeAll(m_write, m_download->fd(), piece.constData(), piece.size())) {
      // The text names the folder through m_download, so it is made before discardDownloadFile
      // clears that.
      m_downloadFailure =
          tr("the update could not be written to %1: %2").arg(QDir::toNativeSeparators(downloadTempFolder()), errorText(err));
      discardDownloadFile();
      return false;
    }
  }
  return true;
}

bool VlUpdateManager::closeDownloadFile(QString* why) {
  // finish() only completes the temporary file; giving it its final name is left to moveDownload.
  // If there is no file at all, EBADF serves as the reason.
  if (m_download && m_download->finish()) return true;
  *why = tr("the update could not be written to %1: %2")
             .arg(QDir::toNativeSeparators(downloadTempFolder()), errorText(m_download ? m_download->errorNumber() : EBADF));
  discardDownloadFile();
  return false;
}

// Empty once m_download is gone, so callers that need the folder ask before they move or discard
// the file.
QString VlUpdateManager::downloadTempFolder() const {
  return m_download ? QFileInfo(QFile::decodeName(m_download->path().c_str())).absolutePath() : QString();
}

// Does nothing when no file is held, so the various ways a download ends may each call it, even
// twice.
void VlUpdateManager::discardDownloadFile() { m_download.reset(); }

void VlUpdateManager::autoUpd_Progress(qint64 done, qint64 total) {
  if (!m_progressDialog) return;
  // 50 of 200 bytes gives 25. An unknown total arrives as -1, which fails the comparison and shows
  // 100, as does a total of 0, so there is no division by zero.
  m_progressDialog->setValue(done < total ? int(double(done) / double(total) * 100.0) : 100);
}

void VlUpdateManager::autoUpd_cancelled() {
  // Cleared first so that the finish handler, run by the abort below, ends quietly instead of
  // reporting an error.
  m_downloading = false;
  if (m_downloadReply) m_downloadReply->abort();
  discardDownloadFile();
  if (m_progressDialog) {
    // The window is kept rather than deleted, because its canceled signal is being delivered at
    // this moment; the next startDownload or the destructor deletes it.
    m_progressDialog->disconnect(this);
    m_progressDialog->hide();
  }
}

void VlUpdateManager::autoUpd_downloadFinished(QNetworkReply* reply) {
  reply->deleteLater();
  // Compared before the pointer is cleared. A reply that is not the current one must not touch the
  // file, which may belong to a newer download.
  const bool current = reply == m_downloadReply;
  if (current) m_downloadReply = nullptr;
  if (m_progressDialog) {
    // Hidden, not closed: closing a progress window reports a cancel.
    m_progressDialog->disconnect(this);
    m_progressDialog->hide();
  }
  if (!current || !m_downloading) {  // a stop by the user ends here without a word
    if (current) discardDownloadFile();
    return;
  }
  m_downloading = false;
  // The reasons are tried in order and the first one stays: one recorded by this class, then the
  // network's error, then a failure to write the bytes still in the buffer, then a failure to
  // finish the file. Each later step runs only if there is no reason yet, so an incomplete file is
  // never offered for saving.
  QString why = m_downloadFailure;
  m_downloadFailure.clear();
  if (why.isEmpty() && reply->error() != QNetworkReply::NoError) why = reply->errorString();
  if (why.isEmpty() && !writeArrived(reply)) why = m_downloadFailure;
  if (why.isEmpty()) closeDownloadFile(&why);
  if (!why.isEmpty()) {
    discardDownloadFile();
    showBox(QStringLiteral("Download Failed"),
            tr("Download of the update has encountered a problem. \nPlease refer to the error message below for "
               "possible cause. \n%1")
                .arg(why),
            QMessageBox::Ok, 0);
    return;
  }
  // reply->url() is the final address after redirects, so the name can differ from the one in the
  // manifest's link.
  m_downloadFileName = downloadFileNameFor(reply->url());
  saveDownload();
}

// The installer is not run here: "Install" keeps it in the user's download folder (never
// over a file that is there) and says where; "Save" asks for a name.
void VlUpdateManager::saveDownload() {
  // Built here rather than with showBox because the two buttons have their own labels and are told
  // apart by clickedButton(). Cancel matches neither branch and falls through to the discard at
  // the end.
  QMessageBox box;
  box.setIconPixmap(QPixmap(QStringLiteral(":/resources/myApp_icon.png")));
  box.setText(QStringLiteral("Download completed"));
  box.setInformativeText(tr("The update %1 is completely downloaded. \nClick Install button to keep it in your "
                            "download folder and install it from there, \nor click Save button to save the file.")
                             .arg(m_downloadFileName));
  QPushButton* install = box.addButton(tr("Install"), QMessageBox::ActionRole);
  QPushButton* save = box.addButton(tr("Save"), QMessageBox::ActionRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(install);
  box.exec();
  if (box.clickedButton() == save) {
    QFileDialog dialog(m_window ? m_window->displayWidget() : nullptr, tr("Save File"),
                       QDir(QDir::homePath()).filePath(QStringLiteral("Desktop/") + m_downloadFileName));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Leaving the file dialog gives an empty path, and then nothing is saved and no failure is
    // shown.
    const QString path = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                             ? dialog.selectedFiles().constFirst()
                             : QString();
    QString why;
    // Replacing is allowed here because the dialog in save mode asks before it accepts the name of
    // an existing file.
    if (!path.isEmpty() && moveDownload(path, true, &why).isEmpty()) showSaveFailure(path, why);
  } else if (box.clickedButton() == install) {
    // The folder in which the temporary file already lies. The path is worked out before
    // moveDownload, which clears m_download on success.
    const QString wanted = QDir(downloadTempFolder()).filePath(m_downloadFileName);
    QString why;
    const QString path = moveDownload(wanted, false, &why);
    if (!path.isEmpty())
      showBox(QStringLiteral("Update saved"),
              tr("The update is saved as %1. \nQuit the plug-in and open it to install the update.\n")
                  .arg(QDir::toNativeSeparators(path)),
              QMessageBox::Ok, 0);
    else
      showSaveFailure(wanted, why);
  }
  // Drops the file after a cancel, a failed save or a save by copying; after a plain move nothing
  // is held any more.
  discardDownloadFile();
}

QString VlUpdateManager::moveDownload(const QString& path, bool replace, QString* why) {
  const QFileInfo info(path);
  // A link to nothing would put the file wherever the link points.
  if (info.isSymLink() && !info.exists()) {
    *why = tr("%1 is a link to a file that does not exist").arg(path);
    return {};
  }
  if (!m_download) {
    *why = errorText(EBADF);
    return {};
  }
  // With replace the path is used exactly as given; otherwise a free name is sought first and
  // target may differ from path, which is why the method returns it.
  QString target = replace ? path : freeName(info.absolutePath(), info.fileName());
  // Bounds the search when names keep being taken between freeName and commitTo.
  for (int tries = 0; tries < 100; ++tries) {
    // Never over a file that is there unless asked: a name taken meanwhile by another
    // editor is passed over.
    if (m_download->commitTo(QFile::encodeName(target).toStdString(), replace) || m_download->replaced()) {
      // Only a committed file is let go here. On the error returns m_download stays, and
      // saveDownload discards it.
      m_download.reset();
      return target;
    }
    const int err = m_download->errorNumber();
    // Someone took the name after freeName looked, so a new one is sought. With replace set, the
    // same error falls through and is reported.
    if (err == EEXIST && !replace) {
      target = freeName(info.absolutePath(), info.fileName());
      continue;
    }
    if (err == EXDEV) {  // another file system: copied, the same way
      QFile data;
      // With an open descriptor the data is read through a duplicate, so that closing the QFile
      // leaves m_download's own one open. A duplicate shares the file position, which writing left
      // at the end, hence the seek to 0. Without a descriptor the file is opened by its temporary
      // name.
      const bool opened = m_download->fd() >= 0
                              ? data.open(::dup(m_download->fd()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) &&
                                    data.seek(0)
                              : (data.setFileName(QFile::decodeName(m_download->temporary().c_str())),
                                 data.open(QIODevice::ReadOnly));
      if (!opened) {
        *why = data.errorString();
        return {};
      }
      return saveToDisk(target, &data, why) ? target : QString();
    }
    *why = errorText(err);
    return {};
  }
  *why = tr("no free name was found");
  return {};
}

void VlUpdateManager::showSaveFailure(const QString& path, const QString& why) {
  showBox(QStringLiteral("Update not saved"),
          tr("The update could not be saved as %1: %2. \nNothing was written.").arg(QDir::toNativeSeparators(path), why),
          QMessageBox::Ok, 0);
}

bool VlUpdateManager::saveToDisk(const QString& path, QIODevice* data, QString* error) {
  // Sets the reason only if the caller gave a place for it and returns false, so each failure
  // below is a single return.
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (path.isEmpty()) return fail(tr("no file name was given"));
  const QFileInfo info(path);
  // A link to nothing would put the file wherever the link points.
  if (info.isSymLink() && !info.exists()) return fail(tr("%1 is a link to a file that does not exist").arg(path));
  // Written beside the target, every write checked, and put in its place only when all
  // of it is on the disk: a failure leaves nothing.
  vl::AtomicFile file(QFile::encodeName(path).toStdString(), vl::AtomicFile::Links::Replace);
  if (!file.open()) return fail(errorText(file.errorNumber()));
  // data is read from its current position, not from the start, so the caller must place it, as
  // moveDownload does.
  while (!data->atEnd()) {
    const QByteArray piece = data->read(kDownloadPiece);
    // An empty piece before the end is a read error; at the end it merely means that atEnd() had
    // not yet known, and the loop is done.
    if (piece.isEmpty()) {
      if (!data->atEnd()) return fail(data->errorString());
      break;
    }
    if (!file.write(piece.constData(), size_t(piece.size()))) return fail(errorText(file.errorNumber()));
  }
  // The order matters: finish() must succeed before commit() may put the file over the target. A
  // commit that returns false but has replaced the target counts as saved.
  if (!file.finish() || (!file.commit() && !file.replaced())) return fail(errorText(file.errorNumber()));
  return true;
}
