// Draws the application's button states, bars, arrows and icons into PNG files at build
// time, so that the pictures live in the source as code. Usage: make_images <folder>
// [side ...]: the application icon is also drawn at each side given, as
// <folder>/hicolor/<side>x<side>/apps/varnelsorbel3.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "gif_writer.h"
#include "make_images.h"
#include "private_runtime_folder.h"

namespace {

QString gOut;
int gFailures = 0;

}  // namespace

void save(const QString& name, int w, int h, const std::function<void(QPainter&)>& draw) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
  }
  if (!image.save(gOut + QLatin1Char('/') + name, "PNG")) {
    std::fprintf(stderr, "make_images: cannot write %s\n", qPrintable(name));
    ++gFailures;
  }
}

namespace {

QLinearGradient vertical(int h, QColor top, QColor bottom) {
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  return g;
}

// A rounded button face with a thin rim.
void button(const QString& name, int w, int h, QColor top, QColor bottom, QColor rim, qreal radius = 3) {
  save(name, w, h, [=](QPainter& p) {
    p.setPen(QPen(rim, 1));
    p.setBrush(vertical(h, top, bottom));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
  });
}

// A filled triangle pointing left, right or down inside a w x h box.
void triangle(const QString& name, int w, int h, char direction, QColor colour) {
  save(name, w, h, [=](QPainter& p) {
    QPainterPath path;
    const qreal m = 0.2;
    if (direction == 'r') {
      path.moveTo(w * m, h * m);
      path.lineTo(w * (1 - m), h * 0.5);
      path.lineTo(w * m, h * (1 - m));
    } else if (direction == 'l') {
      path.moveTo(w * (1 - m), h * m);
      path.lineTo(w * m, h * 0.5);
      path.lineTo(w * (1 - m), h * (1 - m));
    } else {
      path.moveTo(w * m, h * m);
      path.lineTo(w * (1 - m), h * m);
      path.lineTo(w * 0.5, h * (1 - m));
    }
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
  });
}

// A curved arrow for undo (pointing left) and redo (mirrored).
void curvedArrow(const QString& name, bool mirrored, QColor colour) {
  save(name, 15, 15, [=](QPainter& p) {
    if (mirrored) {
      p.translate(15, 0);
      p.scale(-1, 1);
    }
    QPainterPath arc;
    arc.moveTo(4, 6);
    arc.cubicTo(8, 3, 14, 5, 12, 12);
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    QPainterPath head;
    head.moveTo(1, 6);
    head.lineTo(6, 2);
    head.lineTo(6, 10);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(head);
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool usable = argc >= 2;
  std::vector<int> iconSides;
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const long side = std::strtol(argv[i], &end, 10);
    usable = usable && end != argv[i] && *end == 0 && side >= 1 && side <= 1024;
    iconSides.push_back(int(side));
  }
  if (!usable) {
    std::fprintf(stderr, "usage: make_images <folder> [icon side ...]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const PrivateRuntimeFolder runtime;
  QGuiApplication app(argc, argv);
  gOut = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gOut);

  const QColor text(221, 221, 221);
  const QColor rim(30, 32, 34);

  // Large buttons of the bottom bar (OK, CANCEL, MENU).
  button("okbutton-neutral.png", 118, 28, QColor(96, 101, 106), QColor(70, 74, 78), rim);
  button("okbutton-hover.png", 118, 28, QColor(112, 118, 124), QColor(82, 87, 92), rim);
  button("okbutton-active.png", 118, 28, QColor(52, 98, 196), QColor(40, 76, 156), rim);
  // Thin buttons (side-panel arrows).
  button("thinButtonNeutral.png", 16, 21, QColor(86, 91, 96), QColor(64, 68, 72), rim, 2);
  button("thinButtonHover.png", 16, 21, QColor(104, 110, 116), QColor(78, 83, 88), rim, 2);
  button("thinButtonActive.png", 16, 21, QColor(52, 98, 196), QColor(40, 76, 156), rim, 2);
  // Small square tool buttons.
  button("blank-neutral.png", 22, 22, QColor(80, 85, 90), QColor(62, 66, 70), rim);
  button("blank-hover.png", 22, 22, QColor(100, 106, 112), QColor(76, 81, 86), rim);
  button("blank-active.png", 22, 22, QColor(52, 98, 196), QColor(40, 76, 156), rim);
  // Tab buttons (ORIGINAL / PROCESSED / RESET).
  button("-right-button-neutral.png", 73, 21, QColor(84, 89, 94), QColor(64, 68, 72), rim, 2);
  button("-right-button-hover.png", 73, 21, QColor(102, 108, 114), QColor(78, 83, 88), rim, 2);
  button("top-right-button-active.png", 73, 21, QColor(52, 98, 196), QColor(40, 76, 156), rim, 2);
  button("-right-button-checked.png", 73, 21, QColor(60, 110, 210), QColor(46, 86, 170), rim, 2);

  // Bars: the header above the preview (repeated sideways), the slider tool bar and the
  // slider-group headers.
  save("header-top-repeat-x.png", 8, 31, [](QPainter& p) {
    p.fillRect(0, 0, 8, 31, vertical(31, QColor(78, 83, 88), QColor(58, 62, 66)));
    p.fillRect(0, 30, 8, 1, QColor(34, 36, 38));
  });
  save("header-left.png", 265, 31, [](QPainter& p) {
    p.fillRect(0, 0, 265, 31, vertical(31, QColor(78, 83, 88), QColor(58, 62, 66)));
    p.fillRect(0, 0, 265, 1, QColor(34, 36, 38));
  });
  save("header-right.png", 230, 28, [](QPainter& p) {
    p.fillRect(0, 0, 230, 28, vertical(28, QColor(90, 96, 101), QColor(68, 73, 77)));
    p.fillRect(0, 27, 230, 1, QColor(40, 42, 44));
  });

  // Arrows.
  triangle("left-carrot.png", 8, 12, 'l', text);
  triangle("right-carrot.png", 8, 12, 'r', text);
  triangle("right_arrow.png", 20, 20, 'r', text);
  triangle("down_arrow.png", 20, 20, 'd', text);
  curvedArrow("undo-arrow.png", false, text);
  curvedArrow("redo-arrow.png", true, text);
  curvedArrow("undo.png", false, text);  // the quick look's back button (:/resources)

  // Background bulb, dice, magnifier.
  save("bulb.png", 16, 16, [&](QPainter& p) {
    QRadialGradient g(8, 6, 6);
    g.setColorAt(0, QColor(255, 244, 180));
    g.setColorAt(1, QColor(220, 180, 60));
    p.setPen(QPen(QColor(60, 50, 20), 0.8));
    p.setBrush(g);
    p.drawEllipse(QRectF(3, 1, 10, 10));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(5.5, 11, 5, 3.5));
  });
  save("dice.png", 15, 15, [&](QPainter& p) {
    p.setPen(QPen(rim, 1));
    p.setBrush(QColor(235, 235, 235));
    p.drawRoundedRect(QRectF(0.5, 0.5, 14, 14), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    for (QPointF c : {QPointF(4, 4), QPointF(7.5, 7.5), QPointF(11, 11), QPointF(11, 4), QPointF(4, 11)})
      p.drawEllipse(c, 1.4, 1.4);
  });
  save("magnifier.png", 13, 13, [&](QPainter& p) {
    p.setPen(QPen(text, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1, 1, 7.5, 7.5));
    p.setPen(QPen(text, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(12, 12));
  });

  // First-run slides: 700 x 440 pictures with a heading, a line of text and a sketch of
  // the part of the editor they introduce; the last one has three link bands.
  const struct {
    const char* heading;
    const char* line;
  } slides[6] = {{"Welcome to Varnel Sorbel 3", "Smooth surfaces and noise while edges stay crisp."},
                 {"Preview", "Drag to pan, hold the mouse or the space bar to compare."},
                 {"Sliders", "Sorbel, Edges and Texture: C, E and T open each group."},
                 {"Presets", "Apply a look with one click, take snapshots as you go."},
                 {"Navigator and Loupe", "See where you are, and every pixel at 100 %."},
                 {"Learn more", "User guide  -  Blog  -  Videos"}};
  for (int n = 1; n <= 6; ++n) {
    save(QStringLiteral("firsttimeui_%1.png").arg(n), 700, 440, [&, n](QPainter& p) {
      p.fillRect(QRect(0, 0, 700, 440), vertical(440, QColor(72, 78, 84), QColor(40, 43, 46)));
      QFont big = p.font();
      big.setPixelSize(30);
      big.setBold(true);
      p.setFont(big);
      p.setPen(text);
      p.drawText(QRect(0, 40, 700, 50), Qt::AlignCenter, QLatin1String(slides[n - 1].heading));
      QFont small = p.font();
      small.setPixelSize(17);
      small.setBold(false);
      p.setFont(small);
      p.drawText(QRect(0, 100, 700, 30), Qt::AlignCenter, QLatin1String(slides[n - 1].line));
      p.setPen(QPen(QColor(120, 170, 255), 2));
      p.setBrush(QColor(255, 255, 255, 24));
      if (n < 6) {
        // The mark moves along the frame from slide to slide and stays inside it.
        p.drawRoundedRect(QRectF(150, 160, 400, 230), 8, 8);
        p.drawEllipse(QPointF(150 + 400.0 * n / 6, 275), 40, 40);
      } else {
        // Centred on the picture, each inside the part of the picture that opens its link
        // (x 100 to 300, 300 to 500 and 500 to 700).
        const char* links[3] = {"User Guide", "Blog", "Videos"};
        QFont linkFont = p.font();
        linkFont.setPixelSize(15);
        p.setFont(linkFont);
        for (int k = 0; k < 3; ++k) {
          const QRectF band(104 + 200 * k, 190, 92, 140);
          p.drawRoundedRect(band, 8, 8);
          p.drawText(band, Qt::AlignCenter, QLatin1String(links[k]));
        }
      }
    });
  }
  // Next and Previous of the slides.
  triangle("button-next.png", 34, 29, 'r', text);
  triangle("button-back.png", 34, 29, 'l', text);

  // The application icon: a smooth disc with a crisp rim, drawn on a 64 x 64 grid; the
  // desktop's copies at the sizes asked for.
  const auto appIcon = [](QPainter& p) {
    QRadialGradient g(26, 24, 36);
    g.setColorAt(0, QColor(150, 190, 255));
    g.setColorAt(1, QColor(30, 70, 160));
    p.setPen(QPen(QColor(20, 30, 60), 3));
    p.setBrush(g);
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(14, 14, 36, 36), 100 * 16, 120 * 16);
  };
  save("myApp_icon.png", 64, 64, appIcon);
  for (int side : iconSides) {
    const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(side);
    QDir(gOut).mkpath(folder);
    save(folder + QStringLiteral("/varnelsorbel3.png"), side, side, [&](QPainter& p) {
      p.scale(side / 64.0, side / 64.0);
      appIcon(p);
    });
  }
  // The wait animation: twelve dots round a circle, the bright one stepping on.
  {
    QVector<QImage> frames;
    const int n = 12;
    for (int f = 0; f < n; ++f) {
      QImage image(60, 60, QImage::Format_RGB32);
      image.fill(QColor(50, 50, 50));
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.translate(30, 30);
      for (int i = 0; i < n; ++i) {
        const int age = (f - i + n) % n;  // 0: the newest dot
        p.setBrush(QColor::fromHsv(0, 0, 230 - age * 14));
        p.drawEllipse(QPointF(0, -20), 4, 4);
        p.rotate(360.0 / n);
      }
      frames << image;
    }
    if (!writeGreyGif(gOut + QStringLiteral("/Load.gif"), frames, 8)) {
      std::fprintf(stderr, "make_images: cannot write Load.gif\n");
      ++gFailures;
    }
  }
  drawPresetImages(text, rim);
  return gFailures == 0 ? 0 : 1;
}
