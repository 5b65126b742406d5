/*
 * Serves scripted HTTP answers on a loopback port from within the test's own event loop. Each
 * connection gathers bytes in its own buffer until a whole request is there, records it in
 * requests, then calls the handler and writes its reply.
 */
#include "http_double.h"

#include <QTcpSocket>

namespace kestrune::testing {

QByteArray HttpDouble::Request::header(const QByteArray& name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return {};
}

HttpDouble::HttpDouble(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
  // Port 0 lets the system pick a free port, which port() then reports.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
  });
}

QByteArray HttpDouble::baseUrl() const { return "http://127.0.0.1:" + QByteArray::number(port()); }

void HttpDouble::serve(QTcpSocket* socket) {
  // The readyRead lambda shares ownership of this buffer, so a partial request survives between
  // signals.
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
    buffer->append(socket->readAll());
    for (;;) {
      int end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      QList<QByteArray> lines = buffer->left(end).split('\n');
      Request request;
      QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.target = first.value(1);
      qsizetype length = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        int colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        QByteArray name = lines[i].left(colon).trimmed().toLower();
        QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") length = value.toLongLong();
        request.headers.append({name, value});
      }
      // Waits for the rest of the body; parsing then restarts from the buffered head. With end at
      // 60 and a length of 10, 74 bytes are needed.
      if (buffer->size() < end + 4 + length) return;
      request.body = buffer->mid(end + 4, length);
      buffer->remove(0, end + 4 + length);
      requests.append(request);
      Reply reply = handler_(request);
      if (reply.drop) {
        socket->abort();
        return;
      }
      // The connection stays open, and a further request already in the buffer is still handled.
      if (reply.silent) continue;
      QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
      if (!reply.body.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
      out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
      socket->write(out);
    }
  });
}

// Binding to port 0 yields a number that was free, and closing the probe releases it.
quint16 closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  quint16 port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace kestrune::testing
