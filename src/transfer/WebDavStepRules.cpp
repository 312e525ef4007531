/*
 * Small helpers that read an upload from either of its two sources, judge a finished request and
 * end a stage; where an operation has a device, the device is used and the byte array is ignored.
 */
#include "transfer/WebDavStepRules.h"

#include <QFinalState>
#include <QIODevice>

#include "transfer/CHTTPImpl.h"

CTransferPath webDavFolderOf(const CTransferPath &path)
{
    CTransferPath folder = path.parent();
    if (!folder.endsWithSlash())
        folder.append(CTransferPath("/"));
    return folder;
}

qint64 webDavLocalLength(const CHttpProtocol::OperationData &data)
{
    return data.m_Device ? data.m_Device->size() : data.m_Data.size();
}

QByteArray webDavLocalHeader(const CHttpProtocol::OperationData &data, int length)
{
    if (!data.m_Device)
        return data.m_Data.left(length);
    if (!data.m_Device->isOpen() || !data.m_Device->seek(0))
        return QByteArray();
    // Leaves the device positioned behind the bytes read; a reader that needs the whole upload has
    // to seek back.
    return data.m_Device->read(length);
}

bool webDavRequestSucceeded(const CHTTPImpl &http, bool error)
{
    const int status = http.getLastStatusCode();
    return !error && status >= 200 && status <= 299;
}

bool webDavIsTimeout(const CHTTPImpl &http)
{
    return http.getNetworkError() == QNetworkReply::TimeoutError;
}

QFinalState *addWebDavStageEnd(CProtocolTransferStage *stage, void (CProtocolTransferStage::*signal)())
{
    auto *end = new QFinalState(stage);
    // With the stage as context object the connection ends with it, and the final state is its
    // child.
    QObject::connect(end, &QState::entered, stage, [stage, signal] { emit(stage->*signal)(); });
    return end;
}
