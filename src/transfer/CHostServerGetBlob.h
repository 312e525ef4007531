#pragma once

#include "transfer/CHostServerTransferStep.h"

// Downloads the next block of a blob and appends it to the target, so a
// download resumes after the bytes already there. A redirect hands the
// download to the storage service it names.
class CHostServerGetBlob : public CHostServerTransferStep
{
    Q_OBJECT

public:
    CHostServerGetBlob(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, QState *parent);

    // Empties a download target; false when it cannot be emptied.
    static bool truncateTarget(QIODevice *target);
    // Appends the bytes; false, with a critical line, on a short write.
    static bool appendToTarget(QIODevice *target, const QByteArray &bytes);

signals:
    void retry();
    void redirect();

protected:
    void start() override;
    void handleFinished(bool error) override;
    void retry(bool error) override;

private:
    // 0: complete, 1: fatal, 2: more to read, 3: start again.
    int classifyReply(qint64 replyBytes) const;
};
