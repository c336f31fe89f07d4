/*
 * Builds one preset tile and keeps its selected and hovered states. The ways of choosing a tile
 * meet in handlePreset, which reports the click once and then stays silent until setUnSelected
 * clears the flag, so the owner has to deselect the previous tile itself. The background follows
 * selection first and hover second. Star clicks go their own way through handleFav and leave the
 * selection alone.
 */
#include "vl_preset_item_widget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "preset_item.h"

const char* const VLPresetItemWidget::kNormalStyle = "background-color: rgb(68,73,77);";
const char* const VLPresetItemWidget::kHoveredStyle = "background-color: #333333;";
const char* const VLPresetItemWidget::kSelectedStyle = "background-color: #222222;";

namespace {

QPixmap dot(const char* resource) {
  return QPixmap(QLatin1String(resource)).scaled(6, 6, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace

QIcon VLPresetItemWidget::plainStar() { return QIcon(QStringLiteral(":/images/star-plain.png")); }

QIcon VLPresetItemWidget::favoriteStar() { return QIcon(QStringLiteral(":/images/star-favorite.png")); }

VLPresetItemWidget::VLPresetItemWidget(int size, const QString& name, int id, PresetItem* item, QWidget* parent,
                                       bool previewAvailable)
    : QWidget(parent), m_name(name), m_id(id), m_width(int(size * 1.25)), m_item(item), m_starIcon(plainStar()) {
  setFixedWidth(m_width);
  // The preset's name serves as the translation key; without a translation the name itself comes
  // back. m_name keeps the untranslated form.
  const QString translated = QCoreApplication::translate("QObject", name.toUtf8().constData());

  m_nameButton = new QToolButton(this);
  // On a 250-pixel tile the name gets 190 pixels if the preset has palette colours, else 226. A
  // null item counts as having none.
  m_nameButton->setFixedWidth(item && !item->paletteColors.isEmpty() ? m_width - 60 : m_width - 24);
  m_nameButton->setFixedHeight(24);
  m_nameButton->setText(QLatin1Char(' ') + translated);
  connect(m_nameButton, &QToolButton::clicked, this, &VLPresetItemWidget::handlePreset);
  m_nameButton->setStyleSheet(
      QStringLiteral("text-align: left;margin: 0; padding: 0; padding-top: 3 px;position: relative; left: -18px;"));

  m_starButton = new QToolButton(this);
  m_starButton->setFixedSize(24, 24);
  m_starButton->setIconSize(QSize(13, 13));
  m_starButton->setToolTip(tr("Mark/unmark item as favorite"));
  connect(m_starButton, &QToolButton::clicked, this, &VLPresetItemWidget::handleFav);
  m_starButton->setStyleSheet(QStringLiteral("border: none; margin: 0; padding:0;"));
  m_starButton->setFocusPolicy(Qt::NoFocus);

  m_dot = new QLabel(this);
  m_dot->setFixedSize(6, 6);
  m_dot->setPixmap(dot(previewAvailable ? ":/images/available.png" : ":/images/unavailable.png"));

  auto* divider = new QLabel(this);
  divider->setPixmap(QIcon(QStringLiteral(":/images/horizontal-divider2.png")).pixmap(290, 1));

  auto* dividerRow = new QHBoxLayout();
  dividerRow->setSpacing(0);
  dividerRow->setContentsMargins(0, 0, 0, 0);
  dividerRow->addWidget(divider);
  m_topRow = new QHBoxLayout();
  m_topRow->setContentsMargins(0, 4, 0, 0);
  m_topRow->setSpacing(0);
  m_topRow->addWidget(m_starButton);
  m_topRow->addSpacing(0);
  m_topRow->addWidget(m_nameButton);
  m_topRow->addWidget(m_dot);
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->addLayout(m_topRow);
  m_column->addLayout(dividerRow);
  setStyleSheet(QStringLiteral("background-color: rgb(68,73,77);margin: 0; padding: 0 8px;"));
}

void VLPresetItemWidget::setIcon(const QIcon& icon) {
  m_starIcon = icon;
  m_starButton->setIcon(icon);
}

void VLPresetItemWidget::showPreviewAvailable() {
  m_dot->setPixmap(dot(":/images/available.png"));
  // Paints at once instead of waiting for the event loop, so the dot changes even while the caller
  // is busy.
  m_dot->repaint();
}

// The flag is set before the signal, so a slot that calls back in here returns at once. The style
// is set after it, so a slot must not delete the tile directly.
void VLPresetItemWidget::handlePreset() {
  if (m_selected) return;
  m_selected = true;
  emit presetClicked(m_item);
  setStyleSheet(QLatin1String(kSelectedStyle));
}

void VLPresetItemWidget::setSelectedViaKeyPress() {
  // handlePreset would return silently for a selected tile, so the signal is sent from here.
  if (m_selected) {
    emit presetClicked(m_item);
    return;
  }
  handlePreset();
}

void VLPresetItemWidget::setUnSelected() {
  m_selected = false;
  setStyleSheet(QLatin1String(kNormalStyle));
}

void VLPresetItemWidget::setUnHovered() {
  m_hovered = false;
  if (!m_selected) setStyleSheet(QLatin1String(kNormalStyle));
}

void VLPresetItemWidget::handleFav() {
  // The star is chosen from the rating before the click: 1 gives the plain star, another rating or
  // no item the favourite one. The rating is not written here; that is left to whoever receives
  // the signal.
  setIcon(m_item && m_item->myRating == 1 ? plainStar() : favoriteStar());
  emit icon1Clicked(m_item);
}

void VLPresetItemWidget::handleLabelClicked(VLClickableLabel*) { handlePreset(); }

void VLPresetItemWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The position is in tile coordinates: a press at (10, 10) falls in the 24 x 24 corner square
  // and is ignored, one at (100, 10) selects the tile.
  if (!QRect(QPoint(0, 0), m_starButton->size()).contains(event->position().toPoint())) handlePreset();
}

void VLPresetItemWidget::enterEvent(QEnterEvent*) {
  // One report per visit: the flag holds until leaveEvent or setUnHovered clears it.
  if (m_hovered) return;
  m_hovered = true;
  if (!m_selected) setStyleSheet(QLatin1String(kHoveredStyle));
  emit presetHoverEntered(m_item);
}

void VLPresetItemWidget::leaveEvent(QEvent*) {
  m_hovered = false;
  if (!m_selected) setStyleSheet(QLatin1String(kNormalStyle));
}
