#include <QDir>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>
#include <algorithm>

#include "CApacheDavServer.h"
#include "CTestEnvironment.h"
#include "CTwoClientsFixture.h"

namespace {

// The longest Space root a member may have, and what a file's and a
// folder's path relative to such a root may then hold.
const int LongestRoot = 100;
const int FileBudget = 157;
const int FolderBudget = 144;

const int InvalidPathNameNotice = 3;
const qint64 Virtual = 0x20;
const qint64 InvalidPathName = 0x40;

QString named(QChar letter, int length)
{
    return QString(length, letter);
}

} // namespace

// A Space whose members keep it in roots of different lengths: A's is short,
// B's as long as the client allows. What A may send is measured against the
// budget every member can hold, not against A's own root, so whatever A
// keeps reaches B, and what B could not hold A refuses itself and says so.
class CTwoClientsPathLengthTest : public QObject
{
    Q_OBJECT

    CApacheDavServer m_Dav { false };
    CTwoClientsFixture f;
    QTemporaryDir m_Homes;

    QString pathA(const QString &relative) { return f.rootA() + QLatin1Char('/') + relative; }
    QString pathB(const QString &relative) { return f.rootB() + QLatin1Char('/') + relative; }

    bool notifiedA()
    {
        return f.a().command(QStringLiteral("notifications")).split(QLatin1Char(' ')).contains(
            QString::number(InvalidPathNameNotice));
    }

private slots:
    void initTestCase()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY(m_Homes.isValid());
        // B's root: its home folder "bob-device-XXXXXX" and "/spaces/Work".
        const int parentLength = LongestRoot - int(strlen("/bob-device-XXXXXX/spaces/Work"));
        const int padding = parentLength - m_Homes.path().length() - 1;
        QVERIFY2(padding > 0, "the temporary folder's path is too long for a Space root of 100 characters");
        const QString parentB = m_Homes.filePath(named(QLatin1Char('b'), padding));
        QVERIFY(QDir().mkpath(parentB));
        f.setHomeParents(QString(), parentB);
        QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
        const QString server = QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav"));
        QVERIFY2(f.setUp(server), qPrintable(f.errorText()));
        QCOMPARE(f.rootB().length(), LongestRoot);
        QVERIFY(f.rootA().length() < LongestRoot - 40);
    }

    void cleanupTestCase() { QVERIFY2(f.quit(), qPrintable(f.errorText())); }

    // Files and folders at the budget and one below reach B; one past it,
    // which A's own root could hold, stays on A's disk unrecorded, with the
    // notification for a name that cannot be kept in the Space.
    void entriesPastTheBudgetAreRefusedByTheirCreator()
    {
        struct Entry
        {
            QString name;
            bool isFolder;
            bool sent;
        };
        const QList<Entry> entries = {
            { named(QLatin1Char('f'), FileBudget - 1), false, true },
            { named(QLatin1Char('g'), FileBudget), false, true },
            { named(QLatin1Char('h'), FileBudget + 1), false, false },
            { named(QLatin1Char('d'), FolderBudget - 1), true, true },
            { named(QLatin1Char('e'), FolderBudget), true, true },
            { named(QLatin1Char('k'), FolderBudget + 1), true, false },
        };
        for (const Entry &entry : entries) {
            QVERIFY(entry.isFolder ? QDir().mkpath(pathA(entry.name))
                                   : CTwoClientsFixture::write(pathA(entry.name), entry.name.left(8).toLatin1()));
        }
        const auto arrived = [&](const Entry &entry) {
            const QFileInfo atB(pathB(entry.name));
            return entry.isFolder ? atB.isDir()
                                  : CTwoClientsFixture::read(atB.filePath()) == entry.name.left(8).toLatin1();
        };
        // Every entry is judged by then: the ones sent have arrived, and the
        // others were refused or recorded.
        QVERIFY(f.waitUntil([&] {
            for (const Entry &entry : entries) {
                if (entry.sent ? !arrived(entry)
                               : !notifiedA() && CTwoClientsFixture::rootFileFlags(f.a(), entry.name) < 0)
                    return false;
            }
            return true;
        }));
        for (const Entry &entry : entries) {
            if (entry.sent)
                continue;
            QCOMPARE(CTwoClientsFixture::rootFileFlags(f.a(), entry.name), qint64(-1));
            QVERIFY(QFileInfo::exists(pathA(entry.name)));
            QVERIFY(!QFileInfo::exists(pathB(entry.name)));
        }
        QVERIFY(notifiedA());
        // Out of the way of the later comparisons of both folders.
        for (const Entry &entry : entries) {
            if (!entry.sent)
                QVERIFY(entry.isFolder ? QDir().rmdir(pathA(entry.name)) : QFile::remove(pathA(entry.name)));
        }
    }

    // Names the name rules refuse: A keeps them on its disk unrecorded and
    // says so once per place (the change's history record marked failed,
    // the notification), B never hears of them (no virtual row either); a
    // file inside a refused folder goes unsaid, the folder stands for it.
    void namesTheRulesRefuseAreRefusedByTheirCreator()
    {
        const int uploadFailed = 170;
        const QStringList files = { QStringLiteral("colon:name.txt"), QStringLiteral("trailing dot."),
                                    QStringLiteral("CON"), QStringLiteral("bar|<\">.txt"),
                                    QStringLiteral("bell\x07.txt") };
        const QString folder = QStringLiteral("odd?dir");
        // Out of the way of the later comparisons of both folders, whatever happens here.
        auto tidy = qScopeGuard([&] {
            for (const QString &name : files)
                QFile::remove(pathA(name));
            QDir(pathA(folder)).removeRecursively();
        });
        for (const QString &name : files)
            QVERIFY(CTwoClientsFixture::write(pathA(name), "refused"));
        QVERIFY(CTwoClientsFixture::write(pathA(folder + QStringLiteral("/inside.txt")), "refused"));
        QVERIFY(CTwoClientsFixture::write(pathA(QStringLiteral("beside.txt")), "kept"));
        const QStringList told = QStringList(files) << folder;
        const auto failedRecords = [&] {
            QStringList subjects;
            for (const QVariantList &row : CTwoClientsFixture::rows(
                     f.a(), QStringLiteral("SELECT Subject FROM tbl_history WHERE Status = %1").arg(uploadFailed)))
                subjects << row.at(0).toString();
            return subjects;
        };
        const auto toldOf = [](const QStringList &subjects, const QString &name) {
            return std::count_if(subjects.cbegin(), subjects.cend(),
                                 [&name](const QString &subject) { return subject.contains(name); });
        };
        QVERIFY(f.waitUntil([&] {
            const QStringList subjects = failedRecords();
            for (const QString &name : told) {
                if (toldOf(subjects, name) == 0)
                    return false;
            }
            return CTwoClientsFixture::read(pathB(QStringLiteral("beside.txt"))) == "kept";
        }));
        // A's changes reach B in order: whatever A sent for them came before.
        QVERIFY(CTwoClientsFixture::write(pathA(QStringLiteral("after.txt")), "after"));
        QVERIFY(f.waitUntil([&] { return CTwoClientsFixture::read(pathB(QStringLiteral("after.txt"))) == "after"; }));
        const QStringList subjects = failedRecords();
        for (const QString &name : told) {
            QCOMPARE(toldOf(subjects, name), 1);
            for (CHarnessProcess *client : { &f.a(), &f.b() })
                QCOMPARE(CTwoClientsFixture::rootFileFlags(*client, name), qint64(-1));
            QVERIFY(QFileInfo::exists(pathA(name)));
            QVERIFY(!QFileInfo::exists(pathB(name)));
        }
        QCOMPARE(toldOf(subjects, QStringLiteral("inside.txt")), 0);
        QCOMPARE(CTwoClientsFixture::fileFlags(f.a(), QStringLiteral("/") + folder + QLatin1Char('/'),
                                               QStringLiteral("inside.txt")),
                 qint64(-1));
        QVERIFY(notifiedA());
        tidy.dismiss();
        for (const QString &name : files)
            QVERIFY(QFile::remove(pathA(name)));
        QVERIFY(QDir(pathA(folder)).removeRecursively());
        QString why;
        QVERIFY2(f.waitUntilInStep(&why), qPrintable(why));
    }

    // A folder moved deeper so that one file inside would pass the budget:
    // the rest of the folder moves on both sides, that file stays at its
    // place on both, and A's row for it matches its disk.
    void moveDeeperKeepsEntriesPastTheBudgetInPlace()
    {
        const QString deep = named(QLatin1Char('p'), 60);
        const QString longName = named(QLatin1Char('m'), 96) + QStringLiteral(".txt");
        QVERIFY(QDir().mkpath(pathA(deep)));
        QVERIFY(CTwoClientsFixture::write(pathA(QStringLiteral("box/small.txt")), "small"));
        QVERIFY(CTwoClientsFixture::write(pathA(QStringLiteral("box/") + longName), "long"));
        QVERIFY(f.waitUntil([&] {
            return CTwoClientsFixture::read(pathB(QStringLiteral("box/small.txt"))) == "small"
                && CTwoClientsFixture::read(pathB(QStringLiteral("box/") + longName)) == "long"
                && QFileInfo(pathB(deep)).isDir();
        }));
        QVERIFY(QDir().rename(pathA(QStringLiteral("box")), pathA(deep + QStringLiteral("/box"))));

        QVERIFY(f.waitUntil([&] {
            return CTwoClientsFixture::read(pathB(deep + QStringLiteral("/box/small.txt"))) == "small"
                && !QFileInfo::exists(pathB(QStringLiteral("box/small.txt")));
        }));
        QString why;
        QVERIFY2(f.waitUntilInStep(&why), qPrintable(why));
        for (CHarnessProcess *client : { &f.a(), &f.b() }) {
            const QString root = client == &f.a() ? f.rootA() : f.rootB();
            QCOMPARE(CTwoClientsFixture::read(root + QStringLiteral("/box/") + longName), QByteArray("long"));
            QVERIFY(!QFileInfo::exists(root + QLatin1Char('/') + deep + QStringLiteral("/box/") + longName));
            const qint64 flags = CTwoClientsFixture::fileFlags(*client, QStringLiteral("/box/"), longName);
            QVERIFY(flags >= 0);
            QCOMPARE(flags & (Virtual | InvalidPathName), qint64(0));
        }
    }
};

ZQ_TEST_MAIN(CTwoClientsPathLengthTest)
#include "CTwoClientsPathLengthTest.moc"
