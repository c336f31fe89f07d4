// Build tool: lays out the user's guide, written in Markdown, as a PDF file of A4 pages.
//   make_user_guide <guide.md> <UsersGuide.pdf>
// The file depends on the guide alone (the creation date the PDF writer puts in is blanked
// out, the fonts come in a fixed order), so that two builds give the same file.
#include <QFile>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

#include "private_runtime_folder.h"
namespace {

// Overwrites the value of the document's "/CreationDate (...)" entry with spaces (PDF white
// space), which keeps every byte offset of the file.
bool blankCreationDate(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  QByteArray bytes = file.readAll();
  const QByteArray key = "/CreationDate (";
  const qsizetype at = bytes.indexOf(key);
  if (at < 0) return true;
  const qsizetype end = bytes.indexOf(')', at);
  if (end < 0) return false;
  for (qsizetype i = at; i <= end; ++i) bytes[i] = ' ';
  return file.seek(0) && file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_user_guide <guide.md> <UsersGuide.pdf>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const PrivateRuntimeFolder runtime;
  // The PDF writer lists the fonts in the order of a hash table: a fixed seed fixes it.
  QHashSeed::setDeterministicGlobalSeed();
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

  {
    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setTitle(QStringLiteral("Varnel Sorbel 3 - User's Guide"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18),
                                  QPageLayout::Millimeter));
    document.print(&pdf);
  }
  if (!QFile::exists(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "make_user_guide: %s was not written\n", argv[2]);
    return 1;
  }
  if (!blankCreationDate(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "make_user_guide: cannot rewrite %s\n", argv[2]);
    return 1;
  }
  return 0;
}
