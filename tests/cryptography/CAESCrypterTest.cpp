/*
 * Checks encryption of streams into blobs, their verification and decryption, and the errors
 * reported when a device or the data fails. A blob is a version header followed by the encrypted
 * stream, and the helpers place such files in a temporary directory that the tests share.
 * Encrypted data is checked by going back through the verifier or the decrypter. Damaged blobs are
 * made by cutting or overwriting a good one. The last test feeds the codec from a child process,
 * so that input arrives with gaps.
 */
#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <sys/stat.h>
#include <QTemporaryDir>
#include <QtEndian>

#include "CCryptoTestHelpers.h"
#include "CTestEnvironment.h"
#include "cryptography/CAESMd5Crypter.h"
#include "cryptography/CAESVerify.h"
#include "cryptography/CHash.h"

using namespace CryptoTest;

namespace {

// A device that refuses every write.
class CFullDevice : public QIODevice
{
public:
    CFullDevice()
    {
        open(QIODevice::WriteOnly);
        // Set after open(), because QIODevice::open() clears the error string. The text must
        // survive for the crypter to quote it in its own error.
        setErrorString(QStringLiteral("No space left on device"));
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64) override { return -1; }
};

const QByteArray s_SpaceKey = pattern(32, 2);

} // namespace

class CAESCrypterTest : public QObject
{
    Q_OBJECT

private slots:
    void writesVerifiableBlobs_data();
    void writesVerifiableBlobs();
    void verifyFailures_data();
    void verifyFailures();
    void versionTwoHeaders();
    void deviceErrors();
    void readsPausingInputToItsEnd_data();
    void readsPausingInputToItsEnd();

private:
    QString writeBlob(const QString &name, const QByteArray &content, QByteArray *md5 = nullptr);
    QString writeRaw(const QString &name, const QByteArray &bytes);
    QTemporaryDir m_Dir;
};

// Returns the path of a version 1 blob, or an empty string on failure. The header is written to
// the file here and also handed to encryptStream(), so that the digest covers it and equals the
// MD5 of the whole file. The file is closed on return, which flushes it before the caller reads it
// by path.
QString CAESCrypterTest::writeBlob(const QString &name, const QByteArray &content, QByteArray *md5)
{
    const QString path = m_Dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    const QByteArray header = CAESCrypter::blobHeader(1);
    file.write(header);
    QBuffer in;
    in.setData(content);
    in.open(QIODevice::ReadOnly);
    CAESMd5Crypter crypter;
    QByteArray digest;
    if (!crypter.encryptStream(s_SpaceKey, &in, &file, digest, header.constData(), header.size()))
        return QString();
    if (md5)
        *md5 = digest;
    return path;
}

// Opening with WriteOnly truncates, so a blob already stored under the same name is replaced
// completely.
QString CAESCrypterTest::writeRaw(const QString &name, const QByteArray &bytes)
{
    const QString path = m_Dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

void CAESCrypterTest::writesVerifiableBlobs_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("small") << 13;
    QTest::newRow("several chunks") << 300001;
}

void CAESCrypterTest::writesVerifiableBlobs()
{
    QFETCH(int, size);
    const QByteArray content = pattern(size, 6);
    QByteArray md5;
    const QString path = writeBlob(QStringLiteral("blob-%1").arg(size), content, &md5);
    QVERIFY(!path.isEmpty());
    // The version word takes 4 bytes and the encrypted stream is 22 bytes longer than its content:
    // an empty blob has 26 bytes, one of 300001 bytes has 300027.
    QCOMPARE(QFileInfo(path).size(), qint64(4 + size + 22));
    QByteArray fileMd5;
    QVERIFY(CHash::hashFile(path, fileMd5));
    QCOMPARE(md5, fileMd5);

    CAESVerify verify;
    QVERIFY(verify.verifyBlob(s_SpaceKey, path));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    uchar word[4];
    // The version word must be consumed first, as decryptStream() expects the device to stand at
    // the start of the encrypted stream.
    QCOMPARE(file.read(reinterpret_cast<char *>(word), 4), qint64(4));
    QCOMPARE(CAESCrypter::blobVersionFromWord(qFromLittleEndian<quint32>(word)), 1u);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    CAESCrypter crypter;
    QVERIFY(crypter.decryptStream(s_SpaceKey, &file, &out));
    QVERIFY(out.data() == content);
}

void CAESCrypterTest::verifyFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("key");
    // Number of bytes cut off the end of the file; 0 leaves its length alone.
    QTest::addColumn<int>("truncate");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QString>("log");

    QTest::newRow("other key") << "k" << pattern(32, 3) << 0 << QByteArray() << "VERIFY ENCRYPTION FAILED";
    QTest::newRow("one byte short") << "t" << s_SpaceKey << 1 << QByteArray() << "VERIFY ENCRYPTION FAILED";
    // One byte less than the version word needs.
    QTest::newRow("three bytes") << "3" << s_SpaceKey << 0 << QByteArray("abc") << "VERIFY FAILED TO READ VERSION";
    QTest::newRow("bad version") << "v" << s_SpaceKey << 0 << QByteArray(40, '\xff') << "VERIFY BAD VERSION";
    // A valid version 2 word followed by two bytes, so the version is accepted and reading the
    // check then runs out of data.
    QByteArray noCheck(4, '\0');
    qToLittleEndian(CAESCrypter::blobVersionWord(2), noCheck.data());
    QTest::newRow("version 2 without check") << "c" << s_SpaceKey << 0 << noCheck + "ab" << "VERIFY FAILED TO READ CHECK";
    QByteArray wrongCheck = CAESCrypter::blobHeader(2);
    // Index 5 lies behind the four bytes of the version word, so flipping a bit there spoils the
    // check and leaves the version readable.
    wrongCheck[5] = static_cast<char>(wrongCheck.at(5) ^ 1);
    QTest::newRow("version 2 bad check") << "w" << s_SpaceKey << 0 << wrongCheck + QByteArray(30, 'x') << "BAD CHECK BYTES";
}

void CAESCrypterTest::verifyFailures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, key);
    QFETCH(int, truncate);
    QFETCH(QByteArray, replacement);
    QFETCH(QString, log);
    QString path = writeBlob(name, pattern(100));
    // The replacement goes to the same path, so the good blob written above is lost for these
    // rows.
    if (!replacement.isEmpty())
        path = writeRaw(name, replacement);
    // The blob has 4 + 100 + 22 = 126 bytes, so cutting one leaves 125.
    if (truncate > 0)
        QVERIFY(QFile::resize(path, QFileInfo(path).size() - truncate));
    // A failed decryption is logged as critical, while an unusable header is a warning.
    if (log == QLatin1String("VERIFY ENCRYPTION FAILED")) {
        expectLog(QtCriticalMsg, log);
    } else {
        expectLog(QtWarningMsg, log);
    }
    CAESVerify verify;
    QVERIFY(!verify.verifyBlob(key, path));
}

// Puts a version 2 header before a stream encrypted with version 1 set. That this verifies shows
// that the check bytes belong to the header and leave the encrypted stream as it is.
void CAESCrypterTest::versionTwoHeaders()
{
    QByteArray message(50 + 22, '\0');
    QBuffer in;
    in.setData(pattern(50));
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    CAESCrypter crypter;
    crypter.setVersion(1);
    QVERIFY(crypter.encryptStream(s_SpaceKey, &in, &out));
    const QString path = writeRaw(QStringLiteral("v2"), CAESCrypter::blobHeader(2) + out.data());
    CAESVerify verify;
    QVERIFY(verify.verifyBlob(s_SpaceKey, path));

    expectLog(QtCriticalMsg, QStringLiteral("VERIFY CANNOT OPEN"));
    QVERIFY(!verify.verifyBlob(s_SpaceKey, m_Dir.filePath(QStringLiteral("missing"))));
}

void CAESCrypterTest::deviceErrors()
{
    QBuffer in;
    in.setData(pattern(100));
    in.open(QIODevice::ReadOnly);
    CFullDevice full;
    CAESMd5Crypter crypter;
    // Filled beforehand, so that a failed encryption can be seen to leave the caller's digest
    // alone.
    QByteArray md5("untouched");
    QVERIFY(!crypter.encryptStream(s_SpaceKey, &in, &full, md5, nullptr, 0));
    QCOMPARE(crypter.getResultCode(), int(CAESCrypter::DeviceError));
    QCOMPARE(crypter.getErrorString(), QStringLiteral("Write error: No space left on device"));
    QCOMPARE(md5, QByteArray("untouched"));

    // Never opened, so reading from it returns an error and not an end of input.
    QBuffer closed;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    CAESCrypter reader;
    // Qt prints this warning itself. It has to be announced before the call that causes it, and
    // the test fails if it does not appear.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::read (QBuffer): device not open");
    QVERIFY(!reader.decryptStream(s_SpaceKey, &closed, &sink));
    QVERIFY(reader.getErrorString().startsWith(QStringLiteral("Read error: ")));
}

// A child process writes the input in two parts with a pause between them;
// the codec sees a read of 0 bytes long before the input ends.
void CAESCrypterTest::readsPausingInputToItsEnd_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("complete");
    const QString pause = QStringLiteral("cat \"$1\"; sleep 0.5; cat \"$2\"");
    QTest::newRow("process") << "process" << pause << true;
    // The braces put both parts and the pause under one redirection, so the fifo stays open for
    // writing throughout. Redirecting each cat separately would close it in between, and the
    // reader would take that for the end.
    QTest::newRow("fifo") << "fifo" << QStringLiteral("{ %1; } > \"$3\"").arg(pause) << true;
    // Never ends: the read fails after its timeout instead of ending short.
    QTest::newRow("stalled process") << "process" << QStringLiteral("cat \"$1\"; exec sleep 60") << false;
}

void CAESCrypterTest::readsPausingInputToItsEnd()
{
    QFETCH(QString, device);
    QFETCH(QString, script);
    QFETCH(bool, complete);
    // The two parts use different patterns, so a lost, repeated or swapped part shows in the
    // result.
    const QByteArray first = pattern(100000, 4);
    const QByteArray second = pattern(100000, 5);
    const QString firstPath = writeRaw(QStringLiteral("part-1"), first);
    const QString secondPath = writeRaw(QStringLiteral("part-2"), second);
    // Named after the row because the directory is shared and mkfifo() fails on a path that
    // exists.
    const QString fifoPath = m_Dir.filePath(QStringLiteral("fifo-") + QString::fromLatin1(QTest::currentDataTag()));
    if (device == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(fifoPath).constData(), 0600) == 0);

    QProcess writer;
    // The argument after the script becomes $0, which is why the three paths arrive as $1, $2 and
    // $3.
    writer.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script, QStringLiteral("sh"), firstPath,
                                              secondPath, fifoPath });
    QVERIFY(writer.waitForStarted(30000));
    QFile fifo(fifoPath);
    QIODevice *in = &writer;
    if (device == QLatin1String("fifo")) {
        // Opening a fifo for reading blocks until a writer opens it, so the child must already be
        // running.
        QVERIFY(fifo.open(QIODevice::ReadOnly));
        in = &fifo;
    }

    QBuffer encrypted;
    encrypted.open(QIODevice::WriteOnly);
    CAESCrypter crypter;
    // Set for the stalled row alone: the 0.5 s pause of the other rows is longer than 300 ms and
    // would make them fail.
    if (!complete)
        crypter.setReadTimeout(300);
    QCOMPARE(crypter.encryptStream(s_SpaceKey, in, &encrypted), complete);
    // Ends the stalled child, which would otherwise sleep on for a minute, before its QProcess is
    // destroyed.
    writer.kill();
    writer.waitForFinished(30000);
    if (!complete) {
        QCOMPARE(crypter.getResultCode(), int(CAESCrypter::DeviceError));
        QVERIFY(crypter.getErrorString().startsWith(QStringLiteral("Read error: no data for 300 ms")));
        return;
    }
    // Reopening puts the buffer back to its start, so decryption reads from the first encrypted
    // byte.
    encrypted.close();
    encrypted.open(QIODevice::ReadOnly);
    QBuffer plain;
    plain.open(QIODevice::WriteOnly);
    CAESCrypter decrypter;
    QVERIFY(decrypter.decryptStream(s_SpaceKey, &encrypted, &plain));
    QCOMPARE(plain.data().size(), first.size() + second.size());
    QVERIFY(plain.data() == first + second);
}

ZQ_TEST_MAIN(CAESCrypterTest)
#include "CAESCrypterTest.moc"
