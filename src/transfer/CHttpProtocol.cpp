/*
 * Wires the request steps into one state machine and runs one operation at a time on a shared
 * request object. A public call goes through startOperation, which resets the shared operation
 * data, selects the registered step and starts the machine; the caller then adds its payload
 * before the event loop sends the first request. The steps' signals lead back to the step or to a
 * final state, and from there through a queued slot to finish and requestFinished.
 */
#include "transfer/CHttpProtocol.h"

#include "threading/logging/CLogStream.h"
#include "transfer/CHttpGet.h"
#include "transfer/CHttpGetBlob.h"
#include "transfer/CHttpPost.h"
#include "transfer/CHttpPostMultipart.h"
#include "transfer/CProtocolTransferStage.h"
#include "transfer/CProtocolTransferStep.h"

CHttpProtocol::CHttpProtocol()
    : m_Http(std::make_shared<CHTTPImpl>())
    , m_OperationData(std::make_unique<OperationData>())
{
    bool ok = connect(m_Http.get(), &CHTTPImpl::uploadProgress, this, &CHttpProtocol::onUploadProgress);
    ok = ok && connect(m_Http.get(), &CHTTPImpl::downloadProgress, this, &CHttpProtocol::onDownloadProgress);
    ZQ_ASSERT(ok);
    // Entering a top-level final state ends the machine's run, so no step has to stop it.
    m_SuccessState = new QFinalState(&m_StateMachine);
    m_FailureState = new QFinalState(&m_StateMachine);
    // Queued: the machine has stopped when the caller hears of the end, so
    // it may start the next operation at once.
    ok = connect(m_SuccessState, &QState::entered, this, &CHttpProtocol::success, Qt::QueuedConnection);
    ok = ok && connect(m_FailureState, &QState::entered, this, &CHttpProtocol::fail, Qt::QueuedConnection);
    ZQ_ASSERT(ok);
    registerBaseOperations();
}

void CHttpProtocol::registerBaseOperations()
{
    OperationData *data = m_OperationData.get();
    // Success and fatal end every base operation the same way; what error does is wired per step
    // below.
    auto addStep = [this](CProtocolTransferStep *step, int operation) {
        step->addTransition(step, &CProtocolTransferStep::succeeded, m_SuccessState);
        step->addTransition(step, &CProtocolTransferStep::fatal, m_FailureState);
        registerOperation(operation, step);
    };
    auto *get = new CHttpGet(m_Http, data, &m_StateMachine);
    // A transition from a step to itself leaves and re-enters the state, so an error runs the GET
    // again until the step reports succeeded or fatal.
    get->addTransition(get, &CProtocolTransferStep::error, get);
    addStep(get, eGetOperation);

    auto *blob = new CHttpGetBlob(m_Http, data, &m_StateMachine);
    // The cast picks the signal without parameters, because the class also brings the base's retry
    // into scope under the same name.
    blob->addTransition(blob, static_cast<void (CHttpGetBlob::*)()>(&CHttpGetBlob::retry), blob);
    // Unlike the other three steps, an error ends this operation; only retry() enters the step
    // again.
    blob->addTransition(blob, &CProtocolTransferStep::error, m_FailureState);
    addStep(blob, eGetBlobOperation);

    auto *multipart = new CHttpPostMultipart(m_Http, data, &m_StateMachine);
    multipart->addTransition(multipart, &CProtocolTransferStep::error, multipart);
    addStep(multipart, ePostMultipartOperation);

    auto *post = new CHttpPost(m_Http, data, &m_StateMachine);
    post->addTransition(post, &CProtocolTransferStep::error, post);
    addStep(post, ePostOperation);
}

void CHttpProtocol::download(const CTransferUrl &src, CHTTPImpl::CDownloadRange range)
{
    ZQ_ASSERT(!src.getPath().endsWithSlash());
    const bool ok = startOperation(nullptr, src, src.getPath(), CTransferPath(), eGetOperation);
    ZQ_ASSERT(ok);
    // A refused start leaves the running operation's data alone.
    if (ok)
        m_OperationData->m_Range = range;
}

void CHttpProtocol::download(const CTransferUrl &src, QIODevice *dest)
{
    ZQ_ASSERT(!src.getPath().endsWithSlash());
    if (!dest) {
        ZQ_CRITICAL << "dest must be nonzero";
        // Emitted before download returns, while the end of a started operation is reported from
        // the event loop.
        emit requestFinished(true);
        ZQ_ASSERT(dest);
        return;
    }
    const bool ok = startOperation(dest, src, src.getPath(), CTransferPath(), eGetBlobOperation);
    ZQ_ASSERT(ok);
}

void CHttpProtocol::uploadSupportForm(const CMultipartFormData &data, const CTransferUrl &dest)
{
    const bool ok = startOperation(nullptr, dest, dest.getPath(), CTransferPath(), ePostMultipartOperation);
    ZQ_ASSERT(ok);
    // A refused start leaves the running operation's data alone.
    if (ok)
        m_OperationData->m_Multipart = data;
}

void CHttpProtocol::post(const QByteArray &data, const CTransferUrl &dest)
{
    const bool ok = startOperation(nullptr, dest, dest.getPath(), CTransferPath(), ePostOperation);
    ZQ_ASSERT(ok);
    // A refused start leaves the running operation's data alone.
    if (ok)
        m_OperationData->m_Data = data;
}

CHttpProtocol::~CHttpProtocol()
{
    if (m_Running) {
        ZQ_CRITICAL << m_Http->getRequestUrl().getHost() << "killing current network request to"
                    << m_OperationData->m_Url.getUrl().toString(QUrl::RemoveUserInfo);
        // The abort still reports progress and the end of the reply; a
        // protocol half destroyed must neither handle nor pass them on, or
        // its owner's progress slot calls back into what is already gone.
        m_Http->disconnect(this);
        // The line above cuts the request object off from this one; this line cuts this object's
        // own signals off from their receivers.
        disconnect(this, nullptr, nullptr, nullptr);
        m_Http->abort();
    }
    m_StateMachine.stop();
}

QList<ATransfer> CHttpProtocol::getResults(ATransfer::Job job) const
{
    // The job is set on a copy, so the stored results stay as the steps left them.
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
    // The lookup gives null for a number never registered and also for a step that has been
    // destroyed, since the map holds QPointers.
    QAbstractState *initialStep = m_InitialStates.value(initialState);
    if (!initialStep) {
        ZQ_ASSERT(initialStep);
        return false;
    }
    // Nothing below refuses the start any more. The reset must stay behind the checks, or a
    // refused call would wipe the data of the running operation.
    resetOperationData(device, url);
    m_OperationData->m_Paths[0] = path0;
    if (!path1.toString().isEmpty())
        m_OperationData->m_Paths[1] = path1;
    m_Http->setRequestUrl(url);
    m_Http->setCredentials(url.getUserName(), url.getPassword());
    m_Http->setMaxReplySize(m_NextMaxReplySize);
    // Cleared once taken over, so the limit covers one started operation; a refused start leaves
    // it set for the next call.
    m_NextMaxReplySize = 0;
    // The steps outlive an operation, so their counts must be reset or a new one would begin with
    // retries already spent. The search also reaches steps nested in other states.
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
    // Cleared before the signal, so a slot of requestFinished can start the next operation without
    // being refused.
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
    // With an offset of 1000, 200 bytes of the current request are reported as 1200. The size
    // stated by the server is preferred to the request's own total.
    emit downloadProgress(m_OperationData->m_ProgressOffset + bytes, known ? remote : total);
}

void CHttpProtocol::onUploadProgress(qint64 bytes, qint64 total)
{
    // Each figure has its own offset: with both at 1000, 200 of 500 bytes are reported as 1200 of
    // 1500.
    emit uploadProgress(m_OperationData->m_ProgressOffset + bytes, m_OperationData->m_UploadTotalOffset + total);
}
