#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include "ipcChannel/CServerBase.h"
class QHttpRequest;
class QHttpResponse;

using HeaderHash = QHash<QString, QString>;

// A small event-driven HTTP/1.1 server over the console's transport: every
// connection the CServerBase accepts gets a QHttpConnection, and every
// request of every connection is re-emitted as newRequest with a fresh
// response object. At most MaxConnections are open at a time: a connection
// beyond them is closed as it arrives.
class QHttpServer : public QObject
{
    Q_OBJECT

public:
    static const int MaxConnections = 16;

    // Serves the connections of server (which it does not own).
    explicit QHttpServer(CServerBase *server, QObject *parent = nullptr);

    CServerBase *serverBase() const { return m_Server; }
    int openConnections() const { return m_OpenConnections; }

    // The reason text of a status code; empty for a code without one.
    static QString statusText(int status);

signals:
    void newRequest(QHttpRequest *request, QHttpResponse *response);

private slots:
    void newConnection();

private:
    QPointer<CServerBase> m_Server;
    int m_OpenConnections = 0;
};
