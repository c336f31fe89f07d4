// A label that carries an id, a name and a colour for its owner and reports left-button
// presses; while the pointer is over it, it may show a small picture as the cursor.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class VLClickableLabel : public QLabel {
  Q_OBJECT
public:
  explicit VLClickableLabel(QWidget* parent);

  int id() const { return m_id; }
  void setID(int id) { m_id = id; }
  QString name() const { return m_name; }
  void setName(const QString& name) { m_name = name; }
  QColor bgColor() const { return m_bgColor; }
  void setBGColor(const QColor& colour) { m_bgColor = colour; }
  // Path of a picture shown (15 x 15) as the cursor over the label; empty: no change.
  void setCursorIconForHover(const QString& path) { m_cursorIcon = path; }
  bool isMouseOnLabel() const { return m_mouseOn; }

signals:
  void labelClicked(VLClickableLabel* label);
  void labelEntered(VLClickableLabel* label);
  void labelExited(VLClickableLabel* label);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  bool m_mouseOn = false;
  int m_id = -1;
  QColor m_bgColor;
  QString m_name;
  QString m_cursorIcon;
};
