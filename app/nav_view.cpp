#include "nav_view.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QVBoxLayout>

NavView::NavView(QImage* image, QWidget* parent) : QFrame(parent) {
  m_imageSize = image->size();
  const double w = m_imageSize.width(), h = m_imageSize.height();
  QSize thumb;
  m_scale = m_boxWidth / w;
  if (m_boxWidth / w > m_boxHeight / h) {
    m_scale = m_boxHeight / h;
    thumb = QSize(int(w * m_scale + 1), m_boxHeight);
  } else {
    thumb = QSize(m_boxWidth, int(h * m_scale + 1));
  }
  m_thumbnail = new QPixmap(thumb);
  m_thumbnail->fill(Qt::black);
  {
    QPainter painter(m_thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRect(QPoint(0, 0), thumb), *image);
  }
  setupUi();
  m_viewRect = QRect(QPoint(0, 0), QPoint(thumb.width() - 1, thumb.height() - 1));
  m_roiRect = QRect();
  draw();
}

NavView::~NavView() { delete m_thumbnail; }

void NavView::setupUi() {
  m_tabs = new QTabWidget(this);
  if (objectName().isEmpty()) setObjectName(QStringLiteral("NavView"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

  m_navLabel = new QLabel(this);
  m_navLabel->setObjectName(QStringLiteral("navViewLabel"));
  m_loupeLabel = new QLabel(this);
  m_loupeLabel->setObjectName(QStringLiteral("loupeViewLabel"));
  // Both pages are exactly one box (the thumbnail and the loupe crop fit it), so the
  // navigator keeps its size whichever tab is shown.
  for (QLabel* label : {m_navLabel, m_loupeLabel}) {
    label->setFixedSize(m_boxWidth, m_boxHeight);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  }
  m_tabs->addTab(m_navLabel, QStringLiteral("   ") + tr("Navigate").toUpper() + QStringLiteral("   "));
  m_tabs->addTab(m_loupeLabel, QStringLiteral("     ") + tr("Loupe").toUpper() + QStringLiteral("      "));
  connect(m_tabs, &QTabWidget::currentChanged, this, &NavView::handleCurrentChanged);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tabs);
  m_navLabel->setToolTip(tr("Preview Navigator"));
  m_navLabel->setWhatsThis(
      tr("The Preview Navigator displays the region of the preview currently being focused on, and it is used to "
         "pan the preview image by moving the red navigation rectangle."));
  setStyleSheet(QStringLiteral("background-color: #4f5459;"));
  ensurePolished();
  m_tabs->ensurePolished();
  setFixedSize(m_tabs->sizeHint().expandedTo(QSize(m_boxWidth, m_boxHeight)));
}

QSize NavView::thumbnailSize() const { return m_thumbnail->size(); }

void NavView::reset() { m_tabs->setCurrentIndex(0); }

bool NavView::isLoupeVisible() const { return m_tabs->currentIndex() == 1; }

void NavView::setLoupeImage(QPixmap* pixmap) {
  m_loupeLabel->setPixmap(*pixmap);
  m_loupeLabel->repaint();
}

void NavView::draw() {
  QPixmap copy(*m_thumbnail);
  {
    QPainter painter(&copy);
    painter.setBrush(Qt::NoBrush);
    if (!m_roiRect.isNull()) {
      painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
      painter.drawRect(m_roiRect);
    }
    painter.setPen(QPen(QColor(70, 130, 180), 2, Qt::SolidLine));
    painter.drawRect(m_viewRect.adjusted(1, 1, -1, -1));
  }
  m_navLabel->clear();
  m_navLabel->setPixmap(copy);
}

QRect NavView::toNavigator(const QRect& r) const {
  return QRect(QPoint(int(r.left() * m_scale), int(r.top() * m_scale)),
               QPoint(int(r.right() * m_scale), int(r.bottom() * m_scale)));
}

void NavView::displayImageRect(QRect& rect, int) {
  m_viewRect = toNavigator(rect);
  draw();
}

void NavView::setRoi(QRect& rect) {
  m_roiRect = rect.isNull() ? QRect() : toNavigator(rect);
  draw();
}

void NavView::handleCurrentChanged(int index) { emit tabSelectionChanged(index); }

void NavView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_lastPos = event->position().toPoint();
  m_dragging = true;
}

void NavView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !m_dragging) return;
  const QPoint pos = event->position().toPoint();
  QPoint offset(int((m_lastPos.x() - pos.x()) / m_scale), int((m_lastPos.y() - pos.y()) / m_scale));
  emit moveOrig(offset);
  m_lastPos = pos;
}

void NavView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_dragging = false;
  emit panningCompleted();
}

void NavView::createCursorPixmap(QPixmap* pixmap, int size, int length, int diameter) {
  pixmap->fill(Qt::transparent);
  QPainter painter(pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const int c = size / 2;
  const int start = c - length / 2;
  const int end = size - start - 1;
  for (const QPen& pen : {QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin),
                          QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin)}) {
    painter.setPen(pen);
    painter.drawLine(start, c, end, c);
    painter.drawLine(c, start, c, end);
    painter.drawEllipse(c - diameter / 2, c - diameter / 2, diameter, diameter);
  }
}
