#pragma once

#include <QByteArray>
#include <QString>

#include "cryptography/CSAES.h"

class QIODevice;

// Codec context between two Qt devices, used for blob files: the blob
// header (a scrambled version word, from version 2 on followed by a check
// word) is read and written by the callers; the rest of the file is an AES
// message encrypted with the Space key.
class CAESCrypter : public CSAES
{
public:
    // Code of a device failure; getErrorString() then gives its text.
    static constexpr int DeviceError = 1;
    // Versions at or above this are not valid blob versions.
    static constexpr quint32 BlobVersionLimit = 4096;
    static constexpr int DefaultReadTimeoutMs = 60000;

    CAESCrypter();
    ~CAESCrypter() override;

    qint64 read(char *buffer, qint64 maxLength, int &errorOut) override;
    qint64 write(const char *buffer, qint64 length, int &errorOut) override;
    // Fills the buffer; fewer bytes only at the device's end. -1 on a read
    // error, or when a sequential device gives nothing for the read timeout
    // without having ended.
    virtual qint64 readDevice(QIODevice *device, char *buffer, qint64 length);
    // True only when the device accepted every byte.
    virtual bool writeDevice(QIODevice *device, const char *buffer, qint64 length);

    bool encryptStream(const QByteArray &key, QIODevice *in, QIODevice *out);
    // in stands behind the blob header.
    bool decryptStream(const QByteArray &key, QIODevice *in, QIODevice *out);
    QString getErrorString() const;

    void setVersion(int version) { m_Version = version; }
    // How long a sequential input may pause before the read fails.
    void setReadTimeout(int msecs) { m_ReadTimeoutMs = msecs; }
    int getVersion() const { return m_Version; }

    // The blob header: version word (version * multiplier + addend, modulo
    // 2^32) and check word (version word xor mask), both least significant
    // byte first. The program writes version 1, which has no check word.
    static quint32 blobVersionWord(quint32 version);
    static quint32 blobVersionFromWord(quint32 word);
    static quint32 blobCheckWord(quint32 versionWord);
    static QByteArray blobHeader(quint32 version);

protected:
    enum DeviceState { DeviceHasData, DeviceEnded, DeviceStalled };
    DeviceState waitForMoreData(QIODevice *device) const;

    int m_Version = 1;
    int m_ReadTimeoutMs = DefaultReadTimeoutMs;
    QIODevice *m_In = nullptr;
    QIODevice *m_Out = nullptr;
    QString m_DeviceError;
    // Set by readDevice when a sequential input stalled.
    QString m_StallText;
};
