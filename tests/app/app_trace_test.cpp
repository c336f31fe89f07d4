// Qt's own messages in a run of the application: into the trace, never onto the terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <string>
#include <thread>

#include "app_test_env.h"
#include "app_trace.h"
#include "ipc/vl_trace.h"

namespace {

Q_LOGGING_CATEGORY(qpaServices, "qt.qpa.services")

TEST(AppTrace, QtsOwnMessagesGoToTheTraceNotTheTerminal) {
  apptest::app();
  VlTrace* const previous = gVlTrace_p;
  gVlTrace_p = nullptr;
  appTraceQtMessages();
  testing::internal::CaptureStderr();
  qWarning("QStandardPaths: XDG_RUNTIME_DIR not set");  // before the trace exists: kept
  VlTrace trace;
  gVlTrace_p = &trace;
  qWarning("This plugin does not support raise()");
  qCWarning(qpaServices) << "Unable to detect a launcher";
  std::thread worker([] { qWarning("from a worker thread"); });
  worker.join();
  QCoreApplication::processEvents();  // the worker's line is put on the GUI thread
  const std::string terminal = testing::internal::GetCapturedStderr();
  qInstallMessageHandler(nullptr);
  gVlTrace_p = previous;

  EXPECT_EQ(terminal, "");
  const QByteArray text = trace.contents();
  EXPECT_TRUE(text.contains("VQ-Qt - warning, QStandardPaths: XDG_RUNTIME_DIR not set\n"
                            "VQ-Qt - warning, This plugin does not support raise()\n"))
      << text.constData();
  EXPECT_TRUE(text.contains("VQ-Qt - warning, qt.qpa.services: Unable to detect a launcher\n")) << text.constData();
  EXPECT_TRUE(text.contains("VQ-Qt - warning, from a worker thread\n")) << text.constData();
}

}  // namespace
