/*
 * Wraps a QUrl so that the program's own schemes can be used with it. evaluateType swaps a logical
 * scheme such as "davs" for the physical "https" and keeps the difference in m_Type;
 * getLogicalScheme turns the two back into the logical name. Text is put together by
 * composeString, which asString, the comparison and the log message share. The setters change the
 * QUrl in place, and the static functions build whole URLs for moved Spaces, update checks and log
 * uploads.
 */
#include "transfer/CTransferUrl.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrlQuery>

#include "core/ICoreRegServer.h"
#include "cryptography/CSecureRandom.h"
#include "threading/logging/CLogStream.h"

namespace {

const QString RestoreIdKey = QStringLiteral("R4RID");
const QString SeekPosKey = QStringLiteral("SeekPos");
const QString MaximumLengthKey = QStringLiteral("MaximumLength");
const QString CookieKey = QStringLiteral("kx-id");

struct SchemeEntry
{
    const char *logical;
    CTransferUrl::Type type;
    const char *physical; // nullptr: the scheme stays as it is
};

// evaluateType reads this table forwards and getLogicalScheme holds the way back, so a new scheme
// needs an entry here, a case there and a name in isSupportedScheme.
const SchemeEntry Schemes[] = {
    { "dav", CTransferUrl::eDAV, "http" },   { "davs", CTransferUrl::eDAV, "https" },
    { "zq2", CTransferUrl::eZQ2, "http" },   { "zq2s", CTransferUrl::eZQ2, "https" },
    { "zqp", CTransferUrl::eZQP, "http" },   { "zqps", CTransferUrl::eZQP, "https" },
    { "http", CTransferUrl::eZQ1, nullptr }, { "https", CTransferUrl::eZQ1, nullptr },
};

// Every byte outside the unreserved characters becomes "%XX".
QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// QUrl returns an IPv6 host without its brackets, so composeString uses this to know when to put
// them back.
bool isIPv6(const QString &host)
{
    QHostAddress address;
    return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

CTransferUrl::CTransferUrl(const QString &text)
{
    // An empty text is a URL not set yet, not a text that failed to parse.
    if (text.isEmpty())
        return;
    m_Url = QUrl(text, QUrl::StrictMode);
    if (!m_Url.isValid())
        setInvalidUrl(text);
    evaluateType();
}

// The scheme is translated here as well. A QUrl that already holds "http" or "https" becomes eZQ1,
// even if it once came from a "dav" URL.
CTransferUrl::CTransferUrl(const QUrl &url)
    : m_Url(url)
{
    evaluateType();
}

void CTransferUrl::setEncodedUrl(const QByteArray &encoded)
{
    m_Url = QUrl::fromEncoded(encoded, QUrl::TolerantMode);
    if (!m_Url.isValid() && !encoded.isEmpty())
        setInvalidUrl(QString::fromUtf8(encoded));
    evaluateType();
}

// Must run once for each newly set URL, after the scheme is in place. It overwrites the scheme:
// "davs" becomes "https" with eDAV, and a second call would find "https" and set eZQ1. An unknown
// scheme stays as it is with eInvalid.
void CTransferUrl::evaluateType()
{
    m_Type = eInvalid;
    const QString scheme = m_Url.scheme().toLower();
    for (const SchemeEntry &entry : Schemes) {
        if (scheme == QLatin1String(entry.logical)) {
            m_Type = entry.type;
            if (entry.physical)
                m_Url.setScheme(QLatin1String(entry.physical));
            return;
        }
    }
}

// Takes apart texts that QUrl refuses, such as a password holding characters
// that a URL does not allow, with a pattern of its own.
void CTransferUrl::setInvalidUrl(const QString &text)
{
    m_Url.clear();
    static const QRegularExpression pattern(
        QStringLiteral("^([^:]+)://(?:([^:]*):([^@]*)@)?([^@:/]+)(?::([0-9]+))?/(.*)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        // The text itself stays out of the log, as it may hold a password.
        ZQ_CRITICAL << "unable to parse url";
        return;
    }
    m_Url.setScheme(match.captured(1));
    m_Url.setUserName(match.captured(2), QUrl::DecodedMode);
    m_Url.setPassword(match.captured(3), QUrl::DecodedMode);
    m_Url.setHost(match.captured(4), QUrl::DecodedMode);
    const QString portText = match.captured(5);
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // An empty port text leaves ok false without the assertion. A number such as 70000 also makes
    // ok false, raises the assertion and leaves the URL without a port.
    ok = ok && port <= 65535;
    if (!(portText.isEmpty() || ok))
        zqPrintAssert("regex.cap(5).isEmpty() || ok", __FILE__, __LINE__);
    if (ok && port != 0)
        m_Url.setPort(int(port));
    // The pattern consumed the slash after the host; a URL with a host needs
    // an absolute path to be valid.
    m_Url.setPath(QLatin1Char('/') + match.captured(6), QUrl::DecodedMode);
    ZQ_ASSERT(m_Url.isValid());
}

// The type gives the name and the stored scheme the secure form: eDAV with "https" is "davs". An
// invalid type raises an assertion and answers "http".
QString CTransferUrl::getLogicalScheme() const
{
    const bool secure = m_Url.scheme() == QLatin1String("https");
    switch (m_Type) {
    case eZQ2:
        return secure ? QStringLiteral("zq2s") : QStringLiteral("zq2");
    case eDAV:
        return secure ? QStringLiteral("davs") : QStringLiteral("dav");
    case eZQP:
        return secure ? QStringLiteral("zqps") : QStringLiteral("zqp");
    case eZQ1:
        return m_Url.scheme();
    case eInvalid:
        ZQ_ASSERT(m_Type != eInvalid);
        return QStringLiteral("http");
    }
    ZQ_ASSERT(false);
    return QStringLiteral("http");
}

CTransferPath CTransferUrl::getPath() const
{
    return CTransferPath(m_Url.path(QUrl::FullyDecoded));
}

// The key is encoded just as setQueryItem stores it, otherwise a key with special characters would
// not be found.
QString CTransferUrl::getQueryItem(const QString &key) const
{
    return QUrlQuery(m_Url).queryItemValue(percentEncoded(key), QUrl::FullyDecoded);
}

bool CTransferUrl::isValid() const
{
    if (m_Url.isValid())
        return true;
    if (!m_Url.isEmpty()) {
        // Qt's error text quotes the whole source, user info included.
        QString reason = m_Url.errorString();
        // If the marker is not in the text, indexOf gives -1 and truncate empties the reason, so
        // the source is not logged in that case either.
        reason.truncate(reason.indexOf(QLatin1String("; source was")));
        ZQ_WARNING << QStringLiteral("Invalid URL: %1 - Reason: %2")
                          .arg(composeString(eScheme | eHost | ePort | ePath, m_Url.scheme(), Encoded), reason);
    }
    return false;
}

// Compares only the chosen parts, and the scheme in its physical form: a "dav" and a "zq2" URL
// have equal schemes here, while operator== tells them apart by type. A missing port is -1 and so
// differs from an explicit 80. Query items must also come in the same order.
bool CTransferUrl::isEqual(const CTransferUrl &other, int parts) const
{
    const QUrl &a = m_Url;
    const QUrl &b = other.m_Url;
    if ((parts & eUserName) && a.userName(QUrl::FullyDecoded) != b.userName(QUrl::FullyDecoded))
        return false;
    if ((parts & ePassword) && a.password(QUrl::FullyDecoded) != b.password(QUrl::FullyDecoded))
        return false;
    if ((parts & eHost) && a.host(QUrl::FullyEncoded) != b.host(QUrl::FullyEncoded))
        return false;
    if ((parts & ePort) && a.port() != b.port())
        return false;
    if ((parts & eScheme) && a.scheme() != b.scheme())
        return false;
    if ((parts & ePath) && a.path(QUrl::FullyEncoded) != b.path(QUrl::FullyEncoded))
        return false;
    if ((parts & eQuery)
        && QUrlQuery(a).queryItems(QUrl::FullyEncoded) != QUrlQuery(b).queryItems(QUrl::FullyEncoded))
        return false;
    if ((parts & eFragment) && a.fragment(QUrl::FullyEncoded) != b.fragment(QUrl::FullyEncoded))
        return false;
    return true;
}

QString CTransferUrl::asString(int parts, bool logicalProtocol, Encoding isEncoded) const
{
    QString scheme;
    if ((parts & eScheme) && !m_Url.scheme().isEmpty())
        scheme = logicalProtocol ? getLogicalScheme() : m_Url.scheme();
    if (parts & ePassword) {
        // A password is written behind its user name, so asking for one brings in the other.
        parts |= eUserName;
        if (!m_Url.password().isEmpty())
            ZQ_ASSERT(logicalProtocol || (isEncoded == Unencoded) || !m_Url.userName().isEmpty());
    }
    if ((parts & ePort) && m_Url.port() != -1 && (!(parts & eHost) || m_Url.host().isEmpty())) {
        ZQ_WARNING << "requested Port without Host, Port will be ignored ...";
        ZQ_ASSERT(false);
    }
    return composeString(parts, scheme, isEncoded);
}

// The caller passes the scheme, so the same code writes the logical or the physical form. isValid
// needs this, because getLogicalScheme would raise an assertion for an unknown type.
QString CTransferUrl::composeString(int parts, const QString &scheme, Encoding isEncoded) const
{
    const bool encoded = isEncoded == Encoded;
    const QUrl::ComponentFormattingOptions form = encoded ? QUrl::FullyEncoded : QUrl::FullyDecoded;
    QString text;
    if ((parts & eScheme) && !m_Url.scheme().isEmpty())
        text += scheme + QLatin1String("://");

    bool userInfo = false;
    if (parts & eUserName) {
        const QString user = m_Url.userName(form);
        text += user;
        userInfo = !user.isEmpty();
    }
    if (parts & ePassword) {
        const QString password = m_Url.password(QUrl::FullyDecoded);
        if (!password.isEmpty()) {
            // Encoding starts from the decoded password, so reserved characters are escaped too:
            // "a:b" is written as "a%3Ab" and cannot be read as a separator.
            text += QLatin1Char(':') + (encoded ? percentEncoded(password) : password);
            userInfo = true;
        }
    }

    const QString host = m_Url.host(form);
    if ((parts & eHost) && !host.isEmpty()) {
        // The "@" is written together with the host; without a host the text ends after the user
        // info.
        if (userInfo)
            text += QLatin1Char('@');
        // The brackets keep address and port apart: "::1" with port 8080 becomes "[::1]:8080".
        text += isIPv6(host) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
        if ((parts & ePort) && m_Url.port() != -1)
            text += QLatin1Char(':') + QString::number(m_Url.port());
    }

    const QString path = m_Url.path(form);
    if ((parts & ePath) && !path.isEmpty()) {
        if (!path.startsWith(QLatin1Char('/')))
            text += QLatin1Char('/');
        text += path;
    }
    if ((parts & eQuery) && m_Url.hasQuery()) {
        const QString query = m_Url.query(form);
        if (!query.startsWith(QLatin1Char('?')))
            text += QLatin1Char('?');
        text += query;
    }
    const QString fragment = m_Url.fragment(form);
    if ((parts & eFragment) && !fragment.isEmpty() && fragment != QLatin1String("#")) {
        if (!fragment.startsWith(QLatin1Char('#')))
            text += QLatin1Char('#');
        text += fragment;
    }
    return text;
}

QString CTransferUrl::toString(QUrl::FormattingOptions options) const
{
    QString text = m_Url.toString(options);
    // Without a scheme QUrl still writes the slashes before the host; "//host/a" becomes "host/a".
    if ((options & QUrl::RemoveScheme) && text.startsWith(QLatin1String("//")))
        text.remove(0, 2);
    return text;
}

// Same logical scheme and the same text in every other part. The type and
// stored scheme stand for the logical scheme, so that comparing URLs of an
// unknown scheme reports nothing.
bool CTransferUrl::operator==(const CTransferUrl &other) const
{
    return m_Type == other.m_Type && composeString(eAllParts, m_Url.scheme(), Encoded)
                                         == other.composeString(eAllParts, other.m_Url.scheme(), Encoded);
}

void CTransferUrl::setUserName(const QString &userName)
{
    // DecodedMode takes the text literally, so a "%41" in the name stays these three characters
    // and does not become "A".
    m_Url.setUserName(userName, QUrl::DecodedMode);
}

void CTransferUrl::setPassword(const QString &password)
{
    m_Url.setPassword(password, QUrl::DecodedMode);
}

void CTransferUrl::setPath(const CTransferPath &path)
{
    m_Url.setPath(path.toString(), QUrl::DecodedMode);
}

// The value comes first and the key second. An item with the same key is replaced, so a key set
// here occurs once. An empty value is refused and does not clear an existing item.
void CTransferUrl::setQueryItem(const QString &value, const QString &key)
{
    if (key.isEmpty()) {
        ZQ_ASSERT(!key.isEmpty());
        return;
    }
    if (value.isEmpty()) {
        ZQ_ASSERT(!value.isEmpty());
        return;
    }
    // Encoded here, so that "&", "=", "+" and "%" in a value reach the
    // server as they are.
    QUrlQuery query(m_Url);
    const QString encodedKey = percentEncoded(key);
    query.removeAllQueryItems(encodedKey);
    query.addQueryItem(encodedKey, percentEncoded(value));
    // The parts were encoded above, so the query is handed over as it stands.
    m_Url.setQuery(query);
}

void CTransferUrl::setRestoreID(qint64 restoreID)
{
    if (restoreID < 0) {
        zqPrintAssert("(restoreID >= 0)", __FILE__, __LINE__);
        return;
    }
    // Other types are passed over without an assertion, unlike in setSeekPos and setMaximumLength,
    // so callers need not check the type first.
    if (m_Type == eZQ2 || m_Type == eZQP)
        setQueryItem(QString::number(restoreID), RestoreIdKey);
}

void CTransferUrl::setSeekPos(quint64 seekPos)
{
    // WebDAV and invalid URLs are refused and stay unchanged.
    if (!((m_Type == eZQ1) || (m_Type == eZQ2) || (m_Type == eZQP))) {
        ZQ_ASSERT(((m_Type == eZQ1) || (m_Type == eZQ2) || (m_Type == eZQP)));
        return;
    }
    setQueryItem(QString::number(seekPos), SeekPosKey);
}

void CTransferUrl::setMaximumLength(quint64 maximumLength)
{
    if (!((m_Type == eZQ1) || (m_Type == eZQ2) || (m_Type == eZQP))) {
        ZQ_ASSERT(((m_Type == eZQ1) || (m_Type == eZQ2) || (m_Type == eZQP)));
        return;
    }
    setQueryItem(QString::number(maximumLength), MaximumLengthKey);
}

void CTransferUrl::setCookie(const QString &cookie)
{
    // An empty cookie asks for a generated one, which the prefix "tt" marks.
    setQueryItem(cookie.isEmpty() ? QLatin1String("tt") + createCookie() : cookie, CookieKey);
}

// The wall-clock time on purpose (not the injectable clock): a cookie only
// has to differ from every other one.
QString CTransferUrl::createCookie()
{
    // Set at the first call and then the same for the whole process; the other number is taken
    // anew at each call. Both have 13 digits at present, so the cookie has 26 and the cut at 30 is
    // not reached.
    static const qint64 constRandVal = QDateTime::currentMSecsSinceEpoch();
    const qint64 randVal = QDateTime::currentMSecsSinceEpoch() + qint64(secureRandomUInt32());
    ZQ_ASSERT(constRandVal != randVal);
    QString cookie = QString::number(randVal) + QString::number(constRandVal);
    if (cookie.size() > 30) {
        ZQ_ASSERT((cookie.size() <= 30));
        cookie.truncate(30);
    }
    return cookie;
}

// Outside WebDAV only host and port change; scheme, user info, path and query stay those of the
// Space. A WebDAV Space takes everything from the server URL and adds its last folder name.
CTransferUrl CTransferUrl::moveToServer(const CTransferUrl &spaceUrl, const CTransferUrl &serverUrl)
{
    if (spaceUrl.getType() != eDAV) {
        CTransferUrl moved(spaceUrl);
        moved.m_Url.setHost(serverUrl.m_Url.host());
        moved.m_Url.setPort(serverUrl.m_Url.port());
        return moved;
    }
    // A WebDAV Space keeps its folder name below the new server's folder.
    CTransferUrl moved(serverUrl);
    CTransferPath path = serverUrl.getPath();
    // append puts no slash between texts, so it is added here. "/dav" grows to "/dav/",
    // "/dav/space1" and "/dav/space1/"; a server path that already ends with a slash gets no
    // second one.
    path.append(CTransferPath("/"));
    path.append(CTransferPath(spaceUrl.getPath().last()));
    path.append(CTransferPath("/"));
    moved.setPath(path);
    return moved;
}

// An empty argument raises an assertion, and its item is then left out of the query. Without a
// registration server the result is an empty URL, for which isValid answers false.
CTransferUrl CTransferUrl::getUpdateCheckUrl(const QString &versionNumber, const QString &language,
                                             const QString &platform, const QString &distributor)
{
    ZQ_ASSERT(!versionNumber.isEmpty());
    ZQ_ASSERT(!language.isEmpty());
    ZQ_ASSERT(!platform.isEmpty());
    ZQ_ASSERT(!distributor.isEmpty());
    ICoreRegServer *regServer = ICoreRegServer::current();
    ZQ_ASSERT(regServer);
    if (!regServer)
        return CTransferUrl();
    CTransferUrl url = regServer->getUpdateProgramUrl();
    const QPair<const char *, QString> items[] = {
        { "uv", versionNumber }, { "ul", language }, { "uo", platform }, { "ud", distributor }
    };
    for (const auto &item : items) {
        if (!item.second.isEmpty())
            url.setQueryItem(item.second, QLatin1String(item.first));
    }
    return url;
}

CTransferUrl CTransferUrl::getLogUploadUrl()
{
    ICoreRegServer *regServer = ICoreRegServer::current();
    ZQ_ASSERT(regServer);
    return regServer ? regServer->getLogUploadUrl() : CTransferUrl();
}

// Upper and lower case are treated alike, as in evaluateType.
bool CTransferUrl::isSupportedScheme(const QString &scheme)
{
    static const QStringList supported = { QStringLiteral("dav"), QStringLiteral("davs"), QStringLiteral("zq2"), QStringLiteral("zq2s"),
                                           QStringLiteral("zqp"), QStringLiteral("zqps"), QStringLiteral("http"), QStringLiteral("https") };
    return supported.contains(scheme.toLower());
}

QDebug operator<<(QDebug debug, const CTransferUrl &url)
{
    // The saver restores the stream's settings, so noquote does not affect what the caller writes
    // next. User name and password are left out of the output.
    QDebugStateSaver saver(debug);
    debug.noquote() << url.toString(QUrl::RemoveUserInfo);
    return debug;
}
