#include "transfer/CHttpProtocol.h"

#include "threading/logging/CLogStream.h"
#include "transfer/CProtocolTransferStage.h"
#include "transfer/CProtocolTransferStep.h"

CHttpProtocol::CHttpProtocol()
    : m_Http(std::make_shared<CHTTPImpl>())
    , m_OperationData(std::make_unique<OperationData>())
{
    bool ok = connect(m_Http.get(), &CHTTPImpl::uploadProgress, this, &CHttpProtocol::onUploadProgress);
    ok = ok && connect(m_Http.get(), &CHTTPImpl::downloadProgress, this, &CHttpProtocol::onDownloadProgress);
    ZQ_ASSERT(ok);
    m_SuccessState = new QFinalState(&m_StateMachine);
    m_FailureState = new QFinalState(&m_StateMachine);
    // Queued: the machine has stopped when the caller hears of the end, so
    // it may start the next operation at once.
    ok = connect(m_SuccessState, &QState::entered, this, &CHttpProtocol::success, Qt::QueuedConnection);
    ok = ok && connect(m_FailureState, &QState::entered, this, &CHttpProtocol::fail, Qt::QueuedConnection);
    ZQ_ASSERT(ok);
}

CHttpProtocol::~CHttpProtocol()
{
    if (m_Running) {
        ZQ_CRITICAL << m_Http->getRequestUrl().getHost() << "killing current network request to"
                    << m_OperationData->m_Url.getUrl().toString(QUrl::RemoveUserInfo);
        m_Http->abort();
    }
    m_StateMachine.stop();
}

QList<ATransfer> CHttpProtocol::getResults(ATransfer::Job job) const
{
    QList<ATransfer> results = m_OperationData->m_Results;
    for (ATransfer &result : results)
        result.setJob(job);
    return results;
}

void CHttpProtocol::resetOperationData(QIODevice *device, const CTransferUrl &url)
{
    *m_OperationData = OperationData();
    m_OperationData->m_Url = url;
    m_OperationData->m_Device = device;
}

bool CHttpProtocol::startOperation(QIODevice *device, const CTransferUrl &url, const CTransferPath &path0,
                                   const CTransferPath &path1, int initialState)
{
    ZQ_ASSERT(!device || device->isOpen());
    // The machine runs only once the event loop has started it: m_Running
    // covers the time between.
    if (m_StateMachine.isRunning() || m_Running) {
        zqPrintAssert("!m_StateMachine.isRunning()", __FILE__, __LINE__);
        return false;
    }
    QAbstractState *initialStep = m_InitialStates.value(initialState);
    if (!initialStep) {
        ZQ_ASSERT(initialStep);
        return false;
    }
    resetOperationData(device, url);
    m_OperationData->m_Paths[0] = path0;
    if (!path1.toString().isEmpty())
        m_OperationData->m_Paths[1] = path1;
    m_Http->setRequestUrl(url);
    m_Http->setCredentials(url.getUserName(), url.getPassword());
    for (CProtocolTransferStep *step : m_StateMachine.findChildren<CProtocolTransferStep *>())
        step->resetRetryCount();
    for (CProtocolTransferStage *stage : m_StateMachine.findChildren<CProtocolTransferStage *>())
        stage->resetRetryCounts();
    m_StateMachine.setInitialState(initialStep);
    m_StateMachine.start();
    m_Running = true;
    return true;
}

void CHttpProtocol::finish(bool error)
{
    ZQ_ASSERT(!m_StateMachine.isRunning());
    ZQ_ASSERT(m_Running);
    m_Running = false;
    emit requestFinished(error);
}

void CHttpProtocol::success()
{
    finish(false);
}

void CHttpProtocol::fail()
{
    finish(true);
}

void CHttpProtocol::onDownloadProgress(qint64 bytes, qint64 total)
{
    bool known = false;
    const qint64 remote = m_Http->getRemoteSize(&known);
    emit downloadProgress(m_OperationData->m_ProgressOffset + bytes, known ? remote : total);
}

void CHttpProtocol::onUploadProgress(qint64 bytes, qint64 total)
{
    emit uploadProgress(m_OperationData->m_ProgressOffset + bytes, m_OperationData->m_UploadTotalOffset + total);
}
