#pragma once

#include <QByteArray>
#include <QMap>

#include "transfer/CHttpProtocol.h"

class QAbstractState;

// The WebDAV client: uploads blobs and log messages (each first to a
// temporary name, then moved into place without overwriting, then read
// back), moves, deletes and waits until the server no longer lists the
// resource, creates folders and the folder layout of a new Space. Each
// operation ends with requestFinished(error); one runs at a time.
class CWebDAV2 : public CHttpProtocol
{
    Q_OBJECT

public:
    enum ERequestType {
        eUploadBlob = 0,
        eUploadMessage = 1,
        eMove = 2,
        eDelete = 3,
        eCreateDirectory = 4,
        eCreateSpace = 5,
    };
    Q_ENUM(ERequestType)

    CWebDAV2();
    ~CWebDAV2() override;

    // Aborts the running request; the operation still ends with
    // requestFinished.
    void abort() { m_Http->abort(); }

public slots:
    // The blob goes to dest followed by "_part" and is then moved to dest.
    void uploadBlob(QIODevice *src, CTransferUrl dest);
    void uploadBlob(QByteArray src, CTransferUrl dest);
    // The message goes to temp and is then moved to the slot dest
    // (".../log/<page>L/<slot>M"), or to the next free slot when dest is
    // taken, opening the next page after logPageSize slots.
    void uploadMessage(QIODevice *src, CTransferUrl dest, CTransferUrl temp, uint logPageSize);
    void uploadMessage(QByteArray src, CTransferUrl dest, CTransferUrl temp, uint logPageSize);
    // Renames src to the path of dest on the server of src; never overwrites.
    void move(CTransferUrl src, CTransferUrl dest);
    void del(CTransferUrl src);
    void createDirectory(CTransferUrl url);
    // The Space folder with its "log/" and "data/" folders.
    void createSpace(CTransferUrl url);

private:
    // The request types are registered from here on, after the base
    // operations of CHttpProtocol.
    static const int OperationOffset = 100;

    bool init(ERequestType type, QIODevice *device, const CTransferUrl &url, const CTransferPath &path0,
              const CTransferPath &path1);
    bool init(ERequestType type, const QByteArray &data, const CTransferUrl &url, const CTransferPath &path0,
              const CTransferPath &path1);

    QAbstractState *buildUploadBlob();
    QAbstractState *buildUploadMessage();
    QAbstractState *buildMove();
    QAbstractState *buildDelete();
    QAbstractState *buildCreateDirectory();
    QAbstractState *buildCreateSpace();

    QMap<ERequestType, QAbstractState *> m_InitialStates;
};
