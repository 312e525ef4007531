/*
 * Turns the asynchronous transfer of CHttpProtocol into a call that waits for its result. download
 * starts the protocol and enters the event loop; the two slots record the outcome in m_Finished
 * and m_ExitCode and leave the loop. The reply is read only after a success code.
 */
#include "RegServerCom/CHttpRequest.h"

#include "transfer/CHttpProtocol.h"
#include "threading/logging/CLogStream.h"

namespace {

constexpr int SuccessExitCode = 42;
constexpr int RequestFailureExitCode = 43;

} // namespace

CHttpRequest::CHttpRequest(qint64 maxSize)
    : m_Protocol(new CHttpProtocol)
    , m_MaxSize(maxSize)
{
    if (!connect(m_Protocol, &CHttpProtocol::requestFinished, this, &CHttpRequest::onRequestFinished))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
    if (!connect(m_Protocol, &CHttpProtocol::downloadProgress, this, &CHttpRequest::onDownloadProgress))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

CHttpRequest::~CHttpRequest()
{
    delete m_Protocol;
}

bool CHttpRequest::download(const CTransferUrl &url, QByteArray &data)
{
    if (!url.isValid()) {
        ZQ_WARNING << "CHttpRequest::download" << "URL is not valid";
        return false;
    }
    // Reset before the start, since a slot may run inside m_Protocol->download. QEventLoop ignores
    // an exit made before exec, so m_Finished is what keeps such a request from entering the loop.
    m_Finished = false;
    m_ExitCode = RequestFailureExitCode;
    m_Protocol->download(url);
    // A protocol that refused to start, or finished at once, sends nothing
    // more to wait for.
    if (!m_Finished && m_Protocol->isRunning())
        m_ExitCode = m_Loop.exec();
    if (m_ExitCode != SuccessExitCode)
        return false;
    QByteArray reply = m_Protocol->getReplyData();
    // Checked on the whole reply too, as a success can arrive without a progress signal that went
    // over the limit.
    if (reply.size() > m_MaxSize) {
        ZQ_WARNING << "CHttpRequest::download" << "reply of" << reply.size() << "bytes refused, more than" << m_MaxSize;
        return false;
    }
    data = reply;
    return true;
}

void CHttpRequest::setUrlCheck(CHTTPImpl::UrlCheck check)
{
    m_Protocol->setUrlCheck(std::move(check));
}

void CHttpRequest::onRequestFinished(bool error)
{
    m_Finished = true;
    m_ExitCode = error ? RequestFailureExitCode : SuccessExitCode;
    m_Loop.exit(m_ExitCode);
}

void CHttpRequest::onDownloadProgress(qint64 bytes, qint64 total)
{
    // With a limit of 1000, 200 bytes of an announced 5000 already end the wait; a negative total
    // passes.
    if (bytes <= m_MaxSize && total <= m_MaxSize)
        return;
    // Whatever the protocol does next, its reply is no longer read.
    ZQ_WARNING << "CHttpRequest::download" << "reply larger than" << m_MaxSize << "bytes";
    m_Finished = true;
    m_ExitCode = RequestFailureExitCode;
    m_Loop.exit(RequestFailureExitCode);
}
