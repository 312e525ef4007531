#pragma once

#include "transfer/CHttpProtocol.h"

// The HTTP protocol of the host servers (hosting servers and personal
// servers that store Spaces). Each slot starts one operation, a small
// machine of request steps; it ends with requestFinished(false) on success
// or requestFinished(true) on failure, and every reply is kept in the
// results (getResults). One operation at a time.
class CHostServerProtocol : public CHttpProtocol
{
    Q_OBJECT

public:
    enum Operation {
        eUploadBlob = 0,
        eUploadMessage = 1,
        ePollLog = 2,
        eDownloadBlob = 3,
        eDelete = 4,
        eDeleteSpace = 5,
        ePost = 6,
    };

    CHostServerProtocol();

    bool isPageChanged() const { return m_OperationData->m_PageChanged; }
    // Aborts the running request; the operation still ends with
    // requestFinished.
    void abort() { m_Http->abort(); }

public slots:
    void uploadBlob(QIODevice *src, const CTransferUrl &dest, const QByteArray &hash);
    void uploadMessage(const QByteArray &src, const CTransferUrl &dest);
    void downloadBlob(const CTransferUrl &src, QIODevice *dest);
    void pollLog(const CTransferUrl &numberedLog, const CTransferUrl &lastLog, QIODevice *target, quint64 seekpos);
    void del(const CTransferUrl &src);
    void delSpace(const CTransferUrl &src);
    void hostServerPost(const QByteArray &data, const CTransferUrl &url);

private:
    void buildUploadBlob();
    void buildUploadMessage();
    void buildPollLog();
    void buildDownloadBlob();
    void buildDelete();
    void buildDeleteSpace();
    void buildPost();
    // An operation that cannot start ends at once, as a failure.
    void refuse();
};
