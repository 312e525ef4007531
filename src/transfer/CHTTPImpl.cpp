/*
 * Runs HTTP, WebDAV and host-server requests, one at a time per object, over Qt's network access
 * manager. A request method first calls createRequest, which drops the previous reply, resets the
 * per-request state and starts the timers; it then adds its headers and either sends the request
 * or refuses it. While the reply runs, its body goes to the caller's device, to an internal buffer
 * or stays in the reply, and a timer or a size limit may abort it. Limits and cut-offs leave flags
 * behind, from which the result getters work out what the abort meant. Set the URL and connect one
 * receiver to requestFinished before a request; the results hold until the next one is created.
 */
#include "transfer/CHTTPImpl.h"

#include <limits>

#include <QAtomicInt>
#include <QDebug>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "IniFile/CIniFileSettings.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CAutoConfigProxyFactory.h"
#include "transfer/CNetworkManagerRegistry.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CProxyCredentials.h"
#include "transfer/CServerTrustStore.h"

namespace {

// Shared by the instances of all threads, hence atomic. The inactivity limit is read again at each
// restart of its timer, so a change also reaches a running request; the other two are read when a
// request is created.
QAtomicInt g_InactivityMSecs(CHTTPImpl::DefaultInactivityMSecs);
QAtomicInt g_DeadlineMSecs(CHTTPImpl::DefaultDeadlineMSecs);
QAtomicInt g_RateWindowMSecs(CHTTPImpl::DefaultRateWindowMSecs);

// What the network layer may hold of a reply that onReadyRead drains into
// its device as it arrives.
const qint64 DrainedReadBufferBytes = 1024 * 1024;

// Assertions whose text names the rule rather than the expression here.
#define HTTP_ASSERT(condition, text) ((condition) ? static_cast<void>(0) : zqPrintAssert(text, __FILE__, __LINE__))

const QByteArray PropfindDisplayName = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
                                       "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:displayname/></D:prop></D:propfind>";
const QByteArray PropfindAll = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
                               "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:displayname/><D:getcontentlength/>"
                               "<D:getcontenttype/><D:resourcetype/></D:prop></D:propfind>";

// WebDAV's Overwrite header takes the letters T and F, not words or digits.
QByteArray flagText(bool value)
{
    return value ? "T" : "F";
}

// Names the port only when it differs from the scheme's default: port 8080 over http is appended,
// while port 443 over https gives the bare host.
QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // A colon inside the host means an IPv6 address, which QUrl returns without brackets. The
    // header needs them, or the address could not be told from a port.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += ':' + QByteArray::number(url.port());
    return host;
}

// A URL without a scheme is refused by the network layer itself.
bool isHttpScheme(const QUrl &url)
{
    return url.scheme().isEmpty() || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Zero or a negative value restores the default, so the limit cannot be switched off; the deadline
// and the rate window work the same way.
void CHTTPImpl::setInactivityTimeout(int msecs)
{
    g_InactivityMSecs.storeRelaxed(msecs > 0 ? msecs : DefaultInactivityMSecs);
}

int CHTTPImpl::inactivityTimeout()
{
    return g_InactivityMSecs.loadRelaxed();
}

void CHTTPImpl::setDeadline(int msecs)
{
    g_DeadlineMSecs.storeRelaxed(msecs > 0 ? msecs : DefaultDeadlineMSecs);
}

void CHTTPImpl::setRateWindow(int msecs)
{
    g_RateWindowMSecs.storeRelaxed(msecs > 0 ? msecs : DefaultRateWindowMSecs);
}

// Call it before the request: send() derives the reply's read buffer from this value, while the
// size check reads it each time bytes arrive.
void CHTTPImpl::setMaxReplySize(qint64 bytes)
{
    m_MaxReplySize = bytes > 0 ? bytes : DefaultMaxReplySize;
}

CHTTPImpl::CHTTPImpl()
{
    // The buffer works directly on m_InternalData, so both share one storage: close the buffer
    // before the array is replaced or cleared as a whole.
    m_InternalBuffer.setBuffer(&m_InternalData);
    m_Timeout.setSingleShot(true);
    m_Timeout.setInterval(60000);
    connect(&m_Timeout, &QTimer::timeout, this, &CHTTPImpl::onTimeout);
    m_Deadline.setSingleShot(true);
    connect(&m_Deadline, &QTimer::timeout, this, &CHTTPImpl::onDeadline);
    connect(&m_RateCheck, &QTimer::timeout, this, &CHTTPImpl::onRateCheck);
    // With Qt::UniqueConnection, connect() fails for a connection that already exists. This object
    // is new, so a failure here is a real one.
    const bool connected = connect(networkAccessManager(), &QNetworkAccessManager::authenticationRequired, this,
                                   &CHTTPImpl::onAuthenticationRequired, Qt::UniqueConnection);
    HTTP_ASSERT(connected, "connect_result");
}

// The timers and the reply are disconnected first, so that none of their signals reaches a
// half-destroyed object.
CHTTPImpl::~CHTTPImpl()
{
    m_Timeout.disconnect(this);
    m_Deadline.disconnect(this);
    m_RateCheck.disconnect(this);
    m_Timeout.stop();
    releaseReply();
}

QNetworkAccessManager *CHTTPImpl::networkAccessManager()
{
    return CNetworkManagerRegistry::forCurrentThread();
}

void CHTTPImpl::deleteNetworkAccessManagers()
{
    CNetworkManagerRegistry::deleteAll();
}

// The object's address, which tells the log lines of parallel requests apart.
QString CHTTPImpl::identity() const
{
    return QString::number(quintptr(this));
}

void CHTTPImpl::setRequestUrl(const CTransferUrl &url)
{
    HTTP_ASSERT(!url.isEmpty(), "!url.isEmpty()");
    if (!(url == m_RequestURL))
        m_RequestURL = url;
    // Credentials given before any URL are bound to the first URL set, and later URLs leave that
    // binding alone. After setCredentials, server A and then server B, the origin is still A's, so
    // a challenge from B gets no answer.
    if (m_CredentialsAwaitUrl && !url.isEmpty()) {
        m_CredentialOrigin = CServerTrustStore::origin(url.getUrl());
        m_CredentialsAwaitUrl = false;
    }
}

// Binds the credentials to the server of the current URL, or of the next one set when there is
// none yet. When both texts are empty the call changes nothing: earlier credentials stay in force.
void CHTTPImpl::setCredentials(const QString &user, const QString &password)
{
    if (user.isEmpty() && password.isEmpty())
        return;
    // A fresh authenticator: credentials set again are offered again.
    m_Authenticator = QAuthenticator();
    m_Authenticator.setUser(user);
    m_Authenticator.setPassword(password);
    m_CredentialsAwaitUrl = m_RequestURL.isEmpty();
    m_CredentialOrigin = m_CredentialsAwaitUrl ? QString() : CServerTrustStore::origin(m_RequestURL.getUrl());
}

// Gives this object a network manager of its own, which manager() then prefers to the thread's
// shared one; the proxy of other requests is not touched.
void CHTTPImpl::setProxySettings(const CProxySettings &settings)
{
    auto *nam = new QNetworkAccessManager(this);
    new CProxyCredentials(nam);
    switch (settings.type) {
    case QNetworkProxy::DefaultProxy:
    case QNetworkProxy::HttpProxy:
        nam->setProxy(settings.proxy);
        break;
    // Set explicitly, since a manager without a proxy of its own falls back to the
    // application-wide one.
    case QNetworkProxy::NoProxy:
        nam->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        break;
    case CProxySettings::PacScript:
        // The manager takes ownership of the factory. Without a factory it keeps Qt's default
        // proxy handling.
        if (QNetworkProxyFactory *factory = CNetworkSettings::instance()->getProxyFactoryForPacfile(settings.pacFile))
            nam->setProxyFactory(factory);
        break;
    default:
        break;
    }
    // deleteLater rather than delete, because this may be called from a slot that one of the old
    // manager's replies has triggered.
    if (m_NetworkManager)
        m_NetworkManager->deleteLater();
    m_NetworkManager = nam;
}

QNetworkAccessManager *CHTTPImpl::manager()
{
    if (m_NetworkManager)
        return m_NetworkManager;
    QNetworkAccessManager *shared = networkAccessManager();
    // The shared manager may have been made anew since construction.
    if (shared)
        connect(shared, &QNetworkAccessManager::authenticationRequired, this, &CHTTPImpl::onAuthenticationRequired,
                Qt::UniqueConnection);
    return shared;
}

// receivers() wants the signal as the SIGNAL() macro spells it: the digit of QSIGNAL_CODE followed
// by the signature. The text is the same for all instances, so it is built once.
int CHTTPImpl::finishedReceivers() const
{
    static const QByteArray signal =
        QByteArray::number(QSIGNAL_CODE) + QMetaMethod::fromSignal(&CHTTPImpl::requestFinished).methodSignature();
    return receivers(signal.constData());
}

// Each request method calls this first. A request still running is dropped without a
// requestFinished of its own, because releaseReply disconnects its reply; the inactive-timer
// assertion below catches that case.
QNetworkRequest CHTTPImpl::createRequest(const QString &method)
{
    m_Method = method;
    HTTP_ASSERT(finishedReceivers() == 1, "finishedReceivers() == 1");
    HTTP_ASSERT(!m_RequestURL.isEmpty(), "!m_RequestURL.isEmpty()");
    HTTP_ASSERT(m_RequestURL.isEmpty() || m_RequestURL.isValid(), "m_RequestURL.isValid()");
    HTTP_ASSERT(!m_Timeout.isActive(), "!m_Timeout.isActive()");

    // Lets the queued report of a refused request notice that a newer request has taken its place.
    ++m_RequestSerial;
    m_DownloadBuffer = nullptr;
    m_InternalBuffer.close();
    m_InternalData.clear();
    m_RemainingLength = 0;
    m_CutOff = false;
    m_TimedOut = false;
    m_RangeRefused = false;
    m_WriteFailed = false;
    m_Reported = false;
    m_BytesWritten = 0;
    m_BodyBytes = 0;
    m_RateBaseline = 0;
    m_RateArmed = false;
    m_UploadAllowanceGiven = false;
    m_LimitText.clear();
    m_LimitError = 0;
    m_RefusedHead.clear();
    m_RefusedTail.clear();
    m_Skimming = false;
    m_SkimmedBytes = 0;
    m_SslErrorTexts.clear();
    m_RefusedCertificate = QSslCertificate();
    m_RefusalText.clear();
    releaseReply();

    // The user info stays out of the request: the network layer would
    // otherwise answer any challenge with it, over any connection.
    const QUrl url = m_RequestURL.getUrl();
    QNetworkRequest request(url.adjusted(QUrl::RemoveUserInfo));
    // A redirect is handed to the caller through getRedirectTarget instead of being followed, so
    // its target passes the URL check when it is requested in turn.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Host", hostHeader(url));
    // Without a User-Agent of ours the network layer would send its own: an
    // empty setting sends the header with an empty value instead.
    const QString userAgent = sSettings()->getString(SettingID::HttpUserAgent);
    request.setRawHeader("User-Agent", userAgent.isEmpty() ? QByteArray(" ") : userAgent.toUtf8());
    // The timers start before anything is sent, so the time spent connecting counts too. This has
    // to follow releaseReply, which stops them, and refuse() has to stop them again.
    restartTimer();
    startLimitTimers();
    return request;
}

// Takes charge of a reply the manager has just started; releaseReply disposes of it later.
// m_DownloadBuffer must be settled by now, because the read buffer's size depends on it.
void CHTTPImpl::send(const QNetworkRequest &request, QNetworkReply *reply)
{
    Q_UNUSED(request)
    m_Reply = reply;
    // Without a bound the network thread reads ahead of us without limit:
    // an oversized reply would sit in memory twice before we refuse it. A
    // reply drained into a device as it arrives needs only a small one, so
    // that its bytes are in memory once (an error reply, which stays in the
    // reply, widens it when it comes).
    reply->setReadBufferSize(m_DownloadBuffer ? DrainedReadBufferBytes : m_MaxReplySize + ReadAheadBytes);
    bool ok = true;
    ok &= bool(connect(reply, &QNetworkReply::downloadProgress, this, &CHTTPImpl::onDownloadProgress));
    ok &= bool(connect(reply, &QNetworkReply::uploadProgress, this, &CHTTPImpl::onUploadProgress));
    ok &= bool(connect(reply, &QNetworkReply::finished, this, &CHTTPImpl::onRequestFinished));
    ok &= bool(connect(reply, &QNetworkReply::errorOccurred, this, &CHTTPImpl::onError));
    ok &= bool(connect(reply, &QNetworkReply::sslErrors, this, &CHTTPImpl::onSSLErrors));
    ok &= bool(connect(reply, &QIODevice::readyRead, this, &CHTTPImpl::onReadyRead));
    // A direct connection, because the reply is gone as soon as the signal returns; m_Reply has to
    // be cleared within it.
    ok &= bool(connect(reply, &QObject::destroyed, this, &CHTTPImpl::onReplyDestroyed, Qt::DirectConnection));
    HTTP_ASSERT(ok, "connectRes");
}

// Ends a request that was not sent. With no reply set, getNetworkError gives NoReplyError and
// getErrorText gives the reason kept here.
void CHTTPImpl::refuse(const QString &reason)
{
    m_Timeout.stop();
    m_Deadline.stop();
    m_RateCheck.stop();
    m_RefusalText = reason;
    ZQ_WARNING << identity() << m_Method << "not sent:" << reason << m_RequestURL;
    // If request 7 is refused and the caller starts request 8 before the event loop runs, the
    // queued call finds 7 unequal to 8 and reports nothing.
    const quint64 serial = m_RequestSerial;
    // Queued, so that requestFinished arrives after the request method has returned, as it does
    // for a request that was sent.
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            // A later request replaced this one.
            if (serial != m_RequestSerial || m_Reported)
                return;
            m_Reported = true;
            HTTP_ASSERT(finishedReceivers() == 1, "finishedReceivers() == 1");
            emit requestFinished(true);
        },
        Qt::QueuedConnection);
}

// An empty result lets the request go out. The scheme is tested first, then the check the caller
// may have installed; without one, any http or https URL passes.
QString CHTTPImpl::refusalOf(const QUrl &url) const
{
    if (!isHttpScheme(url))
        return tr("only http and https are requested, not %1").arg(url.toString(QUrl::RemoveUserInfo));
    return m_UrlCheck ? m_UrlCheck(url) : QString();
}

void CHTTPImpl::releaseReply()
{
    m_Timeout.stop();
    m_Deadline.stop();
    m_RateCheck.stop();
    if (m_Reply) {
        // Disconnected before its deletion, so that a late signal of the old reply cannot end or
        // feed the next request. deleteLater is needed because a requestFinished handler may start
        // a new request while the old reply is still emitting.
        disconnect(m_Reply, nullptr, this, nullptr);
        m_Reply->deleteLater();
    }
    m_Reply = nullptr;
}

void CHTTPImpl::restartTimer()
{
    m_Timeout.stop();
    m_Timeout.start(inactivityTimeout());
}

// Unlike the inactivity timer, neither is restarted by arriving bytes: the deadline runs once from
// the request's creation, and the rate check repeats each window.
void CHTTPImpl::startLimitTimers()
{
    m_Deadline.start(g_DeadlineMSecs.loadRelaxed());
    m_RateCheck.start(g_RateWindowMSecs.loadRelaxed());
}

// Aborts the request for breaking a limit. Qt reports any abort as a cancel, so the text and error
// kept here are what the getters show in its place.
void CHTTPImpl::endByLimit(const QString &text, int networkError)
{
    // The first limit hit is the one reported; a later call cannot replace its text.
    if (m_LimitText.isEmpty()) {
        m_LimitText = text;
        m_LimitError = networkError;
    }
    ZQ_WARNING << identity() << m_Method << text;
    // Aborting finishes the request at once; nothing may follow it here.
    if (m_Reply)
        m_Reply->abort();
}

// Keeps the start of a refused reply for the caller; a size of zero turns this off.
void CHTTPImpl::keepRefusedHead()
{
    if (m_RefusedHeadSize <= 0)
        return;
    if (m_DownloadBuffer == &m_InternalBuffer)
        m_RefusedHead = m_InternalData.left(m_RefusedHeadSize);
    // The bytes still in the reply follow those already drained. For a head of 100 bytes with 60
    // in the buffer, 40 are added; peek leaves them in place for skim().
    if (m_RefusedHead.size() < m_RefusedHeadSize && m_Reply)
        m_RefusedHead += m_Reply->peek(m_RefusedHeadSize - m_RefusedHead.size());
}

// The reply stays in memory: in the reply itself when the request has no
// device, in our buffer for a GET into memory, and always for an error reply.
bool CHTTPImpl::isKeptInMemory(int status) const
{
    // A status of 0, before any is known, counts as an error reply here and so as kept in memory.
    return !m_DownloadBuffer || m_DownloadBuffer == &m_InternalBuffer || status < 200 || status > 299;
}

// Checks the size the kept body would reach; exactly the limit still passes. After false the
// caller must return at once: the reply has been aborted, or its bytes consumed by skim().
bool CHTTPImpl::withinReplySize(qint64 bytes)
{
    if (bytes <= m_MaxReplySize)
        return true;
    // Has to come first: below, the buffer is cleared or the reply aborted, and the head would be
    // lost.
    keepRefusedHead();
    const QString text = tr("reply larger than %1 bytes refused: %2")
                             .arg(m_MaxReplySize)
                             .arg(m_RequestURL.getUrl().toString(QUrl::RemoveUserInfo));
    const int status = getLastStatusCode();
    // Reading on for the tail is done just for a successful reply whose caller asked for a tail;
    // other oversized replies are aborted.
    if (m_RefusedTailSize > 0 && m_Reply && status >= 200 && status <= 299) {
        m_LimitText = text;
        m_LimitError = QNetworkReply::ProtocolFailure;
        ZQ_WARNING << identity() << m_Method << text << "- read on for its last bytes only";
        // What was kept goes: from here on only the tail is.
        m_SkimmedBytes = m_InternalData.size();
        // The tail starts with bytes already drained, because few may follow: if a tail of 100
        // bytes is wanted and 40 more arrive, the other 60 come from here.
        m_RefusedTail = m_InternalData.right(m_RefusedTailSize);
        m_InternalData.clear();
        if (m_DownloadBuffer == &m_InternalBuffer)
            m_InternalBuffer.seek(0);
        m_Skimming = true;
        // Read past as it comes: the network layer need not hold more.
        m_Reply->setReadBufferSize(DrainedReadBufferBytes);
        // Bytes already waiting raise no new readyRead, so they are taken now.
        skim();
        return false;
    }
    endByLimit(text, QNetworkReply::ProtocolFailure);
    return false;
}

// Reads a refused reply to its end and keeps its last m_RefusedTailSize bytes. onRequestFinished
// calls it once more for what is left when the reply ends.
void CHTTPImpl::skim()
{
    while (m_Reply && m_Reply->bytesAvailable() > 0) {
        // Small pieces: the reply's own buffer is what holds the memory.
        const QByteArray bytes = m_Reply->read(qMin<qint64>(m_Reply->bytesAvailable(), ReadAheadBytes));
        m_SkimmedBytes += bytes.size();
        m_RefusedTail += bytes;
        // Drops the oldest bytes: with a tail size of 4, "abcd" followed by "ef" becomes "cdef".
        if (m_RefusedTail.size() > m_RefusedTailSize)
            m_RefusedTail.remove(0, m_RefusedTail.size() - m_RefusedTailSize);
    }
    // Reading on has its own bound, a multiple of the reply limit; drained bytes count towards it.
    if (m_SkimmedBytes > m_MaxReplySize * MaxSkimmedReplyFactor) {
        // Cleared before the abort, so that the finish it causes does not skim again. The tail
        // goes as well, since the end of the reply was not reached.
        m_Skimming = false;
        m_RefusedTail.clear();
        endByLimit(m_LimitText, QNetworkReply::ProtocolFailure);
    }
}

// Request slots ------------------------------------------------------------

#define SEND_OR_REFUSE(call)                                                              \
    do {                                                                                  \
        QNetworkAccessManager *nam = manager();                                           \
        HTTP_ASSERT(nam, "nam");                                                          \
        const QString refusal = refusalOf(request.url());                                 \
        if (!refusal.isEmpty())                                                           \
            refuse(refusal);                                                              \
        else if (nam)                                                                     \
            send(request, nam->call);                                                     \
        else                                                                              \
            refuse(tr("no network access manager"));                                     \
    } while (false)

void CHTTPImpl::head()
{
    // SEND_OR_REFUSE uses the local named request and pastes its argument behind the manager
    // pointer; the call is therefore not evaluated for a refused URL.
    const QNetworkRequest request = createRequest(QStringLiteral("HEAD"));
    SEND_OR_REFUSE(head(request));
}

// Asks for blockSize bytes from seekPos, or for all that follows when blockSize is 0. Position 100
// and block 50 give "bytes=100-149", as the end is inclusive; position 100 and block 0 give
// "bytes=100-"; two zeros send no Range. The device stays the caller's and must be open until the
// request ends; without one the body goes to the internal buffer.
void CHTTPImpl::get(CHTTPImpl::CDownloadRange range, QIODevice *dest)
{
    QNetworkRequest request = createRequest(QStringLiteral("GET"));
    // Tested after createRequest, so that the refusal carries this request's serial and replaces
    // the results of the one before.
    if (dest && !dest->isOpen()) {
        HTTP_ASSERT(false, "!dest || dest->isOpen()");
        refuse(tr("The download device is not open"));
        return;
    }
    if (!dest) {
        m_InternalBuffer.open(QIODevice::ReadWrite);
        dest = &m_InternalBuffer;
    }
    m_DownloadBuffer = dest;
    // Also bounds what is written if the server sends more than the block; 0 means no bound.
    m_RemainingLength = qint64(range.blockSize);
    if (range.blockSize > 0)
        request.setRawHeader("Range", QStringLiteral("bytes=%1-%2")
                                          .arg(range.seekPos)
                                          .arg(range.seekPos + range.blockSize - 1)
                                          .toLatin1());
    else if (range.seekPos > 0)
        request.setRawHeader("Range", QStringLiteral("bytes=%1-").arg(range.seekPos).toLatin1());
    SEND_OR_REFUSE(get(request));
}

void CHTTPImpl::put(const QByteArray &content, bool overwrite)
{
    QNetworkRequest request = createRequest(QStringLiteral("PUT"));
    HTTP_ASSERT(!content.isEmpty(), "!content.isEmpty()");
    request.setRawHeader("Overwrite", flagText(overwrite));
    SEND_OR_REFUSE(put(request, content));
}

// The device is read while the request runs, so it must stay open and alive until requestFinished.
void CHTTPImpl::put(QIODevice *content, bool overwrite)
{
    QNetworkRequest request = createRequest(QStringLiteral("PUT"));
    if (!content || !content->isOpen()) {
        HTTP_ASSERT(content, "content");
        HTTP_ASSERT(!content || content->isOpen(), "content->isOpen()");
        refuse(tr("The upload device is missing or not open"));
        return;
    }
    request.setRawHeader("Overwrite", flagText(overwrite));
    SEND_OR_REFUSE(put(request, content));
}

void CHTTPImpl::post(const QByteArray &content)
{
    QNetworkRequest request = createRequest(QStringLiteral("POST"));
    HTTP_ASSERT(!content.isEmpty(), "!content.isEmpty()");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    SEND_OR_REFUSE(post(request, content));
}

void CHTTPImpl::post(QIODevice *content)
{
    QNetworkRequest request = createRequest(QStringLiteral("POST"));
    if (!content || !content->isOpen()) {
        HTTP_ASSERT(content, "content");
        HTTP_ASSERT(!content || content->isOpen(), "content->isOpen()");
        refuse(tr("The upload device is missing or not open"));
        return;
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    SEND_OR_REFUSE(post(request, content));
}

// The content type of a multipart body names the boundary between its parts, so header and body
// have to come from the same object.
void CHTTPImpl::post(const CMultipartFormData &multipart)
{
    QNetworkRequest request = createRequest(QStringLiteral("POST"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, multipart.contentType());
    SEND_OR_REFUSE(post(request, multipart.data()));
}

void CHTTPImpl::move(const CTransferUrl &url, bool overwrite)
{
    QNetworkRequest request = createRequest(QStringLiteral("MOVE"));
    HTTP_ASSERT(url.getUrl() != m_RequestURL.getUrl(), "url.getUrl() != m_RequestURL.getUrl()");
    // The user info is left out here as well, since this header would carry it in clear text to
    // the server.
    request.setRawHeader("Destination", url.getUrl().adjusted(QUrl::RemoveUserInfo).toEncoded());
    request.setRawHeader("Overwrite", flagText(overwrite));
    SEND_OR_REFUSE(sendCustomRequest(request, "MOVE"));
}

// Depth 0 asks about the resource itself, depth 1 also about its direct members. eDisplayName
// sends the short query, any other value the one that includes size, type and resource kind.
void CHTTPImpl::propfind(CPropfindQuery content, int depth)
{
    QNetworkRequest request = createRequest(QStringLiteral("PROPFIND"));
    HTTP_ASSERT(depth == 0 || depth == 1, "depth == 0 || depth == 1");
    request.setRawHeader("Depth", QByteArray::number(depth));
    // Without it the network layer labels the body as a form, which servers
    // may refuse (415).
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/xml; charset=utf-8"));
    const QByteArray body = content == eDisplayName ? PropfindDisplayName : PropfindAll;
    SEND_OR_REFUSE(sendCustomRequest(request, "PROPFIND", body));
}

void CHTTPImpl::del()
{
    const QNetworkRequest request = createRequest(QStringLiteral("DELETE"));
    SEND_OR_REFUSE(deleteResource(request));
}

void CHTTPImpl::mkcol()
{
    const QNetworkRequest request = createRequest(QStringLiteral("MKCOL"));
    if (!m_RequestURL.getPath().endsWithSlash()) {
        HTTP_ASSERT(false, "m_RequestURL.getPath().endsWithSlash()");
        refuse(tr("A folder is created only at a path that ends with \"/\""));
        return;
    }
    SEND_OR_REFUSE(sendCustomRequest(request, "MKCOL"));
}

void CHTTPImpl::hostServerPost(const QByteArray &content)
{
    QNetworkRequest request = createRequest(QStringLiteral("POST"));
    HTTP_ASSERT(!content.isEmpty(), "!content.isEmpty()");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    // The session for this URL works on the request after the other headers are set and just
    // before it is sent; onRequestFinished passes the reply to the session in the same way.
    CZQ2Session::findSession(m_Sessions, m_RequestURL).process(request);
    SEND_OR_REFUSE(post(request, content));
}

void CHTTPImpl::hostServerGet(CHTTPImpl::CDownloadRange range)
{
    // The range also goes into the URL, so this must come before createRequest, which builds the
    // request from it.
    m_RequestURL.setSeekPos(range.seekPos);
    m_RequestURL.setMaximumLength(range.blockSize);
    QNetworkRequest request = createRequest(QStringLiteral("GET"));
    request.setRawHeader("Seek-Pos", QByteArray::number(range.seekPos));
    request.setRawHeader("Maximum-Length", QByteArray::number(range.blockSize));
    request.setRawHeader("Redirect", "T");
    // No device and no remaining length are set, unlike in get(): the body stays in the reply,
    // under the reply size limit, until getData fetches it.
    SEND_OR_REFUSE(get(request));
}

// The hash is sent as hex when there is one. A position above 0 is sent as a number, so 4096
// becomes "4096", and -1 becomes "EOF"; with 0 no Seek-Pos header is sent.
void CHTTPImpl::hostServerPut(const QByteArray &content, const QByteArray &hash, qint64 specialBlobSeekPos)
{
    QNetworkRequest request = createRequest(QStringLiteral("PUT"));
    if (!hash.isEmpty())
        request.setRawHeader("R4MD5Check", hash.toHex());
    if (specialBlobSeekPos > 0)
        request.setRawHeader("Seek-Pos", QByteArray::number(specialBlobSeekPos));
    else if (specialBlobSeekPos == -1)
        request.setRawHeader("Seek-Pos", "EOF");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    CZQ2Session::findSession(m_Sessions, m_RequestURL).process(request);
    SEND_OR_REFUSE(put(request, content));
}

// Does nothing without a reply, so a refused request still reports its refusal. Otherwise the
// reply finishes at once, and requestFinished may be emitted before this returns.
void CHTTPImpl::abort()
{
    if (!m_Reply)
        return;
    if (m_Reply->isRunning())
        ZQ_LOG << identity() << "aborted";
    m_Reply->abort();
}

// Reply handling -----------------------------------------------------------

void CHTTPImpl::onRequestFinished()
{
    // Both the end and the destruction of a reply lead here; the first one reports and the other
    // is ignored.
    if (m_Reported)
        return;
    // Set before skim(), whose abort could otherwise lead back here and report twice.
    m_Reported = true;
    // The last bytes may still wait in the reply, and they are the very ones the tail is for.
    if (m_Skimming)
        skim();
    if (m_Reply) {
        // The session sees the reply before the receiver does, so a request sent from the handler
        // already builds on its new state.
        CZQ2Session::findSession(m_Sessions, m_RequestURL).process(*m_Reply, m_Method);
        // The reply is disconnected but kept: the getters read status, headers and body from it
        // until the next request.
        disconnect(m_Reply, nullptr, this, nullptr);
    }
    // Stopped before the signal, because its handler may start the next request, and createRequest
    // expects the timer to be inactive.
    m_Timeout.stop();
    m_Deadline.stop();
    m_RateCheck.stop();
    HTTP_ASSERT(finishedReceivers() == 1, "finishedReceivers() == 1");
    const int error = getNetworkError();
    // The argument is true for a failure. UnknownContentError passes as false, so a receiver has
    // to look at the HTTP status too: a 416 cut short in onReadyRead arrives this way. The emit
    // stays last, as the handler may already have begun another request.
    emit requestFinished(error != QNetworkReply::NoError && error != QNetworkReply::UnknownContentError);
}

// Credentials go just to the origin they were bound to, and over plain http only where the user
// has accepted that.
bool CHTTPImpl::mayAnswerAuthentication(QNetworkReply *reply)
{
    const QUrl url = reply->url();
    const QString origin = CServerTrustStore::origin(url);
    if (origin != m_CredentialOrigin) {
        ZQ_WARNING << identity() << "credentials withheld from" << origin << ": they were given for another server";
        return false;
    }
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        && !CServerTrustStore::isPlainHttpAccepted(url)) {
        ZQ_WARNING << identity() << "credentials withheld from" << origin
                   << ": plain http, and the user has not accepted credentials in clear text for it";
        return false;
    }
    return true;
}

void CHTTPImpl::onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    HTTP_ASSERT(authenticator, "authenticator");
    HTTP_ASSERT(reply, "reply");
    // The shared manager announces the challenges to all its requests, including those of other
    // instances; this drops the ones that are not for our reply.
    if (!authenticator || !reply || reply != m_Reply)
        return;
    // Left empty, the authenticator ends the request with the server's refusal.
    if (m_Authenticator.user().isEmpty() && m_Authenticator.password().isEmpty()) {
        ZQ_LOG << identity() << "no credentials supplied";
        return;
    }
    if (!mayAnswerAuthentication(reply))
        return;
    // On the first challenge the two differ, so the credentials are filled in and the result is
    // remembered. If the server turns them down, Qt asks again with the same authenticator; being
    // equal now, it is left unchanged, which ends the request instead of looping.
    if (m_Authenticator.isNull() || m_Authenticator != *authenticator) {
        authenticator->setUser(m_Authenticator.user());
        authenticator->setPassword(m_Authenticator.password());
        m_Authenticator = *authenticator;
    } else {
        ZQ_LOG << identity() << "wrong credentials supplied";
    }
}

void CHTTPImpl::onError(QNetworkReply::NetworkError code)
{
    // Nothing to do yet: finished() follows, and the getters then read the error from the reply.
    Q_UNUSED(code)
}

// Lets the connection go on only when the trust store expects the errors; otherwise Qt fails the
// handshake once this slot returns without ignoring them.
void CHTTPImpl::onSSLErrors(const QList<QSslError> &errors)
{
    HTTP_ASSERT(m_Reply && m_Reply->error() != QNetworkReply::SslHandshakeFailedError,
                "m_Reply && m_Reply->error() != QNetworkReply::SslHandshakeFailedError");
    if (!m_Reply)
        return;
    const QUrl url = m_Reply->url();
    // The configuration may not hold the peer's certificate at this point; the first error that
    // carries one then supplies it.
    QSslCertificate peer = m_Reply->sslConfiguration().peerCertificate();
    for (int i = 0; peer.isNull() && i < errors.size(); ++i)
        peer = errors.at(i).certificate();
    const QList<QSslError> expected = CServerTrustStore::expectedErrors(url.host(), quint16(url.port(443)), peer, errors);
    // All errors must be expected: with two expected out of three, none is ignored.
    if (!expected.isEmpty() && expected.size() == errors.size()) {
        m_Reply->ignoreSslErrors(expected);
        return;
    }
    // Kept for the caller: getErrorText appends these texts to Qt's own message.
    m_SslErrorTexts.clear();
    m_RefusedCertificate = peer;
    for (const QSslError &error : errors)
        m_SslErrorTexts.append(error.errorString());
    ZQ_WARNING << identity() << "certificate of" << CServerTrustStore::origin(url) << "refused:" << m_SslErrorTexts.join(QStringLiteral("; "));
}

void CHTTPImpl::onTimeout()
{
    // Set before the abort, which finishes the request at once: getNetworkError needs the flag to
    // report a timeout instead of a cancel.
    m_TimedOut = true;
    if (m_Reply)
        m_Reply->abort();
}

void CHTTPImpl::onDeadline()
{
    endByLimit(tr("request not finished within its deadline of %1 s: %2")
                   .arg(m_Deadline.interval() / 1000.0)
                   .arg(m_RequestURL.getUrl().toString(QUrl::RemoveUserInfo)),
               QNetworkReply::TimeoutError);
}

// Once the body has started, each full window must bring the minimum rate.
void CHTTPImpl::onRateCheck()
{
    const qint64 window = m_RateCheck.interval();
    // For example, a minimum of 1000 bytes/s over a window of 30000 ms asks for 30000 bytes.
    const qint64 minimum = qint64(MinimumBytesPerSec) * window / 1000;
    if (m_RateArmed && m_BodyBytes - m_RateBaseline < minimum) {
        endByLimit(tr("reply slower than %1 bytes/s over %2 s refused: %3")
                       .arg(MinimumBytesPerSec)
                       .arg(window / 1000.0)
                       .arg(m_RequestURL.getUrl().toString(QUrl::RemoveUserInfo)),
                   QNetworkReply::TimeoutError);
        // The abort may already have led to a new request, whose fresh counters must not be
        // overwritten below.
        return;
    }
    // Arms the check at the end of the window in which the body began, so that this partial window
    // is not judged. With 0 bytes at the first tick and 500 at the second, the third is the first
    // to compare, against a baseline of 500.
    m_RateArmed = m_BodyBytes > 0;
    m_RateBaseline = m_BodyBytes;
}

void CHTTPImpl::onDownloadProgress(qint64 bytes, qint64 total)
{
    restartTimer();
    m_BodyBytes = qMax(m_BodyBytes, bytes);
    // Qt gives a total of -1 when it is unknown; the size from the headers takes its place, or 0
    // when they state none.
    emit downloadProgress(bytes, total < 0 ? getRemoteSize() : total);
}

void CHTTPImpl::onUploadProgress(qint64 bytes, qint64 total)
{
    restartTimer();
    extendDeadlineForUpload(total);
    emit uploadProgress(bytes, total);
}

// A request body adds one second per UploadAllowanceBytesPerSec to the
// deadline, once, so that a large upload over a slow link can finish; a body
// that stops moving still ends at the inactivity limit.
void CHTTPImpl::extendDeadlineForUpload(qint64 total)
{
    // Progress is signalled many times, so the flag keeps the allowance from being added again. An
    // unknown or zero total does not use it up.
    if (m_UploadAllowanceGiven || total <= 0 || !m_Deadline.isActive())
        return;
    m_UploadAllowanceGiven = true;
    // Whole seconds, rounded down: at an allowance of 1000 bytes/s, a body of 2500 bytes adds 2000
    // ms, and one of 900 adds nothing.
    const qint64 extra = total / UploadAllowanceBytesPerSec * 1000;
    // Added to the time left, not to the full deadline, so time already spent stays spent. The cap
    // is there because the timer takes an int.
    const qint64 msecs = qMin<qint64>(qint64(m_Deadline.remainingTime()) + extra, std::numeric_limits<int>::max());
    m_Deadline.start(int(msecs));
}

void CHTTPImpl::onReadyRead()
{
    HTTP_ASSERT(m_Reply, "m_Reply");
    if (!m_Reply)
        return;
    // Arriving bytes are activity, also where the progress signal is
    // thinned out by the network layer.
    restartTimer();
    if (m_Skimming) {
        skim();
        return;
    }
    const int status = getLastStatusCode();
    // The size is checked before the bytes are copied, so an oversized body is refused first. Once
    // the requested block is complete, later bytes are not kept and need no check.
    if (isKeptInMemory(status) && !m_CutOff) {
        qint64 incoming = m_Reply->bytesAvailable();
        // Bytes beyond the block will be cut away and do not count: with 50 bytes to go and 80
        // waiting, 50 are checked.
        if (m_DownloadBuffer && status >= 200 && status <= 299 && m_RemainingLength > 0)
            incoming = qMin(incoming, m_RemainingLength);
        if (!withinReplySize(m_InternalData.size() + incoming))
            return;
    }
    // Without a device the body stays in the reply, where getData picks it up.
    if (!m_DownloadBuffer)
        return;
    if (!m_DownloadBuffer->isOpen()) {
        HTTP_ASSERT(false, "m_DownloadBuffer->isOpen()");
        return;
    }
    // The body of an error reply is not written, so an error page cannot end up in the caller's
    // file. It stays in the reply, and the read buffer grows to hold it: with the small one of a
    // drained reply, Qt would stop reading once it is full.
    if (status < 200 || status > 299) {
        if (m_Reply->readBufferSize() < m_MaxReplySize + ReadAheadBytes)
            m_Reply->setReadBufferSize(m_MaxReplySize + ReadAheadBytes);
        if (m_DownloadBuffer != &m_InternalBuffer) {
            ZQ_WARNING << identity() << "won't write anything into external buffer" << status;
            if (status == 416) {
                m_RangeRefused = true;
                m_Reply->abort();
            }
        }
        return;
    }
    // The block was complete before these bytes came. Ending here still counts as success, because
    // getNetworkError maps the cancel to NoError when m_CutOff is set.
    if (m_CutOff) {
        m_Reply->abort();
        return;
    }
    reserveInternalBuffer();
    QByteArray bytes = m_Reply->readAll();
    bool cut = false;
    // With 50 bytes to go, 80 arriving are cut to 50 and the reply is aborted after the write;
    // exactly 50 set m_CutOff alone, and the reply may end by itself.
    if (m_RemainingLength != 0 && bytes.size() >= m_RemainingLength) {
        if (bytes.size() > m_RemainingLength) {
            ZQ_LOG << identity() << "more data" << bytes.size() << ", than expected" << m_RemainingLength;
            bytes.truncate(int(m_RemainingLength));
            cut = true;
        }
        // Whatever arrives after the block is not written.
        m_CutOff = true;
        // Zero also stands for "no bound", so it is m_CutOff that tells a finished block from an
        // unlimited download.
        m_RemainingLength = 0;
    } else if (m_RemainingLength != 0) {
        m_RemainingLength -= bytes.size();
    }
    const qint64 written = m_DownloadBuffer->write(bytes);
    // Covers a short write as well as the -1 of a failed one; the latter is kept out of
    // m_BytesWritten below.
    if (written < bytes.size()) {
        ZQ_CRITICAL << identity() << "error writing to device" << bytes.size();
        m_WriteFailed = true;
    }
    if (written > 0)
        m_BytesWritten += written;
    // Aborting finishes the request at once; nothing may follow it here.
    if (cut || m_WriteFailed)
        m_Reply->abort();
}

// A body read into memory gets its room once, as large as the block asked
// for or the length the reply states, never beyond the reply limit: growing
// it step by step would copy it over and over.
void CHTTPImpl::reserveInternalBuffer()
{
    // Capacity means the room was reserved or the array has already grown, so this acts on the
    // first piece of the body alone.
    if (m_DownloadBuffer != &m_InternalBuffer || m_InternalData.capacity() > 0)
        return;
    qint64 expected = m_RemainingLength;
    if (expected <= 0) {
        bool known = false;
        expected = m_Reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known)
            return;
    }
    // The smaller of the two, so that a huge length stated by the server cannot reserve more than
    // the reply limit.
    if (expected > 0)
        m_InternalData.reserve(int(qMin(expected, m_MaxReplySize)));
}

// Reached only when the reply is deleted in mid-request, because releaseReply and
// onRequestFinished disconnect it beforehand.
void CHTTPImpl::onReplyDestroyed()
{
    ZQ_WARNING << identity() << "deleting active request";
    // Cleared first, as the object is already being destroyed; the request then ends with
    // NoReplyError.
    m_Reply = nullptr;
    onRequestFinished();
}

// Results -------------------------------------------------------------------

int CHTTPImpl::getNetworkError() const
{
    if (!m_Reply)
        return NoReplyError;
    const int error = m_Reply->error();
    // Read to its end only for its tail, the reply stays refused.
    if (m_Skimming && error == QNetworkReply::NoError)
        return m_LimitError;
    // An abort of our own shows up as a cancel, and the flags say why it was made. Their order
    // matters: a limit comes first, then the timeout, then the completed block, which is a
    // success. A failed write stays a cancel, and so does the caller's own abort.
    if (error == QNetworkReply::OperationCanceledError && !m_WriteFailed) {
        if (!m_LimitText.isEmpty())
            return m_LimitError;
        if (m_TimedOut)
            return QNetworkReply::TimeoutError;
        if (m_CutOff)
            return QNetworkReply::NoError;
        // Our own abort of a 416 is no cancel: the reply ends as Qt ends any
        // 4xx it has no error of its own for.
        if (m_RangeRefused)
            return QNetworkReply::UnknownContentError;
    }
    return error;
}

int CHTTPImpl::getLastStatusCode() const
{
    // Gives 0 without a reply, and also while no status line has arrived.
    return m_Reply ? m_Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QString CHTTPImpl::getErrorText() const
{
    // The cases follow those of getNetworkError and have to stay in step with them, or code and
    // text would describe different outcomes. An empty text stands for the success of a completed
    // block.
    if (!m_Reply)
        return m_RefusalText.isEmpty() ? tr("Unknown Network Error") : m_RefusalText;
    if (m_WriteFailed)
        return tr("Error writing to device");
    if (m_Skimming && m_Reply->error() == QNetworkReply::NoError)
        return m_LimitText;
    if (m_Reply->error() == QNetworkReply::OperationCanceledError) {
        if (!m_LimitText.isEmpty())
            return m_LimitText;
        if (m_TimedOut)
            return tr("Timeout");
        if (m_CutOff)
            return QString();
        if (m_RangeRefused)
            return tr("Requested range not satisfiable");
    }
    QString text = m_Reply->errorString();
    if (!m_SslErrorTexts.isEmpty())
        text += QStringLiteral(": ") + m_SslErrorTexts.join(QStringLiteral("; "));
    return text;
}

CHTTPImpl::CStatus CHTTPImpl::getStatus() const
{
    CStatus status;
    status.networkError = getNetworkError();
    status.httpStatus = getLastStatusCode();
    status.method = m_Method;
    status.errorText = getErrorText();
    return status;
}

QByteArray CHTTPImpl::getData()
{
    if (m_DownloadBuffer == &m_InternalBuffer)
        return m_InternalData;
    // Rewinds the caller's device and reads all of it, including anything it held before this
    // request. A device that is closed or cannot seek gives an empty result.
    if (m_DownloadBuffer) {
        if (!m_DownloadBuffer->isOpen() || !m_DownloadBuffer->seek(0))
            return QByteArray();
        return m_DownloadBuffer->readAll();
    }
    if (!m_Reply)
        return QByteArray();
    // A reply can be read just once, so its bytes move to the internal buffer, and a second call
    // returns them again from there.
    const QByteArray bytes = m_Reply->readAll();
    m_InternalBuffer.close();
    m_InternalData = bytes;
    m_InternalBuffer.open(QIODevice::ReadWrite);
    m_DownloadBuffer = &m_InternalBuffer;
    return m_InternalData;
}

QString CHTTPImpl::getRawHeader(const QByteArray &name) const
{
    return m_Reply ? QString::fromUtf8(m_Reply->rawHeader(name)) : QString();
}

QVariant CHTTPImpl::getContentTypeHeader() const
{
    return m_Reply ? m_Reply->header(QNetworkRequest::ContentTypeHeader) : QVariant();
}

// The target may be a relative URL, to be resolved against the request's.
QVariant CHTTPImpl::getRedirectTarget() const
{
    return m_Reply ? m_Reply->attribute(QNetworkRequest::RedirectionTargetAttribute) : QVariant();
}

// The size of the whole resource, not of the part received. ok tells a true size of 0 from an
// unknown one, which also returns 0.
qint64 CHTTPImpl::getRemoteSize(bool *ok) const
{
    QByteArray text;
    if (m_Reply) {
        const QByteArray range = m_Reply->rawHeader("Content-Range");
        // Takes what follows the slash: "bytes 100-149/5000" gives 5000. A total of "*" is no
        // number, so the size is then unknown.
        if (!range.isEmpty())
            text = range.mid(range.indexOf('/') + 1);
        if (text.isEmpty())
            text = m_Reply->rawHeader("R4Length");
        // A part's length is no resource's.
        if (text.isEmpty() && getLastStatusCode() != 206)
            text = m_Reply->rawHeader("Content-Length");
    }
    bool good = false;
    const qint64 size = text.isEmpty() ? 0 : text.trimmed().toLongLong(&good);
    if (ok)
        *ok = good;
    return good ? size : 0;
}

// Asks about the session of the current URL, so the answer may change with setRequestUrl.
bool CHTTPImpl::hasValidSession() const
{
    return CZQ2Session::lookupSession(m_Sessions, m_RequestURL).isFresh();
}
