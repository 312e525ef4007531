/*
 * Checks a blob by reading its header and then running the normal decryption with the output
 * thrown away. The header must be consumed first, because decryptStream() starts at the file's
 * current position.
 */
#include "cryptography/CAESVerify.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "threading/logging/CLogStream.h"

// Reporting the full length as written lets decoding run on, and makes the null output device in
// verifyBlob() harmless.
qint64 CAESVerify::write(const char *buffer, qint64 length, int &errorOut)
{
    Q_UNUSED(buffer)
    Q_UNUSED(errorOut)
    return length;
}

bool CAESVerify::verifyBlob(const QByteArray &key, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "VERIFY CANNOT OPEN" << file.errorString() << path;
        return false;
    }
    const QString name = QFileInfo(path).fileName();
    uchar word[4];
    if (file.read(reinterpret_cast<char *>(word), 4) != 4) {
        ZQ_WARNING << "VERIFY FAILED TO READ VERSION" << file.errorString() << name;
        return false;
    }
    const quint32 versionWord = qFromLittleEndian<quint32>(word);
    const quint32 version = blobVersionFromWord(versionWord);
    // The division drops any remainder, so this range check is what rejects foreign words. Version
    // 1 is stored as 0x6B4C3E82 and decodes to 1.
    if (version >= BlobVersionLimit) {
        ZQ_WARNING << "VERIFY BAD VERSION" << version << versionWord << path;
        return false;
    }
    if (version >= 2) {
        if (file.read(reinterpret_cast<char *>(word), 4) != 4) {
            ZQ_WARNING << "VERIFY FAILED TO READ CHECK" << file.errorString() << name;
            return false;
        }
        const quint32 checkWord = qFromLittleEndian<quint32>(word);
        // Xor undoes itself, so masking the stored check word must give the version word back.
        if (blobCheckWord(checkWord) != versionWord) {
            ZQ_WARNING << "BAD CHECK BYTES" << versionWord << checkWord << name;
            return false;
        }
    }
    const bool ok = decryptStream(key, &file, nullptr);
    file.close();
    if (!ok) {
        ZQ_CRITICAL << "VERIFY ENCRYPTION FAILED" << path;
        return false;
    }
    return true;
}
