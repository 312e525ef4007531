/*
 * Builds one state graph per operation when the protocol is created, and lets each slot start one
 * of them. All graphs run in the same state machine and share one HTTP object and one set of
 * operation data, which is why only one operation can run at a time. A slot calls startOperation()
 * first and fills in its own fields only after that succeeded; otherwise refuse() reports the
 * failure. A graph ends in the common success or failure state, and steps that repeat do so
 * through transitions back to themselves or to an earlier step.
 */
#include "transfer/CHostServerProtocol.h"

#include <QTimer>

#include "threading/logging/CLogStream.h"
#include "transfer/CHostServerCompareLengthStage.h"
#include "transfer/CHostServerDeleteFile.h"
#include "transfer/CHostServerDeleteSpace.h"
#include "transfer/CHostServerGetBlob.h"
#include "transfer/CHostServerGetSize.h"
#include "transfer/CHostServerPollLogStage.h"
#include "transfer/CHostServerPost.h"
#include "transfer/CHostServerPutBlob.h"
#include "transfer/CHostServerPutLog.h"
#include "transfer/CHttpGetBlob.h"
#include "transfer/CHttpGetSize.h"

CHostServerProtocol::CHostServerProtocol()
{
    buildUploadBlob();
    buildUploadMessage();
    buildPollLog();
    buildDownloadBlob();
    buildDelete();
    buildDeleteSpace();
    buildPost();
}

// The usual path asks for the length and sends the rest block by block. If the size request is
// redirected, the length comes from the storage service instead, and the comparison decides
// whether anything has to be sent.
void CHostServerProtocol::buildUploadBlob()
{
    OperationData *data = m_OperationData.get();
    auto *getSize = new CHostServerGetSize(m_Http, data, &m_StateMachine);
    auto *plainSize = new CHttpGetSize(m_Http, data, &m_StateMachine);
    auto *compare = new CHostServerCompareLengthStage(data, &m_StateMachine);
    auto *deleteFile = new CHostServerDeleteFile(m_Http, data, &m_StateMachine);
    auto *putBlob = new CHostServerPutBlob(m_Http, data, &m_StateMachine);

    getSize->addTransition(getSize, &CProtocolTransferStep::succeeded, putBlob);
    // A failed size request does not stop the upload; a blob the server does not have yet must
    // still be sent.
    getSize->addTransition(getSize, &CProtocolTransferStep::error, putBlob);
    getSize->addTransition(getSize, &CHostServerGetSize::redirect, plainSize);
    getSize->addTransition(getSize, &CProtocolTransferStep::fatal, m_FailureState);

    plainSize->addTransition(plainSize, &CProtocolTransferStep::succeeded, compare);
    plainSize->addTransition(plainSize, &CProtocolTransferStep::error, compare);
    plainSize->addTransition(plainSize, &CProtocolTransferStep::fatal, m_FailureState);

    // Success here ends the upload without a single block sent; an error removes the remote file
    // first and then uploads from there.
    compare->addTransition(compare, &CProtocolTransferStage::succeeded, m_SuccessState);
    compare->addTransition(compare, &CProtocolTransferStage::error, deleteFile);
    compare->addTransition(compare, &CProtocolTransferStage::fatal, m_FailureState);

    deleteFile->addTransition(deleteFile, &CProtocolTransferStep::succeeded, putBlob);
    deleteFile->addTransition(deleteFile, &CProtocolTransferStep::error, m_FailureState);
    deleteFile->addTransition(deleteFile, &CProtocolTransferStep::fatal, m_FailureState);

    putBlob->addTransition(putBlob, &CProtocolTransferStep::succeeded, m_SuccessState);
    // Asking for the length again lets the upload resume: if the server reports 3 of 10 MB, the
    // step goes on at 3 MB instead of at the start.
    putBlob->addTransition(putBlob, &CProtocolTransferStep::error, getSize);
    // Taken after each block that went through, until the step reports success for the last one.
    putBlob->addTransition(putBlob, static_cast<void (CHostServerPutBlob::*)()>(&CHostServerPutBlob::retry),
                           putBlob);
    putBlob->addTransition(putBlob, &CProtocolTransferStep::fatal, m_FailureState);

    registerOperation(eUploadBlob, getSize);
}

void CHostServerProtocol::buildUploadMessage()
{
    auto *putLog = new CHostServerPutLog(m_Http, m_OperationData.get(), &m_StateMachine);
    putLog->addTransition(putLog, &CProtocolTransferStep::succeeded, m_SuccessState);
    // An error sends the same message again; the step has to end with fatal() for the operation to
    // fail.
    putLog->addTransition(putLog, &CProtocolTransferStep::error, putLog);
    putLog->addTransition(putLog, &CProtocolTransferStep::fatal, m_FailureState);
    registerOperation(eUploadMessage, putLog);
}

// Two stages in a row let a poll cross one page boundary: if "4.log" has nothing new, the second
// stage can look at "5.log". A second page change in the same poll is a failure, so a poll cannot
// run on through page after page.
void CHostServerProtocol::buildPollLog()
{
    auto *first = new CHostServerPollLogStage(m_Http, m_OperationData.get(), &m_StateMachine);
    auto *second = new CHostServerPollLogStage(m_Http, m_OperationData.get(), &m_StateMachine);
    first->addTransition(first, &CProtocolTransferStage::succeeded, m_SuccessState);
    first->addTransition(first, &CProtocolTransferStage::fatal, m_FailureState);
    first->addTransition(first, &CHostServerPollLogStage::pageChanged, second);
    second->addTransition(second, &CProtocolTransferStage::succeeded, m_SuccessState);
    second->addTransition(second, &CProtocolTransferStage::fatal, m_FailureState);
    second->addTransition(second, &CHostServerPollLogStage::pageChanged, m_FailureState);
    registerOperation(ePollLog, first);
}

void CHostServerProtocol::buildDownloadBlob()
{
    OperationData *data = m_OperationData.get();
    auto *getBlob = new CHostServerGetBlob(m_Http, data, &m_StateMachine);
    auto *plain = new CHttpGetBlob(m_Http, data, &m_StateMachine);
    getBlob->addTransition(getBlob, &CProtocolTransferStep::succeeded, m_SuccessState);
    // The class has a signal retry() and a method retry(bool); the cast picks the signal.
    getBlob->addTransition(getBlob, static_cast<void (CHostServerGetBlob::*)()>(&CHostServerGetBlob::retry),
                           getBlob);
    // There is no way back from the plain step, so the remaining blocks also come from the storage
    // service.
    getBlob->addTransition(getBlob, &CHostServerGetBlob::redirect, plain);
    getBlob->addTransition(getBlob, &CProtocolTransferStep::error, m_FailureState);
    getBlob->addTransition(getBlob, &CProtocolTransferStep::fatal, m_FailureState);
    plain->addTransition(plain, &CProtocolTransferStep::succeeded, m_SuccessState);
    plain->addTransition(plain, static_cast<void (CHttpGetBlob::*)()>(&CHttpGetBlob::retry), plain);
    plain->addTransition(plain, &CProtocolTransferStep::error, m_FailureState);
    plain->addTransition(plain, &CProtocolTransferStep::fatal, m_FailureState);
    registerOperation(eDownloadBlob, getBlob);
}

void CHostServerProtocol::buildDelete()
{
    auto *deleteFile = new CHostServerDeleteFile(m_Http, m_OperationData.get(), &m_StateMachine);
    deleteFile->addTransition(deleteFile, &CProtocolTransferStep::succeeded, m_SuccessState);
    deleteFile->addTransition(deleteFile, &CProtocolTransferStep::error, deleteFile);
    deleteFile->addTransition(deleteFile, &CProtocolTransferStep::fatal, m_FailureState);
    registerOperation(eDelete, deleteFile);
}

void CHostServerProtocol::buildDeleteSpace()
{
    auto *deleteSpace = new CHostServerDeleteSpace(m_Http, m_OperationData.get(), &m_StateMachine);
    deleteSpace->addTransition(deleteSpace, &CProtocolTransferStep::succeeded, m_SuccessState);
    deleteSpace->addTransition(deleteSpace, &CProtocolTransferStep::error, deleteSpace);
    deleteSpace->addTransition(deleteSpace, &CProtocolTransferStep::fatal, m_FailureState);
    registerOperation(eDeleteSpace, deleteSpace);
}

void CHostServerProtocol::buildPost()
{
    auto *post = new CHostServerPost(m_Http, m_OperationData.get(), &m_StateMachine);
    post->addTransition(post, &CProtocolTransferStep::succeeded, m_SuccessState);
    // Unlike the uploads and deletions, an error does not lead back into the step, so the machine
    // does not repeat a caller's command.
    post->addTransition(post, &CProtocolTransferStep::error, m_FailureState);
    post->addTransition(post, &CProtocolTransferStep::fatal, m_FailureState);
    registerOperation(ePost, post);
}

// Called while another operation runs, this leaves the results alone, as they belong to that
// operation.
void CHostServerProtocol::refuse()
{
    // Results of an earlier operation must not pass for this one's.
    if (!isRunning())
        m_OperationData->m_Results.clear();
    // Deferred to the event loop, so the slot has returned to its caller before the signal
    // arrives.
    QTimer::singleShot(0, this, [this] { emit requestFinished(true); });
}

// The source is read while the operation runs, so it must stay open until requestFinished(); a
// closed one ends the upload as fatal. It has to allow seeking, because blocks are read at offsets
// and an upload can go back to the start.
void CHostServerProtocol::uploadBlob(QIODevice *src, const CTransferUrl &dest, const QByteArray &hash)
{
    if (!src) {
        zqPrintAssert("src", __FILE__, __LINE__);
        refuse();
        return;
    }
    ZQ_ASSERT(!src->isSequential());
    ZQ_ASSERT(src->size());
    ZQ_ASSERT(!dest.getPath().endsWithSlash());
    if (!startOperation(src, dest, dest.getPath(), dest.getPath(), eUploadBlob)) {
        refuse();
        return;
    }
    // Set only once the operation was accepted, so a refused call cannot change the hash of a
    // running upload. An empty hash means the last block goes out without an MD5.
    m_OperationData->m_Hash = hash;
}

// Messages go only to the open page, hence the check for "last.log".
void CHostServerProtocol::uploadMessage(const QByteArray &src, const CTransferUrl &dest)
{
    ZQ_ASSERT(src.length());
    ZQ_ASSERT(dest.getPath().last() == "last.log");
    if (!startOperation(nullptr, dest, dest.getPath(), dest.getPath(), eUploadMessage)) {
        refuse();
        return;
    }
    m_OperationData->m_Data = src;
}

// Bytes already in the target count as downloaded, so a caller who wants the whole blob anew has
// to pass an empty one.
void CHostServerProtocol::downloadBlob(const CTransferUrl &src, QIODevice *dest)
{
    ZQ_ASSERT(!src.getPath().endsWithSlash());
    if (!dest) {
        ZQ_CRITICAL << "dest must be nonzero";
        zqPrintAssert("dest", __FILE__, __LINE__);
        refuse();
        return;
    }
    if (!startOperation(dest, src, src.getPath(), CTransferPath(), eDownloadBlob))
        refuse();
}

// The open page becomes path 0 and the numbered page path 1, the keys by which the steps of
// CHostServerPollLogStage choose their page. Of lastLog only the path is used; the request URL
// comes from numberedLog.
void CHostServerProtocol::pollLog(const CTransferUrl &numberedLog, const CTransferUrl &lastLog, QIODevice *target,
                                  quint64 seekpos)
{
    ZQ_ASSERT(!numberedLog.getPath().endsWithSlash());
    ZQ_ASSERT(!lastLog.getPath().endsWithSlash());
    if (!startOperation(target, numberedLog, lastLog.getPath(), numberedLog.getPath(), ePollLog)) {
        refuse();
        return;
    }
    // Relative to the numbered page; a change to the next page sets it back to 0.
    m_OperationData->m_Range.seekPos = seekpos;
}

void CHostServerProtocol::del(const CTransferUrl &src)
{
    if (!startOperation(nullptr, src, src.getPath(), CTransferPath(), eDelete))
        refuse();
}

void CHostServerProtocol::delSpace(const CTransferUrl &src)
{
    if (!startOperation(nullptr, src, src.getPath(), CTransferPath(), eDeleteSpace))
        refuse();
}

void CHostServerProtocol::hostServerPost(const QByteArray &data, const CTransferUrl &url)
{
    if (!startOperation(nullptr, url, url.getPath(), CTransferPath(), ePost)) {
        refuse();
        return;
    }
    m_OperationData->m_Data = data;
}
