// The error report as a message box.
#include "ipc/vl_error_box.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

namespace {
// Shows an error report as a modal Qt message box and turns the pressed button into a choice. The
// follow-up steps use a file dialog and the desktop's handler for links.
QString tr(const char* text) { return QCoreApplication::translate("VlTrace", text); }
}  // namespace

VlErrorUi::Choice VlMessageBoxErrorUi::choose(const Report& report) {
  QMessageBox box;
  box.setIconPixmap(QPixmap(":/resources/myApp_icon.png"));
  box.setTextFormat(Qt::PlainText);
  box.setText(report.mainText);
  box.setInformativeText(report.informativeText);
  QPushButton* dump = box.addButton(tr("Dump Trace"), QMessageBox::ActionRole);
  QPushButton* search = box.addButton(tr("Search Knowledge Base"), QMessageBox::ActionRole);
  box.addButton(QMessageBox::Cancel);
  // Makes the trace dump the answer to the Enter key.
  box.setDefaultButton(dump);
  box.exec();
  if (box.clickedButton() == dump) return DumpTrace;
  if (box.clickedButton() == search) return SearchKnowledgeBase;
  // Whatever is not one of the two action buttons ends here, including closing the box by its
  // window frame.
  return Cancel;
}

QString VlMessageBoxErrorUi::saveFileName(const QString& proposedPath) {
  return QFileDialog::getSaveFileName(nullptr, tr("Save File"), proposedPath);
}

void VlMessageBoxErrorUi::openUrl(const QUrl& url) { QDesktopServices::openUrl(url); }
