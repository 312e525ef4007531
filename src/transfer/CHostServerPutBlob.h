#pragma once

#include "transfer/CHostServerTransferStep.h"

// Sends the next block of the source; the block that reaches the end of the
// source carries the MD5 of the whole blob, which the server checks. An
// upload whose GetSize found part of the blob resumes after that part.
class CHostServerPutBlob : public CHostServerTransferStep
{
    Q_OBJECT

public:
    CHostServerPutBlob(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

    void resetRetryCount() override;

signals:
    // The block went through; the next one follows.
    void retry();

protected:
    void start() override;
    void handleFinished(bool error) override;
    void handleHostServerError(const ATransfer &result) override;

private:
    // Ends the upload as a failure of the source.
    void sourceFailed();

    // The size the source had when the operation sent its first block; a
    // source that shrinks meanwhile has changed under the upload.
    qint64 m_SourceSize = -1;
};
