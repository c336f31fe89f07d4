// A small HTTP/1.1 server on 127.0.0.1 for the application's tests: each path answers
// with a status and a body, with or without a length, stalls after half the body so that
// a download stays under way, or sends the body one byte a tick. It counts the requests
// per path.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace apptest {

class HttpTestServer : public QObject {
public:
  struct Response {
    int status = 200;
    QByteArray body;
    bool withLength = true;  // false: no Content-Length, the connection closes at the end
    bool stall = false;      // send half the body, then nothing more
    int trickleMs = 0;       // > 0: one byte of the body every trickleMs
  };

  HttpTestServer() {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
      }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
  }

  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
  void route(const QString& path, const Response& r) { m_routes[path] = r; }
  int requests(const QString& path) const { return m_counts.value(path); }
  int totalRequests() const {
    int n = 0;
    for (int c : m_counts) n += c;
    return n;
  }

private:
  void serve(QTcpSocket* socket) {
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffer.clear();
    const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
    ++m_counts[path];
    const Response r = m_routes.value(path, Response{404, QByteArray("not here"), true, false});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    if (r.withLength) head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (r.trickleMs > 0) {
      auto* tick = new QTimer(socket);
      connect(tick, &QTimer::timeout, socket, [socket, tick, body = r.body, sent = 0]() mutable {
        if (sent == body.size()) {
          tick->stop();
          socket->disconnectFromHost();
          return;
        }
        socket->write(body.mid(sent++, 1));
      });
      tick->start(r.trickleMs);
      return;
    }
    if (r.stall) {
      socket->write(r.body.left(r.body.size() / 2));
      socket->flush();
      return;
    }
    socket->write(r.body);
    socket->flush();
    socket->disconnectFromHost();
  }

  QTcpServer m_server;
  QMap<QString, Response> m_routes;
  QMap<QString, int> m_counts;
  QMap<QTcpSocket*, QByteArray> m_pending;
};

}  // namespace apptest
