/*
 * Checks the reading ahead of file contents against real files in a fresh temporary folder. The
 * first two tests call the static prepare() on one file at a time and compare size, checksums and
 * deflated data with values worked out here, or expect a refusal. The later tests go through a
 * queue object: files are added, start() sets the preparing going, the test waits on
 * preparedCount() and then collects with take(). Files are written first and the change clock is
 * passed before preparing, because with a quiet period of zero a file must still have been stamped
 * earlier.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <zlib.h>

#include "CTestEnvironment.h"
#include "sync/CContentPrefetch.h"

namespace {

// Undoes a deflate stream with the windowBits it was made with; a negative value, such as -12,
// tells zlib to expect raw data without header or checksum. A failure comes back as a short text,
// which differs from the contents tested here and so fails the caller's comparison.
QByteArray inflateRaw(const QByteArray &deflated, int windowBits, qint64 size)
{
    z_stream stream {};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return QByteArray("inflateInit2 failed");
    // One byte more than expected leaves room to notice a stream that is too long. Exactly one
    // extra byte gives a result of size + 1, and more than that ends without Z_STREAM_END, so
    // neither can pass for the right content.
    QByteArray out(int(size) + 1, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(deflated.constData()));
    stream.avail_in = uInt(deflated.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // The whole input and all the output room are given at once, so one call with Z_FINISH must
    // reach the end of the stream. Any other result means cut, damaged or overlong data.
    const int result = inflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray("inflate failed");
}

// The same seed gives the same bytes on every run, so a failure can be repeated. Random bytes
// hardly compress, which covers the case where deflating gains nothing.
QByteArray randomBytes(int size, quint32 seed)
{
    // fillRange() writes whole 32-bit words, so the buffer is made larger and cut back afterwards.
    // For a size of 5 the buffer has 9 bytes and 9 / 4 = 2 words fill 8 of them; without the extra
    // 4 a single word would leave the fifth byte unset.
    QByteArray bytes(size + 4, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    bytes.resize(size);
    return bytes;
}

} // namespace

// Content read ahead of the archiver's import: what is prepared is what the
// entry must hold, files that may still change are left to the import, and a
// run's files are handed over in the run's order.
class CContentPrefetchTest : public QObject
{
    Q_OBJECT

private:
    // Replaced by init() before each test and each data row; the old folder is deleted with its
    // files, so no row finds what another one wrote.
    QScopedPointer<QTemporaryDir> m_Folder;
    CPath m_Root;

    QString pathOf(const QString &name) const { return m_Folder->path() + QLatin1Char('/') + name; }

    bool write(const QString &name, const QByteArray &content)
    {
        QFile file(pathOf(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // Past the step of the clock that stamps changes: a file written before
    // counts as quiet with no quiet period.
    static void passChangeClock() { QTest::qWait(50); }

private slots:
    void init()
    {
        m_Folder.reset(new QTemporaryDir);
        QVERIFY(m_Folder->isValid());
        m_Root = CPath::fromLocalPath(m_Folder->path());
    }

    void preparedContentIsTheFilesEntry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("rule");
        QTest::newRow("one byte") << QByteArray("x") << QString();
        QTest::newRow("text") << QByteArray("some text\n").repeated(900) << QString();
        // The limit itself still counts as small enough: this file has exactly MaxFileSize bytes,
        // while the "too large" row of the next test has one more.
        QTest::newRow("random, largest read ahead") << randomBytes(int(CContentPrefetch::MaxFileSize), 3) << QString();
        QTest::newRow("stored by a rule") << randomBytes(5000, 4) << QStringLiteral("level=0:*.bin");
        // The 9-byte pattern repeated 700 times gives 6300 bytes, more than the 4096-byte window
        // that windowbits=-12 stands for, so the window has to slide while deflating.
        QTest::newRow("rule's window and strategy")
            << QByteArray("abcabcabd").repeated(700)
            << QStringLiteral("level=9;windowbits=-12;memlevel=9;strategy=1:*.bin");
    }

    void preparedContentIsTheFilesEntry()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, rule);
        CFilterItem filter;
        // Without a rule the filter keeps its default values, and those then also supply the
        // windowBits for inflating below.
        if (!rule.isEmpty())
            QVERIFY(filter.setFilter(rule));
        QVERIFY(write(QStringLiteral("f.bin"), content));
        passChangeClock();
        const auto prepared
            = CContentPrefetch::prepare(m_Root, CPath::fromLocalPath(pathOf(QStringLiteral("f.bin"))), filter, 0);
        QVERIFY(prepared);
        QVERIFY(prepared->suits(filter, content.size()));
        QCOMPARE(prepared->stamp.size, qint64(content.size()));
        QCOMPARE(prepared->md5, QCryptographicHash::hash(content, QCryptographicHash::Md5));
        QCOMPARE(prepared->crc,
                 quint32(crc32(0, reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size()))));
        // The deflated bytes are judged by inflating them, not against a fixed byte string,
        // because different zlib builds may produce different valid streams for the same content.
        QVERIFY(inflateRaw(prepared->deflated, filter.windowBits, content.size()) == content);
        // Only the level is changed, to a value sure to differ: 1 becomes 2, anything else becomes
        // 1. Content prepared under one rule must not be used for another, nor for a file whose
        // size has changed since.
        CFilterItem other = filter;
        other.level = filter.level == 1 ? 2 : 1;
        QVERIFY(!prepared->suits(other, content.size()));
        QVERIFY(!prepared->suits(filter, content.size() + 1));
    }

    void onlyQuietRegularFilesBelowTheRoot_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("quietNs");
        // Only this row passes a real quiet period. The others pass 0, so their refusal must come
        // from what or where the file is and not from its age.
        QTest::newRow("changed within the quiet period") << QStringLiteral("fresh") << CContentPrefetch::QuietNs;
        QTest::newRow("too large") << QStringLiteral("large") << qint64(0);
        QTest::newRow("link") << QStringLiteral("link") << qint64(0);
        QTest::newRow("folder") << QStringLiteral("folder") << qint64(0);
        QTest::newRow("FIFO") << QStringLiteral("fifo") << qint64(0);
        QTest::newRow("missing") << QStringLiteral("missing") << qint64(0);
        QTest::newRow("outside the root") << QStringLiteral("../outside") << qint64(0);
    }

    void onlyQuietRegularFilesBelowTheRoot()
    {
        QFETCH(QString, name);
        QFETCH(qint64, quietNs);
        QVERIFY(write(QStringLiteral("fresh"), "content"));
        QVERIFY(write(QStringLiteral("large"), QByteArray(int(CContentPrefetch::MaxFileSize) + 1, 'a')));
        // The link points to a file that could be prepared itself, so the refusal can only come
        // from its being a link.
        QVERIFY(QFile::link(pathOf(QStringLiteral("fresh")), pathOf(QStringLiteral("link"))));
        QVERIFY(QDir().mkdir(pathOf(QStringLiteral("folder"))));
        // Opening a FIFO for reading normally blocks until a writer appears, so a prepare() that
        // opened it like a plain file would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(pathOf(QStringLiteral("fifo"))).constData(), 0600), 0);
        QTemporaryDir beside;
        QVERIFY(QFile::copy(pathOf(QStringLiteral("fresh")), beside.path() + QStringLiteral("/outside")));
        passChangeClock();
        // The "../outside" name is only a marker. That row uses an existing regular file in a
        // second temporary folder and narrows the root to "folder", so the file's place is the one
        // thing wrong with it.
        const CPath root
            = name.startsWith(QLatin1String("..")) ? CPath::fromLocalPath(pathOf(QStringLiteral("folder"))) : m_Root;
        const CPath source = name.startsWith(QLatin1String(".."))
            ? CPath::fromLocalPath(beside.path() + QStringLiteral("/outside"))
            : CPath::fromLocalPath(pathOf(name));
        QVERIFY(!CContentPrefetch::prepare(root, source, CFilterItem(), quietNs));
        // The same file once quiet is prepared.
        QVERIFY(
            CContentPrefetch::prepare(m_Root, CPath::fromLocalPath(pathOf(QStringLiteral("fresh"))), CFilterItem(), 0));
    }

    // take() hands a file's content over once, in the run's order: files
    // asked for before the one taken are given up, a file asked for twice is
    // read ahead once, and files never asked for get nothing.
    void takeFollowsTheRunsOrder()
    {
        QStringList names;
        // File i holds its own digit 100 + i times, so content and size both tell which file was
        // handed over: f7 has 107 bytes.
        for (int i = 0; i < 8; ++i) {
            names << QStringLiteral("f%1").arg(i);
            QVERIFY(write(names.last(), QByteArray::number(i).repeated(100 + i)));
        }
        passChangeClock();
        const auto pathOfName = [this](const QString &name) { return CPath::fromLocalPath(pathOf(name)); };
        CContentPrefetch prefetch(m_Root, {});
        prefetch.setQuietNs(0);
        for (const QString &name : names)
            prefetch.add(pathOfName(name));
        prefetch.add(pathOfName(names.first()));
        QCOMPARE(prefetch.count(), names.size());
        prefetch.start();
        // All eight are ready before the first take(), so an empty result below comes from the
        // order rules and not from work still under way.
        QTRY_COMPARE(prefetch.preparedCount(), names.size());

        const auto first = prefetch.take(pathOfName(QStringLiteral("f0")));
        QVERIFY(first);
        QCOMPARE(first->md5, QCryptographicHash::hash(QByteArray("0").repeated(100), QCryptographicHash::Md5));
        // Taking f3 passes over f1 and f2 and gives them up, which is why f2 yields nothing next
        // although it had been prepared.
        QVERIFY(prefetch.take(pathOfName(QStringLiteral("f3"))));
        QVERIFY(!prefetch.take(pathOfName(QStringLiteral("f2"))));
        QVERIFY(!prefetch.take(pathOfName(QStringLiteral("f3"))));
        QVERIFY(!prefetch.take(pathOfName(QStringLiteral("unknown"))));
        const auto last = prefetch.take(pathOfName(QStringLiteral("f7")));
        QVERIFY(last);
        QCOMPARE(last->stamp.size, qint64(107));
        // Only f0, f3 and f7 count; the three requests that got nothing do not.
        QCOMPARE(prefetch.handedOut(), 3);
    }

    // A preparing thread keeps its deflate stream from file to file: files
    // of different rules in turn are each deflated with their own.
    void rulesChangeFromFileToFile()
    {
        QList<CFilterItem> rules;
        for (const char *line :
             { "level=0:*.stored", "level=9;strategy=1:*.filtered", "windowbits=-10;memlevel=3:*.small" }) {
            CFilterItem rule;
            QVERIFY(rule.setFilter(QLatin1String(line)));
            rules << rule;
        }
        const QStringList suffixes { QStringLiteral("stored"), QStringLiteral("filtered"), QStringLiteral("small"),
                                     QStringLiteral("plain") };
        QHash<QString, QByteArray> contents;
        QStringList names;
        // The suffix changes with each file, so neighbours in the queue fall under different
        // rules. Even the shortest content, 50 * 18 + 300 = 1200 bytes, is larger than the
        // 1024-byte window of windowbits=-10.
        for (int i = 0; i < 24; ++i) {
            names << QStringLiteral("h%1.%2").arg(i).arg(suffixes.at(i % 4));
            contents[names.last()] = QByteArray("text that repeats ").repeated(50 + i) + randomBytes(300, quint32(i));
            QVERIFY(write(names.last(), contents[names.last()]));
        }
        passChangeClock();
        // The first matching rule wins. For a "plain" file no rule matches, and the filter is left
        // as the caller passed it, which is why the loop below starts each file with a new one.
        const auto ruleFor = [rules](const CPath &source, CFilterItem &filter) {
            for (const CFilterItem &rule : rules) {
                if (rule.matches(source.toString())) {
                    filter = rule;
                    return true;
                }
            }
            return false;
        };
        CContentPrefetch prefetch(m_Root, ruleFor);
        prefetch.setQuietNs(0);
        for (const QString &name : names)
            prefetch.add(CPath::fromLocalPath(pathOf(name)));
        prefetch.start();
        QTRY_COMPARE(prefetch.preparedCount(), names.size());
        // Taken in the order of adding; any other order would give up the files passed over.
        for (const QString &name : names) {
            const CPath source = CPath::fromLocalPath(pathOf(name));
            const auto prepared = prefetch.take(source);
            QVERIFY(prepared);
            CFilterItem filter;
            ruleFor(source, filter);
            const QByteArray &content = contents.value(name);
            QVERIFY2(prepared->suits(filter, content.size()), qPrintable(name));
            QVERIFY2(inflateRaw(prepared->deflated, filter.windowBits, content.size()) == content, qPrintable(name));
            QCOMPARE(prepared->md5, QCryptographicHash::hash(content, QCryptographicHash::Md5));
        }
    }

    // A run that ends early leaves work queued: the prefetch ends without it.
    void endsWithWorkLeft()
    {
        for (int i = 0; i < 300; ++i)
            QVERIFY(write(QStringLiteral("g%1").arg(i), randomBytes(20000, quint32(i))));
        passChangeClock();
        CContentPrefetch prefetch(m_Root, {});
        prefetch.setQuietNs(0);
        for (int i = 0; i < 300; ++i)
            prefetch.add(CPath::fromLocalPath(pathOf(QStringLiteral("g%1").arg(i))));
        prefetch.start();
        // This tells that some file is ready, not which one; take() must still deliver g0.
        QTRY_VERIFY(prefetch.preparedCount() > 0);
        QVERIFY(prefetch.take(CPath::fromLocalPath(pathOf(QStringLiteral("g0")))));
        // With work still left at this point, the prefetch is destroyed at the end of the scope. A
        // destructor that never came back would hang the test.
        QVERIFY(prefetch.preparedCount() < 300);
    }
};

ZQ_TEST_MAIN(CContentPrefetchTest)
#include "CContentPrefetchTest.moc"
