/*
 * Carries a session from one command to the next: findSession hands out an entry that is still
 * fresh, the request overload of process stamps both headers from it, and the reply overload
 * stores what the server answered. A reply has to be processed before the next request is stamped,
 * because the key code is computed from the stored next code. close drops the id, the code and its
 * time together and keeps the server URL.
 */
#include "transfer/CZQ2Session.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include "cryptography/CHash.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

namespace {

// The folder of a URL's path: a path that does not end with "/" loses its
// last segment.
QString folderOf(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    return path.endsWith(QLatin1Char('/')) ? path : path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isHexText(const QByteArray &text)
{
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    return hex.match(QString::fromLatin1(text)).hasMatch();
}

} // namespace

CZQ2Session::CZQ2Session(const CTransferUrl &serverUrl)
    : m_ServerUrl(serverUrl)
{
}

CZQ2Session &CZQ2Session::findSession(List &list, const CTransferUrl &url)
{
    // Backwards, so that the newest entry wins and removing one does not shift the indices still
    // to be visited.
    for (int i = list.size() - 1; i >= 0; --i) {
        if (!list.at(i).isFresh()) {
            list.removeAt(i);
            continue;
        }
        if (list.at(i).isSameServer(url))
            return list[i];
    }
    // Without a session id the new entry is not fresh yet: unless a reply fills it, the next call
    // that reaches it removes it.
    list.append(CZQ2Session(url));
    return list.last();
}

CZQ2Session CZQ2Session::lookupSession(const List &list, const CTransferUrl &url)
{
    for (int i = list.size() - 1; i >= 0; --i)
        if (list.at(i).isSameServer(url))
            return list.at(i);
    return CZQ2Session(url);
}

bool CZQ2Session::isSameServer(const CTransferUrl &url) const
{
    const QUrl mine = m_ServerUrl.getUrl();
    const QUrl other = url.getUrl();
    return mine.userName() == other.userName() && mine.password() == other.password()
        && mine.host().compare(other.host(), Qt::CaseInsensitive) == 0 && mine.port() == other.port()
        && mine.scheme().compare(other.scheme(), Qt::CaseInsensitive) == 0 && folderOf(mine) == folderOf(other);
}

bool CZQ2Session::isFresh() const
{
    // -1 has to be tested on its own: with the clock at 5000, 5000 - (-1) = 5001 would pass as
    // young.
    return !m_SessionID.isEmpty() && m_NextCodeTime >= 0
        && CClock::monotonicNow() - m_NextCodeTime < FreshnessMSecs;
}

void CZQ2Session::process(QNetworkRequest &request) const
{
    if (m_SessionID.isEmpty())
        ZQ_CRITICAL << "no session";
    // Sent empty when there is none (a null value would drop the header).
    request.setRawHeader("R4Session", m_SessionID.isNull() ? QByteArray("") : m_SessionID);
    request.setRawHeader("R4KeyCode", generateKeyCode());
}

void CZQ2Session::process(const QNetworkReply &reply, const QString &method)
{
    if (m_SessionID.isEmpty())
        m_SessionID = reply.rawHeader("R4Session");

    const QByteArray nextCode = reply.rawHeader("R4NextCode");
    if (!nextCode.isEmpty()) {
        if (isHexText(nextCode)) {
            m_NextCode = QByteArray::fromHex(nextCode);
            m_NextCodeTime = CClock::monotonicNow();
        } else {
            // No key code can answer it: the next command logs in again.
            ZQ_WARNING << "next code is not hexadecimal, session closed:" << m_ServerUrl;
            close();
        }
    }

    // Without an HTTP answer the attribute is invalid and converts to 0, which counts as a failed
    // command; a failed GET does not close the session by its status.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (method.toUpper() != QLatin1String("GET") && (status < 200 || status > 299)) {
        if (!nextCode.isEmpty())
            ZQ_WARNING << "unexpected nextcode";
        close();
    }
}

void CZQ2Session::close()
{
    m_NextCode.clear();
    m_SessionID.clear();
    m_NextCodeTime = -1;
}

QByteArray CZQ2Session::generateKeyCode() const
{
    const QString password = m_ServerUrl.getPassword();
    if (password.isEmpty())
        ZQ_CRITICAL << "no password";
    const QByteArray passwordBytes = QByteArray::fromHex(password.toUtf8());
    QByteArray input(passwordBytes.size(), '\0');
    // A shorter next code is continued with zero bytes and a longer one is cut to the password's
    // length. A zero result becomes 1: password bytes 41 FF and next code 41 give 00 FF, hashed as
    // 01 FF.
    for (int i = 0; i < passwordBytes.size(); ++i) {
        const char nextByte = i < m_NextCode.size() ? m_NextCode.at(i) : '\0';
        const char b = char(passwordBytes.at(i) ^ nextByte);
        input[i] = b == 0 ? char(1) : b;
    }
    return CHash::md5(input).toHex().toUpper();
}
