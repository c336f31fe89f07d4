// Build tool: lays out the user's guide, written in Markdown, as a PDF file of A4 pages.
//   make_user_guide <guide.md> <UsersGuide.pdf>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

#include "private_runtime_folder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_user_guide <guide.md> <UsersGuide.pdf>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const PrivateRuntimeFolder runtime;
  QGuiApplication app(argc, argv);
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "make_user_guide: cannot read %s\n", argv[1]);
    return 1;
  }
  QTextDocument document;
  document.setMarkdown(QString::fromUtf8(source.readAll()));
  QFont font = document.defaultFont();
  font.setPointSize(10);
  document.setDefaultFont(font);

  QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
  pdf.setTitle(QStringLiteral("Varnel Sorbel 3 - User's Guide"));
  pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18),
                                QPageLayout::Millimeter));
  document.print(&pdf);
  if (!QFile::exists(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "make_user_guide: %s was not written\n", argv[2]);
    return 1;
  }
  return 0;
}
