#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#include "CTestEnvironment.h"
#include "sync/CPackageFile.h"

namespace {

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QByteArray deflateRaw(const QByteArray &data, int level)
{
    z_stream stream {};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

struct Entry
{
    QByteArray content;
    int level;
    bool raw;
};

// Writes the entries into the zip as the version cache does; every entry
// reaches the file once it is closed when commitEach is set.
bool writeEntries(QuaZip &zip, const QList<Entry> &entries, int first, bool commitEach)
{
    auto *device = qobject_cast<CPackageFile *>(zip.getIoDevice());
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        QuaZipNewInfo info(QStringLiteral("ENTRY%1").arg(first + i));
        info.dateTime = QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1));
        QuaZipFile file(&zip);
        const QByteArray data = entry.raw ? deflateRaw(entry.content, entry.level) : entry.content;
        if (entry.raw)
            info.uncompressedSize = ulong(entry.content.size());
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.content.constData()),
                                          uInt(entry.content.size())));
        if (!file.open(QIODevice::WriteOnly, info, nullptr, entry.raw ? crc : 0, Z_DEFLATED, entry.level, entry.raw))
            return false;
        // In blocks, as contents are copied.
        for (int at = 0; at < data.size(); at += 65536) {
            if (file.write(data.mid(at, 65536)) != qMin(65536, data.size() - at))
                return false;
        }
        file.close();
        if (file.getZipError() != ZIP_OK || (commitEach && device && !device->commitWrites()))
            return false;
    }
    return true;
}

// A package made with the first entries, then opened again for the rest.
bool writePackage(const QString &path, const QList<Entry> &entries, bool throughDevice, bool commitEach)
{
    const int half = entries.size() / 2;
    for (int pass = 0; pass < 2; ++pass) {
        const QList<Entry> part = pass == 0 ? entries.mid(0, half) : entries.mid(half);
        CPackageFile device(path);
        std::unique_ptr<QuaZip> zip(throughDevice ? new QuaZip(&device) : new QuaZip(path));
        zip->setAutoClose(false);
        if (!zip->open(pass == 0 ? QuaZip::mdCreate : QuaZip::mdAdd) || !writeEntries(*zip, part, pass == 0 ? 0 : half, commitEach))
            return false;
        zip->close();
        if (zip->getZipError() != ZIP_OK || (throughDevice && !device.commitWrites()))
            return false;
    }
    return true;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// The version packages' file as the zip writer sees it: the same bytes in
// the same places as a zip opened by its name, with writes held until the
// entry is complete.
class CPackageFileTest : public QObject
{
    Q_OBJECT

private slots:
    void samePackageAsAZipOpenedByName_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("raw");
        QTest::newRow("small deflated") << QList<int> { 20, 0, 300, 5000, 70000, 1 } << 6 << false;
        QTest::newRow("small stored") << QList<int> { 20, 0, 300, 5000 } << 0 << false;
        QTest::newRow("deflated ahead (raw)") << QList<int> { 20, 4096, 100000, 7 } << 1 << true;
        // Larger than what the device holds: the local header is put right
        // on the file, after the data went.
        QTest::newRow("entries beyond what is held")
            << QList<int> { 10, CPackageFile::MaxHeld + 5, 3 * CPackageFile::MaxHeld, 40 } << 0 << false;
        QTest::newRow("entries beyond what is held, raw")
            << QList<int> { 2 * CPackageFile::MaxHeld, 33, CPackageFile::MaxHeld - 10 } << 1 << true;
    }

    void samePackageAsAZipOpenedByName()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, level);
        QFETCH(bool, raw);
        QList<Entry> entries;
        for (int i = 0; i < sizes.size(); ++i)
            entries.append({ randomBytes(sizes.at(i), quint32(i + 1)), level, raw });
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString byName = dir.filePath(QStringLiteral("by-name"));
        const QString perEntry = dir.filePath(QStringLiteral("per-entry"));
        const QString atClose = dir.filePath(QStringLiteral("at-close"));
        QVERIFY(writePackage(byName, entries, false, false));
        QVERIFY(writePackage(perEntry, entries, true, true));
        QVERIFY(writePackage(atClose, entries, true, false));
        const QByteArray expected = fileBytes(byName);
        QCOMPARE(fileBytes(perEntry), expected);
        QCOMPARE(fileBytes(atClose), expected);

        QuaZip reader(perEntry);
        QVERIFY(reader.open(QuaZip::mdUnzip));
        QCOMPARE(reader.getEntriesCount(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            QVERIFY(reader.setCurrentFile(QStringLiteral("ENTRY%1").arg(i)));
            QuaZipFile file(&reader);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), entries.at(i).content);
        }
    }

    // A write the file refuses is told by the commit, with the system's
    // reason; what could not be written stays held.
    void aRefusedWriteFailsTheCommit()
    {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        CPackageFile device(QStringLiteral("/dev/full"));
        QVERIFY(device.open(QIODevice::WriteOnly));
        QCOMPARE(device.write(QByteArray(100, 'x')), qint64(100));
        QCOMPARE(device.size(), qint64(100));
        errno = 0;
        QVERIFY(!device.commitWrites());
        QCOMPARE(errno, ENOSPC);
        QVERIFY(!device.errorString().isEmpty());
        // More than is held goes to the file at once, and fails at once.
        CPackageFile large(QStringLiteral("/dev/full"));
        QVERIFY(large.open(QIODevice::WriteOnly));
        QCOMPARE(large.write(QByteArray(CPackageFile::MaxHeld + 1, 'y')), qint64(-1));
    }
};

ZQ_TEST_MAIN(CPackageFileTest)
#include "CPackageFileTest.moc"
