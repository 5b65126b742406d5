#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <functional>

namespace kestrune::testing {

// A small HTTP/1.1 server on 127.0.0.1 for tests, answering each request from a handler.
class HttpDouble : public QObject {
  Q_OBJECT
 public:
  struct Request {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;  // in arrival order, names in lower case
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
  };
  struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool silent = false;  // accept, read, never answer
    bool drop = false;    // close the connection without an answer
  };
  using Handler = std::function<Reply(const Request&)>;

  explicit HttpDouble(Handler handler, QObject* parent = nullptr);
  quint16 port() const { return server_.serverPort(); }
  QByteArray baseUrl() const;
  QList<Request> requests;

 private:
  void serve(QTcpSocket* socket);

  QTcpServer server_;
  Handler handler_;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

}  // namespace kestrune::testing
