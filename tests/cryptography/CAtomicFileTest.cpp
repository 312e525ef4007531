/*
 * Checks atomic writing of small files and the clearing of temporaries that earlier runs left
 * behind. File modes are tested under several umasks, symbolic links must be refused for reading
 * and writing, and the clearing must remove a file only if its name, age, kind and owner all fit.
 * Small helpers read and write files directly, so the expected state does not depend on the class
 * under test. Rows share one temporary directory and keep apart by using their row name in the
 * paths.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "CTestEnvironment.h"
#include "cryptography/CAtomicFile.h"

namespace {

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeRaw(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Uses lstat(), so a link would report its own mode and not that of its target. The mask strips
// the file type and keeps the permission bits; a failure gives 0.
mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Opened with ReadWrite because WriteOnly would empty the file, and setFileTime() needs it open.
bool setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Sets the umask for one scope. The umask belongs to the whole process, so the destructor puts
// back the old value even when a failed check returns early.
class CUmask
{
public:
    explicit CUmask(mode_t mask) : m_Old(::umask(mask)) {}
    ~CUmask() { ::umask(m_Old); }

private:
    mode_t m_Old;
};

} // namespace

class CAtomicFileTest : public QObject
{
    Q_OBJECT

private slots:
    void modeHoldsWhateverTheUmask_data();
    void modeHoldsWhateverTheUmask();
    void refusesSymbolicLinks();
    void removesOnlyOwnStaleTemporaries_data();
    void removesOnlyOwnStaleTemporaries();

private:
    QTemporaryDir m_Dir;
};

void CAtomicFileTest::modeHoldsWhateverTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<int>("mode");
    const int ownerOnly = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTest::newRow("new file, umask 000") << 0 << false << ownerOnly << 0600;
    QTest::newRow("new file, umask 022") << 022 << false << ownerOnly << 0600;
    QTest::newRow("replacing a 0666 file") << 0 << true << ownerOnly << 0600;
    // Passing no permissions does not mean mode 0: the file still gets 0600.
    QTest::newRow("none given: owner only") << 0 << false << 0 << 0600;
    // A umask of 077 would reduce 0640 to 0600 if the mode were merely passed at creation, so 0640
    // shows that the umask has no say.
    QTest::newRow("explicit, umask 077") << 077 << false
                                         << int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup)
                                         << 0640;
}

void CAtomicFileTest::modeHoldsWhateverTheUmask()
{
    QFETCH(int, mask);
    QFETCH(bool, replace);
    QFETCH(int, permissions);
    QFETCH(int, mode);
    const QString path = m_Dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    if (replace) {
        QVERIFY(writeRaw(path, "old"));
        // The umask also filters the mode of the file just created, so 0666 has to be set
        // explicitly.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
    }
    {
        // Limited to this block, so the checks below run with the usual umask.
        CUmask umask(mode_t(mask & 0777));
        QVERIFY(CAtomicFile::write(CPath(path), QByteArray("secret"), QFileDevice::Permissions(permissions)));
    }
    QCOMPARE(readAll(path), QByteArray("secret"));
    QCOMPARE(int(modeOf(path)), mode);
    // One file bearing the row's name means that no temporary was left beside it.
    QCOMPARE(QDir(m_Dir.path()).entryList(QDir::Files).filter(QString::fromLatin1(QTest::currentDataTag())).size(), 1);
}

void CAtomicFileTest::refusesSymbolicLinks()
{
    const QString target = m_Dir.filePath(QStringLiteral("precious"));
    const QString link = m_Dir.filePath(QStringLiteral("link"));
    QVERIFY(writeRaw(target, "keep me"));
    QVERIFY(QFile::link(target, link));

    QString errorText;
    QVERIFY(!CAtomicFile::write(CPath(link), QByteArray("replaced"), {}, &errorText));
    QVERIFY(!errorText.isEmpty());
    QByteArray contents;
    QVERIFY(!CAtomicFile::read(CPath(link), contents));
    // Replacing by rename would have put a regular file where the link was; writing through the
    // link would have changed the target checked next.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("keep me"));
    // The same read succeeds on the target's own path, so it was the link that was refused.
    QVERIFY(CAtomicFile::read(CPath(target), contents));
    QCOMPARE(contents, QByteArray("keep me"));
    // Nothing left over beside the two.
    QCOMPARE(QDir(m_Dir.path()).entryList({ QStringLiteral("link*") }, QDir::AllEntries | QDir::System).size(), 1);
}

void CAtomicFileTest::removesOnlyOwnStaleTemporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("old");
    QTest::addColumn<bool>("removed");
    // A temporary is the store's name, a dot and six letters or digits. The rows below break one
    // condition at a time.
    QTest::newRow("ours, stale") << "WOLQ.Keys.aB3dE9" << "file" << true << true;
    QTest::newRow("written since we started") << "WOLQ.Keys.aB3dE9" << "file" << false << false;
    QTest::newRow("five characters") << "WOLQ.Keys.aB3dE" << "file" << true << false;
    QTest::newRow("seven characters") << "WOLQ.Keys.aB3dE9x" << "file" << true << false;
    QTest::newRow("not a letter or digit") << "WOLQ.Keys.aB3-E9" << "file" << true << false;
    // As long as a matching name, 16 characters, so comparing lengths would not tell them apart.
    QTest::newRow("another file's name") << "WOLQ.Key.aB3dE9x" << "file" << true << false;
    QTest::newRow("the file itself") << "WOLQ.Keys" << "file" << true << false;
    QTest::newRow("a link") << "WOLQ.Keys.aB3dE9" << "link" << true << false;
    QTest::newRow("a folder") << "WOLQ.Keys.aB3dE9" << "folder" << true << false;
    QTest::newRow("another user's") << "WOLQ.Keys.aB3dE9" << "foreign" << true << false;
}

void CAtomicFileTest::removesOnlyOwnStaleTemporaries()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, old);
    QFETCH(bool, removed);
    // Without root the chown() below would fail, so the row is skipped and not reported as an
    // error.
    if (kind == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");

    // Several rows plant the same name, so each gets a folder of its own and the count covers one
    // candidate.
    const QString folder = m_Dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    const QString store = folder + QStringLiteral("/WOLQ.Keys");
    const QString planted = folder + QLatin1Char('/') + name;
    const QString outside = m_Dir.filePath(QStringLiteral("outside-") + QString::fromLatin1(QTest::currentDataTag()));
    const QDateTime lastYear = QDateTime::currentDateTimeUtc().addDays(-365);
    // In the row for the file itself, the planted file is the store and is written further down.
    if (name != QLatin1String("WOLQ.Keys"))
        QVERIFY(writeRaw(store, "current keys"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(planted));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(writeRaw(outside, "not ours to remove"));
        // The target is made old, so a check that followed the link would find a stale file.
        QVERIFY(setModified(outside, lastYear));
        QVERIFY(QFile::link(outside, planted));
    } else {
        QVERIFY(writeRaw(planted, "a copy of the keys"));
        if (kind == QLatin1String("foreign"))
            QVERIFY(::chown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);
        // Comes after the writing, which would set the modification time to now again.
        if (old)
            QVERIFY(setModified(planted, lastYear));
    }

    QCOMPARE(CAtomicFile::removeStaleTemporaries(CPath(store)), removed ? 1 : 0);
    // exists() follows links and is false for one whose target is gone, so the link itself is
    // asked for as well.
    QCOMPARE(QFileInfo::exists(planted) || QFileInfo(planted).isSymLink(), !removed);
    QCOMPARE(readAll(store), name == QLatin1String("WOLQ.Keys") ? QByteArray("a copy of the keys")
                                                                 : QByteArray("current keys"));
    // Following the link when removing would have hit this file outside the store's folder.
    if (kind == QLatin1String("link"))
        QCOMPARE(readAll(outside), QByteArray("not ours to remove"));
}

ZQ_TEST_MAIN(CAtomicFileTest)
#include "CAtomicFileTest.moc"
