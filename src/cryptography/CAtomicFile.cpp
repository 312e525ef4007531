#include "cryptography/CAtomicFile.h"

#include <QSaveFile>

bool CAtomicFile::write(const CPath &path, const QByteArray &data, QFileDevice::Permissions permissions,
                        QString *errorText)
{
    return write(path, data.constData(), data.size(), permissions, errorText);
}

bool CAtomicFile::write(const CPath &path, const char *data, qint64 length, QFileDevice::Permissions permissions,
                        QString *errorText)
{
    QSaveFile file(path.toString());
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    if (permissions != 0)
        file.setPermissions(permissions);
    qint64 written = 0;
    while (written < length) {
        const qint64 count = file.write(data + written, length - written);
        if (count <= 0)
            break;
        written += count;
    }
    if (written != length || !file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
