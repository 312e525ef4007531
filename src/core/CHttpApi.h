#pragma once

#include <QObject>
#include <QString>

class QHttpRequest;
class QHttpResponse;
class QHttpServer;

// The debug console's request router: a path ending with "encrypt" gets the
// crypter page, a favicon request an empty 404, every other path the SQL
// page. Nothing in the program creates it; a host creates a CServerBase, a
// QHttpServer over it and a CHttpApi serving that server, all on one thread
// of its own (the SQL page uses that thread's database connection).
//
// Over the tcp and ssl kinds every request must carry the server's token, as
// the query item "token" or the header "X-Console-Token"; one without it is
// answered 403 with an empty body and the connection closes.
class CHttpApi : public QObject
{
    Q_OBJECT

public:
    explicit CHttpApi(QObject *parent = nullptr);

    // Answers the requests of server, with the token of its CServerBase.
    void serve(QHttpServer *server);
    void setAccessToken(const QString &token) { m_Token = token; }

    // Whether the request carries the token (compared in constant time).
    static bool hasToken(const QHttpRequest *request, const QString &token);

protected slots:
    void onNewRequest(QHttpRequest *request, QHttpResponse *response);

private:
    QString m_Token;
};
