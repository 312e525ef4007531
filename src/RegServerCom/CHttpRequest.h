#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QObject>

#include "transfer/CHTTPImpl.h"
#include "transfer/CTransferUrl.h"

class CHttpProtocol;

// One blocking GET on the calling thread: the protocol runs in a local event
// loop until it finishes (its own time limits apply). A reply larger than
// the size limit ends the request as failed.
class CHttpRequest : public QObject
{
    Q_OBJECT

public:
    explicit CHttpRequest(qint64 maxSize);
    ~CHttpRequest() override;

    // False, with data unchanged, for an invalid URL, a failed request or a
    // reply larger than the limit.
    bool download(const CTransferUrl &url, QByteArray &data);

protected:
    // Every request of the download, each redirect's included, passes the
    // check (CHTTPImpl::setUrlCheck).
    void setUrlCheck(CHTTPImpl::UrlCheck check);

private slots:
    void onRequestFinished(bool error);
    void onDownloadProgress(qint64 bytes, qint64 total);

private:
    CHttpProtocol *m_Protocol;
    QEventLoop m_Loop;
    const qint64 m_MaxSize;
    bool m_Finished = false;
    int m_ExitCode = 0;
};
