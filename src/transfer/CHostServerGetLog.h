#pragma once

#include "transfer/CHostServerTransferStep.h"

// Reads a log page block by block into the poll's target: the numbered page
// (path key 1) or the open page (path key 0). After a page change it asks
// for the next numbered page from its start. The first successful reply of
// an operation replaces what the target held.
class CHostServerGetLog : public CHostServerTransferStep
{
    Q_OBJECT

public:
    CHostServerGetLog(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, int pathKey,
                      QState *parent);

    void resetRetryCount() override;

    // 0: read to the end of the page, 1: fatal, 2: more to read, 3: start
    // again.
    static int processGetZQ2Result(CHTTPImpl &http, const CHttpProtocol::OperationData &data, qint64 replyBytes,
                                   const QString &urlText);

signals:
    void nextBlock();
    void empty();
    void notFound();

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    bool m_FirstReply = true;
};
