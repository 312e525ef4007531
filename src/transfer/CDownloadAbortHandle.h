#pragma once

#include <QObject>
#include <QPointer>

#include "core/ITransferAbort.h"

class CHostTransfer;

// What the history may cancel for one download: it aborts the transfer only
// while that download runs. The downloader reuses one transfer for a whole
// run, so the transfer itself must never be handed out, or canceling a
// finished download would cancel whichever download runs then.
class CDownloadAbortHandle : public QObject, public ITransferAbort
{
    Q_OBJECT

public:
    explicit CDownloadAbortHandle(CHostTransfer *transfer);

public slots:
    void abort() override;

private:
    QPointer<CHostTransfer> m_Transfer;
};
