#include "cryptography/CAESCrypter.h"

#include <QAbstractSocket>
#include <QFileDevice>
#include <QIODevice>
#include <QLocalSocket>
#include <QProcess>
#include <QtEndian>

namespace {

// Version scramble and check mask of blob files; every client of a Space
// uses the same values. The multiplier keeps version * multiplier below 2^32
// for every valid version, so decoding is exact.
constexpr quint32 BlobMultiplier = 1009u;
constexpr quint32 BlobAddend = 0x6B4C3A91u;
constexpr quint32 BlobCheckMask = 0x5A3C96E1u;

} // namespace

CAESCrypter::CAESCrypter() = default;

CAESCrypter::~CAESCrypter() = default;

qint64 CAESCrypter::read(char *buffer, qint64 maxLength, int &errorOut)
{
    m_StallText.clear();
    const qint64 count = readDevice(m_In, buffer, maxLength);
    if (count < 0) {
        const QString reason = !m_StallText.isEmpty() ? m_StallText
            : m_In                                     ? m_In->errorString()
                                                       : QStringLiteral("no device");
        m_DeviceError = QStringLiteral("Read error: %1").arg(reason);
        errorOut = DeviceError;
        return -1;
    }
    return count;
}

qint64 CAESCrypter::write(const char *buffer, qint64 length, int &errorOut)
{
    if (!writeDevice(m_Out, buffer, length)) {
        m_DeviceError = QStringLiteral("Write error: %1").arg(m_Out ? m_Out->errorString() : QStringLiteral("no device"));
        errorOut = DeviceError;
        return -1;
    }
    return length;
}

qint64 CAESCrypter::readDevice(QIODevice *device, char *buffer, qint64 length)
{
    if (!device)
        return -1;
    // The codec takes a short read for the end of the data, so a read ends
    // short only at the device's real end. A sequential device (pipe,
    // process, socket) may have nothing to give for a while before more
    // comes: wait for it, and fail rather than end early when it stalls.
    qint64 total = 0;
    while (total < length) {
        const qint64 count = device->read(buffer + total, length - total);
        if (count < 0)
            return total > 0 ? total : -1;
        if (count > 0) {
            total += count;
            continue;
        }
        if (!device->isSequential())
            break;
        const DeviceState state = waitForMoreData(device);
        if (state == DeviceEnded)
            break;
        if (state == DeviceStalled) {
            m_StallText = QStringLiteral("no data for %1 ms before the end of the input").arg(m_ReadTimeoutMs);
            return -1;
        }
    }
    return total;
}

CAESCrypter::DeviceState CAESCrypter::waitForMoreData(QIODevice *device) const
{
    if (device->bytesAvailable() > 0)
        return DeviceHasData;
    // A file on a pipe or a FIFO reads with a blocking call: nothing read
    // means its end.
    if (qobject_cast<QFileDevice *>(device))
        return DeviceEnded;
    if (device->waitForReadyRead(m_ReadTimeoutMs) || device->bytesAvailable() > 0)
        return DeviceHasData;
    if (auto *process = qobject_cast<QProcess *>(device))
        return process->state() == QProcess::NotRunning ? DeviceEnded : DeviceStalled;
    if (auto *socket = qobject_cast<QAbstractSocket *>(device))
        return socket->state() == QAbstractSocket::ConnectedState ? DeviceStalled : DeviceEnded;
    if (auto *socket = qobject_cast<QLocalSocket *>(device))
        return socket->state() == QLocalSocket::ConnectedState ? DeviceStalled : DeviceEnded;
    // Any other sequential device: its end is what it reports.
    return device->atEnd() ? DeviceEnded : DeviceStalled;
}

bool CAESCrypter::writeDevice(QIODevice *device, const char *buffer, qint64 length)
{
    return device && device->write(buffer, length) == length;
}

bool CAESCrypter::encryptStream(const QByteArray &key, QIODevice *in, QIODevice *out)
{
    m_In = in;
    m_Out = out;
    m_DeviceError.clear();
    return aesEncode(*this, reinterpret_cast<const unsigned char *>(key.constData()), key.size(), m_Version);
}

bool CAESCrypter::decryptStream(const QByteArray &key, QIODevice *in, QIODevice *out)
{
    m_In = in;
    m_Out = out;
    m_DeviceError.clear();
    return aesDecode(*this, reinterpret_cast<const unsigned char *>(key.constData()), key.size());
}

QString CAESCrypter::getErrorString() const
{
    if (getResultCode() == DeviceError)
        return m_DeviceError;
    return QString::fromLatin1(getErrorText());
}

quint32 CAESCrypter::blobVersionWord(quint32 version)
{
    return version * BlobMultiplier + BlobAddend;
}

quint32 CAESCrypter::blobVersionFromWord(quint32 word)
{
    return (word - BlobAddend) / BlobMultiplier;
}

quint32 CAESCrypter::blobCheckWord(quint32 versionWord)
{
    return versionWord ^ BlobCheckMask;
}

QByteArray CAESCrypter::blobHeader(quint32 version)
{
    const quint32 word = blobVersionWord(version);
    QByteArray header(version >= 2 ? 8 : 4, '\0');
    qToLittleEndian(word, header.data());
    if (version >= 2)
        qToLittleEndian(blobCheckWord(word), header.data() + 4);
    return header;
}
