#include "transfer/CProtocolTransferStep.h"

#include "threading/logging/CLogStream.h"
#include "transfer/CHTTPImpl.h"

#include <QFileDevice>
#include <QIODevice>

namespace {

QString withoutCredentials(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

bool isHttpScheme(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Verbs that change or list the server's content; their redirects stay on
// the origin the request was meant for.
bool mayLeaveOrigin(const QString &method)
{
    return method == QLatin1String("GET") || method == QLatin1String("HEAD");
}

// The target keeps the kind of server of the URL it came from: a redirect
// of a host-server or WebDAV request stays one, over the target's transport.
CTransferUrl withTypeOf(const CTransferUrl &current, QUrl target)
{
    const bool secure = target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool plain = target.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    if ((secure || plain) && current.getType() != CTransferUrl::eZQ1 && current.getType() != CTransferUrl::eInvalid) {
        QString logical = current.getLogicalScheme().toLower();
        if (logical.endsWith(QLatin1Char('s')))
            logical.chop(1);
        if (secure)
            logical += QLatin1Char('s');
        target.setScheme(logical);
    }
    return CTransferUrl(target);
}

} // namespace

CProtocolTransferStep::CProtocolTransferStep(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data,
                                             int pathKey, QState *parent)
    : CNetworkRequestStep(std::move(http), parent)
    , m_OperationData(data)
    , m_PathKey(pathKey)
{
}

void CProtocolTransferStep::onEntry(QEvent *event)
{
    CNetworkRequestStep::onEntry(event);
    request();
}

CTransferUrl CProtocolTransferStep::getRequestUrl() const
{
    CTransferUrl url = m_OperationData->m_Url;
    url.setPath(m_OperationData->m_Paths.value(m_PathKey));
    return url;
}

void CProtocolTransferStep::request()
{
    if (!setUrlToRedirectTarget())
        m_Http->setRequestUrl(getRequestUrl());
    start();
}

void CProtocolTransferStep::onNetworkRequestFinished(bool error)
{
    m_OperationData->m_Results.append(ATransfer(ATransfer::eNoJob, m_Http->getStatus()));
    CNetworkRequestStep::onNetworkRequestFinished(error);
}

void CProtocolTransferStep::handleFinished(bool error)
{
    const int status = m_Http->getLastStatusCode();
    if (!error && status >= 200 && status <= 299)
        emitSucceeded();
    else if ((status >= 400 && status <= 499) || m_Http->getNetworkError() == QNetworkReply::TimeoutError)
        retryOrFatal(&CProtocolTransferStep::error);
    else
        retryOrFatal(&CProtocolTransferStep::fatal);
}

void CProtocolTransferStep::retry(bool error)
{
    --m_RetryCount;
    if (m_RetryCount > 0 && !error) {
        m_OperationData->m_Range = CHTTPImpl::CDownloadRange();
        if (setUrlToRedirectTarget()) {
            start();
            return;
        }
    }
    retryOrFatal(&CProtocolTransferStep::fatal);
}

void CProtocolTransferStep::refuseRedirect(const QUrl &target, const QString &reason)
{
    const QString text = tr("redirect to %1 refused: %2").arg(withoutCredentials(target), reason);
    ZQ_WARNING << text;
    if (m_OperationData->m_Results.isEmpty())
        return;
    ATransfer &last = m_OperationData->m_Results.last();
    last.setHttpStatus(QNetworkReply::ProtocolUnknownError, last.getHttpStatusCode(), last.getHttpStatus().method,
                       text);
}

// Credentials stay with the server they were given for: a target on another
// scheme, host or port is asked without them (the request layer answers no
// authentication for another origin), and a step down from https to http is
// refused. Only http and https are followed, and only a GET may leave its
// origin.
bool CProtocolTransferStep::setUrlToRedirectTarget()
{
    const QVariant attribute = m_Http->getRedirectTarget();
    if (!attribute.isValid() || attribute.userType() != QMetaType::QUrl)
        return false;
    QUrl target = attribute.toUrl();
    if (!target.isValid()) {
        ZQ_WARNING << "invalid redirect url" << withoutCredentials(target);
        return false;
    }
    const QUrl current = m_Http->getRequestUrl().getUrl();
    if (target.isRelative())
        target = current.resolved(target);
    if (!isHttpScheme(target)) {
        refuseRedirect(target, tr("only http and https are followed"));
        return false;
    }
    if (!mayLeaveOrigin(m_Http->getStatus().method) && !sameOrigin(current, target)) {
        refuseRedirect(target, tr("%1 is redirected only within its server").arg(m_Http->getStatus().method));
        return false;
    }
    const CTransferPath currentPath(current.path());
    const CTransferPath targetPath(target.path());
    if (currentPath.segmentCount() != targetPath.segmentCount() && currentPath.segmentCount() != 0
        && targetPath.segmentCount() != 0 && currentPath.last() != targetPath.last()) {
        ZQ_WARNING << "invalid incompatible url" << withoutCredentials(target);
        return false;
    }
    if (current.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && target.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        ZQ_WARNING << "redirect from https to http refused" << withoutCredentials(target);
        return false;
    }
    if (!sameOrigin(current, target))
        target.setUserInfo(QString());
    m_Http->setRequestUrl(withTypeOf(m_Http->getRequestUrl(), target));
    ZQ_TRACE << "redirected to" << withoutCredentials(target);
    return true;
}

CProtocolTransferStep::BlobResult CProtocolTransferStep::processGetBlobResult(bool error, qint64 requestedLength)
{
    const int status = m_Http->getLastStatusCode();
    const bool timedOut = m_Http->getNetworkError() == QNetworkReply::TimeoutError;
    const qint64 deviceSize = m_OperationData->m_Device ? m_OperationData->m_Device->size() : 0;
    const QString url = withoutCredentials(m_Http->getRequestUrl().getUrl());
    CHTTPImpl::CDownloadRange &range = m_OperationData->m_Range;
    const qint64 length = requestedLength < 0 ? qint64(range.blockSize) : requestedLength;
    bool sizeKnown = false;
    const qint64 remoteSize = m_Http->getRemoteSize(&sizeKnown);

    if (status >= 200 && status <= 299 && (!error || timedOut)) {
        if (sizeKnown && !agreesWithFirstTotal(status, remoteSize))
            return eBlobUnhandled;
        if (sizeKnown) {
            if (deviceSize == remoteSize)
                return eBlobComplete;
            if (deviceSize < remoteSize)
                return eBlobContinue;
            ZQ_WARNING << url << "more than expected" << deviceSize - remoteSize;
            return eBlobFailed;
        }
        if (timedOut) {
            ZQ_WARNING << url << "timeout" << range.seekPos << deviceSize;
            return eBlobContinue;
        }
        if (isPartWithoutTotal())
            return eBlobContinue;
        if (length == 0)
            return eBlobComplete;
        const qint64 written = m_Http->getBytesWritten();
        if (written < length)
            return eBlobComplete; // the resource ended inside the block
        if (written == length)
            return eBlobContinue;
        ZQ_WARNING << url << "more than expected" << written - length;
        return eBlobFailed;
    }
    if (status == 416) {
        // A download resumed after its last byte had arrived (the process
        // ended before it could record the end) asks for the range right
        // past the end: the device already holds the whole resource, whose
        // size the reply's "Content-Range: bytes */<size>" states.
        const bool rangeStatesSize = !m_Http->getRawHeader("Content-Range").isEmpty();
        if (sizeKnown && rangeStatesSize && deviceSize > 0 && deviceSize == remoteSize)
            return eBlobComplete;
        if (!sizeKnown && range.blockSize > 0) {
            range.blockSize /= 2;
            return eBlobContinue;
        }
        ZQ_WARNING << url << "requested range not satisfiable";
        return eBlobFailed;
    }
    if (status >= 400 && status <= 499) {
        ZQ_WARNING << url << m_Http->getStatus() << "downloaded" << deviceSize << "of" << remoteSize;
        return eBlobFailed;
    }
    return eBlobUnhandled;
}

// A 206 is a part: without a stated total it never shows where the blob
// ends, however few bytes it brought. The download asks on from the next
// byte (within its bounds); one that brings nothing counts as an empty round.
bool CProtocolTransferStep::isPartWithoutTotal() const
{
    bool sizeKnown = false;
    m_Http->getRemoteSize(&sizeKnown);
    return m_Http->getLastStatusCode() == 206 && !sizeKnown;
}

// Only the size a 206 states in its Content-Range, or a 200's length, is
// the blob's: an error reply's length says nothing about it.
bool CProtocolTransferStep::agreesWithFirstTotal(int status, qint64 total) const
{
    const bool statesTotal = status == 200 || (status == 206 && !m_Http->getRawHeader("Content-Range").isEmpty());
    if (!statesTotal)
        return true;
    qint64 &first = m_OperationData->m_BlobTotal;
    if (first < 0) {
        first = total;
        return true;
    }
    if (first == total)
        return true;
    ZQ_WARNING << withoutCredentials(m_Http->getRequestUrl().getUrl()) << "the server states another size for the blob:"
               << total << "after" << first;
    return false;
}

CProtocolTransferStep::BlobResult CProtocolTransferStep::countRound(BlobResult result, qint64 roundBytes)
{
    const int status = m_Http->getLastStatusCode();
    if (result != eBlobContinue || status < 200 || status > 299 || roundBytes > 0) {
        m_EmptyRounds = 0;
        return result;
    }
    if (++m_EmptyRounds < MaxEmptyRounds)
        return result;
    ZQ_WARNING << withoutCredentials(m_Http->getRequestUrl().getUrl()) << "promised more data" << m_EmptyRounds
               << "times in a row and sent none";
    m_EmptyRounds = 0;
    return eBlobUnhandled;
}

bool truncateDevice(QIODevice *dev)
{
    ZQ_ASSERT(dev);
    if (!dev)
        return false;
    dev->close();
    bool opened = dev->open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Some files reopen without truncating (a temporary file keeps its
    // content): cut them explicitly.
    if (auto *file = qobject_cast<QFileDevice *>(dev); opened && file && file->size() != 0)
        opened = file->resize(0);
    if (!opened)
        ZQ_WARNING << "failed to truncate" << dev->errorString();
    return opened;
}

void CProtocolTransferStep::emitSucceeded()
{
    emit succeeded();
}

void CProtocolTransferStep::retryOrFatal(void (CProtocolTransferStep::*signal)())
{
    const int budget = m_RetryCount--;
    if (budget <= 0)
        emit fatal();
    else
        emit(this->*signal)();
}
