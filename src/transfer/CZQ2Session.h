#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "transfer/CTransferUrl.h"

class QNetworkReply;
class QNetworkRequest;

// One host-server session: the server opens it and hands out a one-time
// challenge (the next code) with every reply; each command that changes data
// answers it with a key code computed from the next code and the password,
// so the password itself never travels. Each HTTP implementation keeps its
// own list of entries, newest last, and uses it from its own thread only.
class CZQ2Session
{
public:
    using List = QList<CZQ2Session>;

    // A session is used while its next code is younger than this.
    static constexpr qint64 FreshnessMSecs = 21000;

    CZQ2Session() = default;
    explicit CZQ2Session(const CTransferUrl &serverUrl);

    // The fresh entry for the server of `url`; stale entries of any server
    // are dropped on the way. A new entry is appended when none matches. The
    // reference is valid until the list changes.
    static CZQ2Session &findSession(List &list, const CTransferUrl &url);
    // A copy of the newest entry for the server of `url`, fresh or not, or a
    // new empty entry; the list is left as it is.
    static CZQ2Session lookupSession(const List &list, const CTransferUrl &url);

    bool isSameServer(const CTransferUrl &url) const;
    // Open (a session id) and a next code younger than 21 seconds.
    bool isFresh() const;

    // Request side: the "R4Session" and "R4KeyCode" headers of a command.
    void process(QNetworkRequest &request) const;
    // Reply side: takes the session id (first one only) and the next code;
    // a failed command (any method but GET) closes the session.
    void process(const QNetworkReply &reply, const QString &method);
    // The answer to the next code: 32 upper-case hexadecimal digits.
    QByteArray generateKeyCode() const;

    const CTransferUrl &getServerUrl() const { return m_ServerUrl; }
    const QByteArray &getNextCode() const { return m_NextCode; }
    const QByteArray &getSessionID() const { return m_SessionID; }

private:
    void close();

    CTransferUrl m_ServerUrl;
    QByteArray m_NextCode;
    QByteArray m_SessionID;
    // Monotonic milliseconds (CClock) of the last next code; -1 before one.
    qint64 m_NextCodeTime = -1;
};
