// Pictures of the presets panel and the quick-look browser.
#include <QPainterPath>
#include <QtMath>

#include "make_images.h"

namespace {

// Ten corners, 36 degrees apart, alternate between the outer and the inner radius. The first lies
// at -90 degrees, which is straight up because y grows downwards: centre (24, 25) with outer 21
// starts at (24, 4).
QPainterPath starPath(QPointF centre, qreal outer, qreal inner) {
  QPainterPath path;
  for (int i = 0; i < 10; ++i) {
    const qreal r = i % 2 ? inner : outer;
    const qreal a = -M_PI / 2 + i * M_PI / 5;
    const QPointF pt(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    if (i == 0)
      path.moveTo(pt);
    else
      path.lineTo(pt);
  }
  path.closeSubpath();
  return path;
}

void star(const QString& name, QColor fill, QColor outline) {
  save(name, 48, 48, [=](QPainter& p) {
    p.setPen(QPen(outline, 3));
    p.setBrush(fill);
    // The centre sits a little below the middle because a five-pointed star reaches further up
    // than down: its tips lie at y 4 and about y 42 of 48.
    p.drawPath(starPath(QPointF(24, 25), 21, 9));
  });
}

void disc(const QString& name, QColor colour) {
  save(name, 6, 6, [=](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The half-pixel inset leaves a dot 5 wide, so its smoothed edge is not cut off by the 6 x 6
    // picture.
    p.drawEllipse(QRectF(0.5, 0.5, 5, 5));
  });
}

}  // namespace

// Each save() runs its drawing before it returns and counts a failed write itself, so one failure
// does not stop the pictures after it and nothing is returned here. The order of painting inside a
// picture matters, since later shapes cover earlier ones.
void drawPresetImages(QColor text, QColor rim) {
  // The fill has alpha 0, so just the outline shows and the background comes through the star.
  star("star-plain.png", QColor(0, 0, 0, 0), QColor(200, 200, 200));
  star("star-favorite.png", QColor(240, 190, 40), QColor(120, 90, 10));
  disc("available.png", QColor(110, 200, 90));
  disc("unavailable.png", QColor(90, 94, 98));
  save("horizontal-divider2.png", 290, 1, [](QPainter& p) { p.fillRect(0, 0, 290, 1, QColor(40, 42, 44)); });

  // Camera (snapshots).
  save("Camera.png", 15, 15, [=](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(text);
    p.drawRoundedRect(QRectF(1, 4, 13, 9), 2, 2);
    p.drawRect(QRectF(5, 2.5, 5, 2));
    // The dark circle goes over the body first and the light one over it, which leaves a dark lens
    // ring 1.4 wide (2.8 less 1.4).
    p.setBrush(rim);
    p.drawEllipse(QPointF(7.5, 8.5), 2.8, 2.8);
    p.setBrush(text);
    p.drawEllipse(QPointF(7.5, 8.5), 1.4, 1.4);
  });
  // View icons: favourites (star), snapshots (camera frame), previously applied (clock).
  save("view-favorited.png", 16, 16, [=](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 190, 40));
    // Keeps the 3 to 7 ratio of inner to outer radius that star() uses (9 to 21), so both stars
    // have the same shape.
    p.drawPath(starPath(QPointF(8, 8.5), 7, 3));
  });
  save("view-snapshots.png", 16, 16, [=](QPainter& p) {
    p.setPen(QPen(text, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1.5, 3.5, 13, 10));
    p.drawEllipse(QPointF(8, 8.5), 2.5, 2.5);
  });
  save("view-previous.png", 16, 16, [=](QPainter& p) {
    p.setPen(QPen(text, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawLine(QPointF(8, 8), QPointF(8, 4));
    p.drawLine(QPointF(8, 8), QPointF(11, 10));
  });
  // Menu entries: options (three dots), save (plus), delete (trash), edit (pencil),
  // import (arrow into a tray), export (arrow out of it), grid (quick look).
  save("options.png", 12, 12, [=](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(text);
    // Centres at x 2, 6 and 10 with radius 1.4 leave gaps of 1.2 between the dots.
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(2 + i * 4, 6), 1.4, 1.4);
  });
  save("plus.png", 12, 12, [=](QPainter& p) {
    p.fillRect(QRectF(5, 1, 2, 10), text);
    p.fillRect(QRectF(1, 5, 10, 2), text);
  });
  save("trash.png", 12, 12, [=](QPainter& p) {
    p.setPen(QPen(text, 1));
    p.setBrush(Qt::NoBrush);
    // With a pen 1 wide, edges on half coordinates cover whole pixels and stay sharp: the left
    // side at 2.5 fills column 2.
    p.drawRect(QRectF(2.5, 3.5, 7, 8));
    p.drawLine(QPointF(1, 2.5), QPointF(11, 2.5));
    p.drawLine(QPointF(4.5, 1), QPointF(7.5, 1));
  });
  save("edit.png", 12, 12, [=](QPainter& p) {
    p.setPen(QPen(text, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, 10), QPointF(10, 2));
  });
  // Draws the tray and shaft shared by both icons; the flag just decides which end of the shaft
  // gets the head.
  const auto arrowTray = [=](const QString& name, bool in) {
    save(name, 12, 12, [=](QPainter& p) {
      p.setPen(QPen(text, 1.2));
      p.drawLine(QPointF(1, 8), QPointF(1, 11));
      p.drawLine(QPointF(1, 11), QPointF(11, 11));
      p.drawLine(QPointF(11, 11), QPointF(11, 8));
      p.drawLine(QPointF(6, 1), QPointF(6, 8));
      // The head's two strokes run from the tip back to y level back. Import has its tip at 8 and
      // back at 5, so it points down into the tray; export has 1 and 4 and points up.
      const qreal tip = in ? 8 : 1, back = in ? 5 : 4;
      p.drawLine(QPointF(6, tip), QPointF(3.5, back));
      p.drawLine(QPointF(6, tip), QPointF(8.5, back));
    });
  };
  arrowTray("import.png", true);
  arrowTray("export.png", false);
  save("grid.png", 22, 22, [=](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(text);
    // Squares of 4 at a step of 5 start at 4, 9 and 14 and end at 18, which leaves a margin of 4
    // on both sides of the 22.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) p.drawRect(QRectF(4 + c * 5, 4 + r * 5, 4, 4));
  });

  save("folder.png", 16, 16, [=](QPainter& p) {
    p.setPen(QPen(rim, 1));
    p.setBrush(QColor(200, 170, 90));
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    // The tab's lower edge lies on the body's upper edge at y 4.5, so the two outlines share one
    // line.
    p.drawRect(QRectF(1.5, 2.5, 6, 2));
  });

  // Quick look: marks (unchecked and checked), back arrow, default preview.
  save("snapshot.png", 16, 16, [=](QPainter& p) {
    p.setPen(QPen(text, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
  });
  save("snapshotChecked.png", 16, 16, [=](QPainter& p) {
    p.setPen(QPen(text, 1.4));
    p.setBrush(QColor(60, 130, 210));
    // The same box as in snapshot.png, so the mark does not shift when one picture replaces the
    // other.
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(4, 8);
    tick.lineTo(7, 11);
    tick.lineTo(12, 4.5);
    // drawPath also fills, treating an open path as closed, so the brush is switched off to leave
    // just the stroke of the tick.
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  });
  save("back-arrow.png", 16, 16, [=](QPainter& p) {
    p.setPen(QPen(text, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
    p.drawLine(QPointF(3, 8), QPointF(7, 4));
    p.drawLine(QPointF(3, 8), QPointF(7, 12));
  });
  // Quick-look header: similar presets (two overlapping frames), the colour pick (a
  // dropper), stop (a red octagon with a white bar).
  save("similar.png", 20, 20, [=](QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(text, 1.5));
    p.drawRoundedRect(QRectF(2.5, 2.5, 10, 10), 2, 2);
    p.setPen(QPen(QColor(120, 170, 255), 1.5));
    p.drawRoundedRect(QRectF(7.5, 7.5, 10, 10), 2, 2);
  });
  save("colorpicker.png", 20, 20, [=](QPainter& p) {
    p.setPen(QPen(text, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 15), QPointF(12, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(text);
    // The bulb reaches over the upper end of the tube at (12, 8), about 2.8 from its centre, and
    // hides the join.
    p.drawEllipse(QPointF(14, 6), 3.6, 3.6);
    p.setBrush(QColor(240, 190, 40));
    p.drawEllipse(QPointF(4, 16), 2.2, 2.2);
  });
  save("stop2.png", 17, 17, [=](QPainter& p) {
    QPainterPath octagon;
    for (int i = 0; i < 8; ++i) {
      // Starting at 22.5 degrees instead of 0 puts flat sides, not corners, at the top, bottom,
      // left and right.
      const qreal a = M_PI / 8 + i * M_PI / 4;
      const QPointF pt(8.5 + 7.5 * std::cos(a), 8.5 + 7.5 * std::sin(a));
      if (i == 0)
        octagon.moveTo(pt);
      else
        octagon.lineTo(pt);
    }
    octagon.closeSubpath();
    p.setPen(QPen(rim, 1));
    p.setBrush(QColor(200, 50, 45));
    p.drawPath(octagon);
    // Painted last so that it lies over the red; 4.5 to 12.5 by 7.5 to 9.5 is centred on (8.5,
    // 8.5), the octagon's centre.
    p.fillRect(QRectF(4.5, 7.5, 8, 2), Qt::white);
  });
  save("defaultPreview.png", 240, 180, [=](QPainter& p) {
    p.fillRect(0, 0, 240, 180, QColor(50, 53, 56));
    p.setPen(QPen(QColor(90, 94, 98), 2));
    // The pen is 2 wide and centred on the edge, so an inset of 1 keeps the whole frame inside the
    // picture.
    p.drawRect(QRectF(1, 1, 238, 178));
    p.drawLine(QPointF(1, 1), QPointF(239, 179));
    p.drawLine(QPointF(239, 1), QPointF(1, 179));
  });
}
