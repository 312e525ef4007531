/*
 * Builds one graph of request steps for each WebDAV operation and starts them on demand. The
 * constructor places the graphs in one state machine and registers each entry state under a
 * number. The public slots turn their URLs into path0 and path1 and call init, which passes them
 * to startOperation. The steps share m_OperationData, and their index 0 or 1 selects one of the
 * two paths. Their signals then lead through the graph to m_SuccessState or m_FailureState.
 */
#include "transfer/CWebDAV2.h"

#include <QMetaEnum>

#include "threading/logging/CLogStream.h"
#include "transfer/CWebDavCheckFolderStage.h"
#include "transfer/CWebDavCheckUploadStage.h"
#include "transfer/CWebDavDeleteStage.h"
#include "transfer/CWebDavEndOfLogStage.h"
#include "transfer/CWebDavExists.h"
#include "transfer/CWebDavMkCol.h"
#include "transfer/CWebDavMove.h"
#include "transfer/CWebDavPut.h"
#include "transfer/CWebDavSleepStage.h"

namespace {

// eMove gives "CWebDAV2::ERequestType (2)": meta.name() is the name of the enum, not of the value,
// so the number tells the operations apart.
QString requestTypeText(CWebDAV2::ERequestType type)
{
    const QMetaEnum meta = QMetaEnum::fromType<CWebDAV2::ERequestType>();
    return QStringLiteral("%1::%2 (%3)")
        .arg(QLatin1String("CWebDAV2"), QLatin1String(meta.name()), QString::number(int(type)));
}

// The path of the URL with "_part" appended to its last segment.
CTransferPath partPath(const CTransferUrl &url)
{
    return url.getPath() + CTransferPath("_part");
}

// Transitions on the three signals of a step or stage; a null target
// leaves that signal without a transition.
template <typename Source>
void route(Source *source, QAbstractState *succeeded, QAbstractState *error, QAbstractState *fatal)
{
    if (succeeded)
        source->addTransition(source, &Source::succeeded, succeeded);
    if (error)
        source->addTransition(source, &Source::error, error);
    if (fatal)
        source->addTransition(source, &Source::fatal, fatal);
}

} // namespace

// The graphs are built once and receive the raw pointer m_OperationData.get(). An operation may
// change the contents of that object but must not replace it. Keys run from 100 (eUploadBlob) to
// 105 (eCreateSpace), the same sum that init computes.
CWebDAV2::CWebDAV2()
{
    m_InitialStates[eUploadBlob] = buildUploadBlob();
    m_InitialStates[eUploadMessage] = buildUploadMessage();
    m_InitialStates[eMove] = buildMove();
    m_InitialStates[eDelete] = buildDelete();
    m_InitialStates[eCreateDirectory] = buildCreateDirectory();
    m_InitialStates[eCreateSpace] = buildCreateSpace();
    // Beside the base operations: a WebDAV client also downloads.
    for (auto it = m_InitialStates.cbegin(); it != m_InitialStates.cend(); ++it)
        registerOperation(OperationOffset + it.key(), it.value());
}

CWebDAV2::~CWebDAV2() = default;

// The straight way is checkFolder, deletePart, deleteOld, put, sleep, moveIntoPlace, check. The
// old blob has to go first because the move does not overwrite, so dest is missing until the move
// is done.
QAbstractState *CWebDAV2::buildUploadBlob()
{
    OperationData *data = m_OperationData.get();
    auto *checkFolder = new CWebDavCheckFolderStage(m_Http, data, 0, &m_StateMachine);
    auto *deletePart = new CWebDavDeleteStage(m_Http, data, 0, &m_StateMachine);
    auto *deleteOld = new CWebDavDeleteStage(m_Http, data, 1, &m_StateMachine);
    auto *put = new CWebDavPut(m_Http, data, 0, &m_StateMachine);
    auto *sleep = new CWebDavSleepStage(&m_StateMachine);
    auto *moveIntoPlace = new CWebDavMove(m_Http, data, 0, &m_StateMachine);
    auto *check = new CWebDavCheckUploadStage(m_Http, data, &m_StateMachine);

    route(checkFolder, deletePart, m_FailureState, m_FailureState);
    // A folder that was just created holds neither a partial nor an old blob, so both deletes are
    // skipped.
    checkFolder->addTransition(checkFolder, &CWebDavCheckFolderStage::created, put);
    route(deletePart, deleteOld, m_FailureState, m_FailureState);
    route(deleteOld, put, m_FailureState, m_FailureState);
    route(put, sleep, checkFolder, m_FailureState);
    sleep->addTransition(sleep, &CProtocolTransferStage::succeeded, moveIntoPlace);
    // Errors from here on go back to deletePart, not to the move: the body is uploaded anew, and
    // deleteOld removes a blob that was moved but did not pass the check.
    route(moveIntoPlace, check, deletePart, m_FailureState);
    route(check, m_SuccessState, deletePart, m_FailureState);
    return checkFolder;
}

// Starts with put and looks at the folder only after an error, which saves requests when the
// folder exists. Unlike the blob graph it never deletes path1, since a taken slot can hold another
// message.
QAbstractState *CWebDAV2::buildUploadMessage()
{
    OperationData *data = m_OperationData.get();
    auto *put = new CWebDavPut(m_Http, data, 0, &m_StateMachine);
    auto *sleep = new CWebDavSleepStage(&m_StateMachine);
    auto *moveToSlot = new CWebDavMove(m_Http, data, 0, &m_StateMachine);
    auto *endOfLog = new CWebDavEndOfLogStage(m_Http, data, &m_StateMachine);
    auto *check = new CWebDavCheckUploadStage(m_Http, data, &m_StateMachine);
    auto *checkFolder = new CWebDavCheckFolderStage(m_Http, data, 1, &m_StateMachine);
    auto *deleteTemp = new CWebDavDeleteStage(m_Http, data, 0, &m_StateMachine);
    // Every fatal end removes the temporary resource first.
    auto *cleanup = new CWebDavDeleteStage(m_Http, data, 0, &m_StateMachine);

    route(put, sleep, checkFolder, cleanup);
    sleep->addTransition(sleep, &CProtocolTransferStage::succeeded, moveToSlot);
    // After an error, such as a taken slot, the temporary resource is still there. endOfLog finds
    // the next slot and the move is tried again without a new put.
    route(moveToSlot, check, endOfLog, cleanup);
    route(endOfLog, moveToSlot, checkFolder, cleanup);
    route(check, m_SuccessState, checkFolder, cleanup);
    route(checkFolder, deleteTemp, cleanup, cleanup);
    checkFolder->addTransition(checkFolder, &CWebDavCheckFolderStage::created, put);
    route(deleteTemp, put, checkFolder, cleanup);
    // All three outcomes lead to failure: a successful cleanup must not turn the failed upload
    // into a success.
    route(cleanup, m_FailureState, m_FailureState, m_FailureState);
    return put;
}

QAbstractState *CWebDAV2::buildMove()
{
    auto *moveStep = new CWebDavMove(m_Http, m_OperationData.get(), 0, &m_StateMachine);
    route(moveStep, m_SuccessState, m_FailureState, m_FailureState);
    return moveStep;
}

QAbstractState *CWebDAV2::buildDelete()
{
    auto *stage = new CWebDavDeleteStage(m_Http, m_OperationData.get(), 0, &m_StateMachine);
    route(stage, m_SuccessState, m_FailureState, m_FailureState);
    return stage;
}

QAbstractState *CWebDAV2::buildCreateDirectory()
{
    OperationData *data = m_OperationData.get();
    auto *exists = new CWebDavExists(m_Http, data, 0, &m_StateMachine);
    auto *makeFolder = new CWebDavMkCol(m_Http, data, 0, 0, &m_StateMachine);
    // On an error exists is its own target: the state is left and entered again, which repeats its
    // request. The folder is made only after notFound, since MKCOL fails on an existing one.
    route(exists, m_SuccessState, exists, m_FailureState);
    exists->addTransition(exists, &CWebDavExists::notFound, makeFolder);
    route(makeFolder, m_SuccessState, m_FailureState, m_FailureState);
    return exists;
}

// MKCOL does not create missing parents, so the Space folder comes first. Its step goes one level
// up from path0, from ".../space/log/" to ".../space/". A failure leaves the folders made so far
// in place.
QAbstractState *CWebDAV2::buildCreateSpace()
{
    OperationData *data = m_OperationData.get();
    auto *makeSpace = new CWebDavMkCol(m_Http, data, 0, 1, &m_StateMachine);
    auto *makeLog = new CWebDavMkCol(m_Http, data, 0, 0, &m_StateMachine);
    auto *makeData = new CWebDavMkCol(m_Http, data, 1, 0, &m_StateMachine);
    route(makeSpace, makeLog, m_FailureState, m_FailureState);
    route(makeLog, makeData, m_FailureState, m_FailureState);
    route(makeData, m_SuccessState, m_FailureState, m_FailureState);
    return makeSpace;
}

bool CWebDAV2::init(ERequestType type, QIODevice *device, const CTransferUrl &url, const CTransferPath &path0,
                    const CTransferPath &path1)
{
    ZQ_LOG << "CWebDAV2::init" << quintptr(m_Http.get()) << requestTypeText(type) << url;
    return startOperation(device, url, path0, path1, OperationOffset + type);
}

bool CWebDAV2::init(ERequestType type, const QByteArray &data, const CTransferUrl &url, const CTransferPath &path0,
                    const CTransferPath &path1)
{
    if (!init(type, static_cast<QIODevice *>(nullptr), url, path0, path1))
        return false;
    // Stored after a successful start, so a refused call leaves the data of a running operation
    // alone. Code that runs inside startOperation cannot count on it yet.
    m_OperationData->m_Data = data;
    return true;
}

// A retry sends the body again, so the device must be readable from the start, which a sequential
// one is not. For dest ".../a", path0 is ".../a_part" and path1 is ".../a".
void CWebDAV2::uploadBlob(QIODevice *src, CTransferUrl dest)
{
    ZQ_ASSERT(src);
    ZQ_ASSERT(!src || src->isOpen());
    ZQ_ASSERT(!src || !src->isSequential());
    ZQ_ASSERT(!dest.getPath().endsWithSlash());
    init(eUploadBlob, src, dest, partPath(dest), dest.getPath());
}

void CWebDAV2::uploadBlob(QByteArray src, CTransferUrl dest)
{
    ZQ_ASSERT(src.length());
    ZQ_ASSERT(!dest.getPath().endsWithSlash());
    init(eUploadBlob, src, dest, partPath(dest), dest.getPath());
}

// Of temp only the path is used; the requests go to the server of dest. The page size, like the
// data, is set only after a successful start.
void CWebDAV2::uploadMessage(QIODevice *src, CTransferUrl dest, CTransferUrl temp, uint logPageSize)
{
    ZQ_ASSERT(src);
    ZQ_ASSERT(!src || src->isOpen());
    ZQ_ASSERT(!src || !src->isSequential());
    ZQ_ASSERT(!dest.getPath().endsWithSlash());
    ZQ_ASSERT(logPageSize != 0);
    if (init(eUploadMessage, src, dest, temp.getPath(), dest.getPath()))
        m_OperationData->m_LogPageSize = int(logPageSize);
}

void CWebDAV2::uploadMessage(QByteArray src, CTransferUrl dest, CTransferUrl temp, uint logPageSize)
{
    ZQ_ASSERT(src.length());
    ZQ_ASSERT(!dest.getPath().endsWithSlash());
    ZQ_ASSERT(logPageSize != 0);
    if (init(eUploadMessage, src, dest, temp.getPath(), dest.getPath()))
        m_OperationData->m_LogPageSize = int(logPageSize);
}

void CWebDAV2::move(CTransferUrl src, CTransferUrl dest)
{
    init(eMove, static_cast<QIODevice *>(nullptr), src, src.getPath(), dest.getPath());
}

void CWebDAV2::del(CTransferUrl src)
{
    init(eDelete, static_cast<QIODevice *>(nullptr), src, src.getPath(), CTransferPath());
}

void CWebDAV2::createDirectory(CTransferUrl url)
{
    ZQ_ASSERT(url.getPath().endsWithSlash());
    init(eCreateDirectory, static_cast<QIODevice *>(nullptr), url, url.getPath(), CTransferPath());
}

void CWebDAV2::createSpace(CTransferUrl url)
{
    init(eCreateSpace, static_cast<QIODevice *>(nullptr), url, url.getPath() + CTransferPath("/log/"),
         url.getPath() + CTransferPath("/data/"));
}
