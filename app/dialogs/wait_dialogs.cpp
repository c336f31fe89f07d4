/*
 * Builds two window-modal wait boxes and a thread object that has the GUI thread open a message
 * box. In the animated box the movie's frame changes move a hidden slider, and a slider change
 * made elsewhere sends the movie to that frame. The thread object needs init() before it is
 * started, because the box is built from the stored text and parent. Its run() queues the opening,
 * and stop() raises a counter that makes openings still in the queue void.
 */
#include "dialogs/wait_dialogs.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QSlider>

namespace {

void setColours(QWidget* w, const QColor& background, const QColor& text) {
  QPalette palette = w->palette();
  // Each colour group is set, so the box looks the same when it is inactive or disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, background);
    palette.setColor(group, QPalette::WindowText, text);
  }
  w->setPalette(palette);
  w->setAutoFillBackground(true);
}

QFont messageFont(QWidget* w) {
  QFont font = w->font();
  font.setPointSize(11);
  return font;
}

}  // namespace

// With 10 frames known, frame 4 gives 9. With a count of 0 and a maximum of 5, frame 7 gives 7,
// and a later frame 2 leaves it at 7. A negative frame gives 0.
int vlFrameSliderMaximum(int frame, int frameCount, int currentMaximum) {
  if (frame < 0) return 0;
  if (frameCount >= 1) return frameCount - 1;
  return frame > currentMaximum ? frame : currentMaximum;
}

VlAnimatedWaitDialog::VlAnimatedWaitDialog() : QDialog(nullptr) {
  movie = new QMovie(QStringLiteral(":/images/Load.gif"), QByteArray(), this);
  movie->setCacheMode(QMovie::CacheAll);
  movie->setSpeed(150);

  movieLabel = new QLabel;
  movieLabel->setFixedSize(60, 60);
  movieLabel->setMovie(movie);
  movieLabel->setAutoFillBackground(true);

  messageLabel = new QLabel(tr("Processing... Please Wait !"));
  messageLabel->setFixedSize(240, 55);
  messageLabel->setFont(messageFont(messageLabel));

  frameSlider = new QSlider(Qt::Horizontal);
  frameSlider->setTickPosition(QSlider::TicksBelow);
  frameSlider->setTickInterval(10);
  frameSlider->hide();

  // The labels and the slider are made without a parent; adding them to the dialog's layout makes
  // them its children, which it deletes.
  waitLayout = new QHBoxLayout(this);
  waitLayout->setAlignment(Qt::AlignCenter);
  waitLayout->addWidget(movieLabel);
  waitLayout->addWidget(frameSlider);
  waitLayout->addWidget(messageLabel);

  connect(movie, SIGNAL(frameChanged(int)), this, SLOT(paintNewFrame(int)));
  connect(frameSlider, SIGNAL(valueChanged(int)), this, SLOT(goToFrame(int)));

  setColours(this, QColor(50, 50, 50), QColor(200, 200, 200));
  setWindowModality(Qt::WindowModal);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setFixedSize(400, 100);
  movie->start();
  paintNewFrame(1);
}

VlAnimatedWaitDialog::~VlAnimatedWaitDialog() {
  // A QMovie leaves its parent's child list when deleted, so the dialog does not delete it again.
  // The null pointer turns goToFrame() and paintNewFrame() into no-ops from here on.
  delete movie;
  movie = nullptr;
}

void VlAnimatedWaitDialog::setMessage(const QString& text) { messageLabel->setText(text); }

QString VlAnimatedWaitDialog::message() const { return messageLabel->text(); }

void VlAnimatedWaitDialog::goToFrame(int frame) {
  if (movie) movie->jumpToFrame(frame);
}

// The signal's argument is ignored: the frame number is read from the movie, so the constructor
// can call this with any number.
void VlAnimatedWaitDialog::paintNewFrame(int) {
  if (!movie) return;
  const int n = movie->currentFrameNumber();
  // The maximum goes first, because a slider clamps its value to its range.
  frameSlider->setMaximum(vlFrameSliderMaximum(n, movie->frameCount(), frameSlider->maximum()));
  if (n >= 0) {
    const QSignalBlocker quiet(frameSlider);  // the slider follows the movie, not the reverse
    frameSlider->setValue(n);
  }
  frameSlider->setEnabled(n >= 0);
}

VlWaitDialog::VlWaitDialog() : QDialog(nullptr) {
  messageFrame = new QFrame;
  messageLabel = new QLabel(tr("Processing... Please Wait !"), messageFrame);
  messageLabel->setFixedSize(225, 60);
  messageLabel->setFont(messageFont(messageLabel));
  waitLayout = new QHBoxLayout(this);
  waitLayout->setAlignment(Qt::AlignCenter);
  waitLayout->addWidget(messageFrame);
  setColours(this, Qt::black, QColor(200, 200, 200));
  setWindowModality(Qt::WindowModal);
  setFixedSize(240, 80);
}

VlWaitDialog::~VlWaitDialog() = default;

void VlWaitDialog::setMessage(const QString& text) { messageLabel->setText(text); }

VLWait* VLWait::instance() {
  // Made at the first call and kept until the process ends.
  static VLWait* shared = new VLWait;
  return shared;
}

void VLWait::init(const QString& message, QWidget* parent) {
  waitMessage = message;
  boxParent = parent;
}

void VLWait::run() {
  // Widgets belong to the GUI thread: ask it to open the box.
  const unsigned asked = generation.load();
  QMetaObject::invokeMethod(QCoreApplication::instance(), [this, asked] { openBox(asked); }, Qt::QueuedConnection);
}

void VLWait::openBox(unsigned asked) {
  if (asked != generation.load()) return;  // stopped since
  // At most one box exists: an earlier one goes before the next is made.
  delete waitBox;
  waitBox = new QMessageBox(QMessageBox::Information, QString(), waitMessage, QMessageBox::NoButton, boxParent);
  waitBox->setWindowModality(Qt::WindowModal);
  // open() returns at once, where exec() would hold the GUI thread until the box closed.
  waitBox->open();
}

void VLWait::stop() {
  // Raised before the thread test, so a queued openBox() is void even while the deletion waits its
  // turn: asked at 3, it finds 4 and returns. A call from another thread raises the counter again
  // when its queued half runs.
  ++generation;
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { stop(); }, Qt::QueuedConnection);
    return;
  }
  delete waitBox;
  waitBox = nullptr;
}
