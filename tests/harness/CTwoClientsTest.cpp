/*
 * Drives two clients through one shared Space, in which the test functions build on each other and
 * so depend on their order. The usual pattern is to change one client's folder, poll until the
 * other folder shows the change, then let compareClients() check both sides as a whole. The files
 * "a.txt" and "b.txt" are made by the first two functions and then edited, renamed or deleted by
 * later ones. The last two functions leave the folders different on purpose, so they do without
 * the whole comparison, and a new function that needs it belongs before them.
 */
#include <QtTest>

#include "CApacheDavServer.h"
#include "CTestEnvironment.h"
#include "CTwoClientsFixture.h"

// Two harness clients, each on its own data folder, keep a Space in step
// through Apache WebDAV on 127.0.0.1. After each step both Space folders
// hold the same files with the same bytes, and both version tables the same
// versions of each file, none twice.
class CTwoClientsTest : public QObject
{
    Q_OBJECT

    CApacheDavServer m_Dav { false };
    CTwoClientsFixture f;

    void compareClients()
    {
        // A failed check returns from this helper only: the test is marked as failed, but its
        // caller goes on with its next statement.
        QString why;
        QVERIFY2(f.waitUntilInStep(&why), qPrintable(why));
    }

    static bool write(const QString &path, const QByteArray &content) { return CTwoClientsFixture::write(path, content); }
    static QByteArray read(const QString &path) { return CTwoClientsFixture::read(path); }

private slots:
    void initTestCase()
    {
        // A skip here leaves out the test functions as well, not just this slot.
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
        const QString server = QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav"));
        QVERIFY2(f.setUp(server), qPrintable(f.errorText()));
    }

    void cleanupTestCase() { QVERIFY2(f.quit(), qPrintable(f.errorText())); }

    void fileFromAReachesB()
    {
        QVERIFY(write(f.rootA() + QStringLiteral("/a.txt"), "from alice"));
        // Polls for the bytes and not just for the name, so an empty or partly written file does
        // not end the wait.
        QVERIFY(f.waitUntil([&] { return read(f.rootB() + QStringLiteral("/a.txt")) == "from alice"; }));
        compareClients();
    }

    void fileFromBReachesA()
    {
        QVERIFY(write(f.rootB() + QStringLiteral("/b.txt"), "from bob"));
        QVERIFY(f.waitUntil([&] { return read(f.rootA() + QStringLiteral("/b.txt")) == "from bob"; }));
        compareClients();
    }

    void editGivesBTheNewVersion()
    {
        QVERIFY(write(f.rootA() + QStringLiteral("/a.txt"), "from alice, edited"));
        // "a.txt" is already in B from the first test, so only its content can tell that the edit
        // has arrived.
        QVERIFY(f.waitUntil(
            [&] { return read(f.rootB() + QStringLiteral("/a.txt")) == "from alice, edited"; }));
        compareClients();
    }

    void renameInBRenamesInA()
    {
        const QString rootB = f.rootB();
        QVERIFY(QFile::rename(rootB + QStringLiteral("/b.txt"), rootB + QStringLiteral("/b-renamed.txt")));
        QVERIFY(f.waitUntil([&] {
            const QString rootA = f.rootA();
            // Both halves are needed: the new name alone would also be there if B's rename had
            // reached A as a second file.
            return QFileInfo::exists(rootA + QStringLiteral("/b-renamed.txt")) && !QFileInfo::exists(rootA + QStringLiteral("/b.txt"));
        }));
        compareClients();
    }

    void deletionInAReachesB()
    {
        QVERIFY(QFile::remove(f.rootA() + QStringLiteral("/a.txt")));
        // An absent file proves a deletion only because an earlier test saw "a.txt" arrive in B.
        QVERIFY(f.waitUntil([&] { return !QFileInfo::exists(f.rootB() + QStringLiteral("/a.txt")); }));
        compareClients();
    }

    void folderArrivesWhole()
    {
        const QString rootA = f.rootA();
        for (int i = 0; i < 5; ++i)
            QVERIFY(write(rootA + QStringLiteral("/docs/sub/f%1.txt").arg(i), QByteArray::number(i)));
        // The file written last serves as the signal to go on. It says nothing about the other
        // four, which compareClients() checks.
        QVERIFY(f.waitUntil([&] { return QFileInfo::exists(f.rootB() + QStringLiteral("/docs/sub/f4.txt")); }));
        compareClients();
    }

    void readOnlyStaysReadOnly()
    {
        const QString path = f.rootA() + QStringLiteral("/ro.txt");
        QVERIFY(write(path, "read only"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QVERIFY(f.waitUntil([&] { return QFileInfo::exists(f.rootB() + QStringLiteral("/ro.txt")); }));
        // Root may write anything: the bits tell.
        const QFileDevice::Permissions writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        // Masks out the read bits, which may differ between the sides; a file with owner and group
        // read leaves 0 here.
        QCOMPARE(int(QFile::permissions(f.rootB() + QStringLiteral("/ro.txt")) & writeBits), 0);
        compareClients();
    }

    void manySmallFiles()
    {
        const QString rootA = f.rootA();
        // Multiples of seven, from 0 to 1743, give each file its own content, so files swapped
        // between names would show.
        for (int i = 0; i < 250; ++i)
            QVERIFY(write(rootA + QStringLiteral("/many/%1.txt").arg(i), QByteArray::number(i * 7)));
        QVERIFY(f.waitUntil([&] {
            return QDir(f.rootB() + QStringLiteral("/many")).entryList(QDir::Files).size() == 250;
        }));
        compareClients();
    }

    // A tree of 20 folders and 200 files renamed in A arrives renamed in B,
    // nothing left at the old name and no version of a file twice.
    void renamedTreeArrivesRenamed()
    {
        const QString rootA = f.rootA();
        for (int folder = 0; folder < 20; ++folder) {
            // The content numbers the files through the whole tree, from 0 to 199: file 9 in
            // folder 19 holds "199".
            for (int file = 0; file < 10; ++file)
                QVERIFY(write(rootA + QStringLiteral("/tree/s%1/f%2.txt").arg(folder).arg(file),
                              QByteArray::number(folder * 10 + file)));
        }
        QVERIFY(f.waitUntil(
            [&] { return CTwoClientsFixture::tree(f.rootB() + QStringLiteral("/tree")).size() == 200; }));
        // The tree has to be settled on both sides first, so that the rename meets finished files
        // and not uploads still under way.
        compareClients();
        QVERIFY(QDir().rename(rootA + QStringLiteral("/tree"), rootA + QStringLiteral("/renamed")));
        QVERIFY(f.waitUntil([&] {
            const QString rootB = f.rootB();
            return !QFileInfo::exists(rootB + QStringLiteral("/tree"))
                && CTwoClientsFixture::tree(rootB + QStringLiteral("/renamed")).size() == 200;
        }));
        compareClients();
        // tree() gave 200 entries for 200 files in 20 folders, so it leaves folders out, and they
        // are counted here.
        QCOMPARE(QDir(f.rootB() + QStringLiteral("/renamed")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 20);
    }

    // A file "plan" made in A and a folder "PLAN" with a file made in B
    // while both were offline: once both have both entries, each folder
    // holds exactly one of the two names, and keeps it.
    void namesThatDifferInCaseLeaveOneOnEachSide()
    {
        // Both go offline before either writes, so that neither client can learn of the other's
        // entry and avoid the clash.
        QCOMPARE(f.a().command(QStringLiteral("offline")), QStringLiteral("ok"));
        QCOMPARE(f.b().command(QStringLiteral("offline")), QStringLiteral("ok"));
        QVERIFY(write(f.rootA() + QStringLiteral("/plan"), "a file"));
        QVERIFY(write(f.rootB() + QStringLiteral("/PLAN/inside.txt"), "in a folder"));
        QCOMPARE(f.a().command(QStringLiteral("online")), QStringLiteral("ok"));
        QCOMPARE(f.b().command(QStringLiteral("online")), QStringLiteral("ok"));
        const auto names = [](const QString &root) {
            return QDir(root)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .filter(QStringLiteral("plan"), Qt::CaseInsensitive);
        };
        // Both entries known: "name flags" of the rows of either name.
        const auto known = [](CHarnessProcess &client) {
            QStringList entries;
            for (const QVariantList &row : CTwoClientsFixture::rows(
                     client, QStringLiteral("SELECT Path || Name, Flags FROM tbl_file WHERE lower(Name) = 'plan'")))
                entries << row.value(0).toString() + QLatin1Char(' ') + row.value(1).toString();
            // The query asks for no order, so sorting keeps the printed state the same from run to
            // run.
            entries.sort();
            return entries;
        };
        QString state;
        const bool settled = f.waitUntil([&] {
            const QStringList rowsA = known(f.a());
            const QStringList rowsB = known(f.b());
            // Rebuilt at each poll, so a timeout reports what was last seen: the names on disk
            // and, in brackets, the rows of each client.
            state = QStringLiteral("A %1 (%2), B %3 (%4)")
                        .arg(names(f.rootA()).join(QLatin1Char(',')), rowsA.join(QLatin1Char(',')),
                             names(f.rootB()).join(QLatin1Char(',')), rowsB.join(QLatin1Char(',')));
            return rowsA.size() == 2 && rowsB.size() == 2 && names(f.rootA()).size() == 1
                && names(f.rootB()).size() == 1;
        });
        QVERIFY2(settled, qPrintable(state));
        // The condition never holds, so this simply lets five seconds pass. The counts are then
        // taken again, to catch a client that swaps or adds a name after it seemed settled.
        f.waitUntil([] { return false; }, 5000);
        QCOMPARE(names(f.rootA()).size(), 1);
        QCOMPARE(names(f.rootB()).size(), 1);
        for (const QString &root : { f.rootA(), f.rootB() }) {
            // Either name may win on either side. The size checks above make first() valid, and
            // the content shows that the entry is the original one and not an empty shell.
            if (names(root).first() == QLatin1String("plan"))
                QCOMPARE(read(root + QStringLiteral("/plan")), QByteArray("a file"));
            else
                QCOMPARE(read(root + QStringLiteral("/PLAN/inside.txt")), QByteArray("in a folder"));
        }
    }

    // Last: each folder keeps its own edit, so the folders stay apart.
    void sameFileEditedOnBothSides()
    {
        const QString rootA = f.rootA();
        const QString rootB = f.rootB();
        const QString name = QStringLiteral("both.txt");
        // The root folder's path is "/", followed by a separating slash and the name, which gives
        // "//both.txt".
        const QString key = QStringLiteral("//") + name;
        bool duplicates = false;
        QVERIFY(write(rootA + QLatin1Char('/') + name, "first"));
        // Both sides hold the first version. (The folders as a whole may
        // differ already: the name clash before this leaves each side the
        // name it had.)
        QVERIFY(f.waitUntil([&] {
            // Waiting for one version on each side gives the counts below a common start: one now,
            // two after the own edit, three after the exchange.
            return read(rootB + QLatin1Char('/') + name) == "first"
                && CTwoClientsFixture::versions(f.a(), &duplicates).value(key).size() == 1
                && CTwoClientsFixture::versions(f.b(), &duplicates).value(key).size() == 1;
        }));

        // Both edit before either hears of the other's version.
        QCOMPARE(f.a().command(QStringLiteral("offline")), QStringLiteral("ok"));
        QCOMPARE(f.b().command(QStringLiteral("offline")), QStringLiteral("ok"));
        QVERIFY(write(rootA + QLatin1Char('/') + name, "edited by alice"));
        QVERIFY(write(rootB + QLatin1Char('/') + name, "edited by bob"));
        QVERIFY(f.waitUntil([&] {
            // While offline, each client must have recorded its own edit: "first" and that edit
            // make two. Going online sooner could let one side receive the other's version before
            // its own was recorded.
            return CTwoClientsFixture::versions(f.a(), &duplicates).value(key).size() == 2 && CTwoClientsFixture::versions(f.b(), &duplicates).value(key).size() == 2;
        }));
        QCOMPARE(f.a().command(QStringLiteral("online")), QStringLiteral("ok"));
        QCOMPARE(f.b().command(QStringLiteral("online")), QStringLiteral("ok"));

        QVERIFY(f.waitUntil([&] {
            // Three versions on each side: the shared first one and both edits, so neither edit
            // has replaced the other.
            return CTwoClientsFixture::versions(f.a(), &duplicates).value(key).size() == 3 && CTwoClientsFixture::versions(f.b(), &duplicates).value(key).size() == 3;
        }));
        const qint64 VersionConflict = 0x8;
        QVERIFY(f.waitUntil([&] {
            // The flag is one bit among several, hence the mask and not a comparison with the
            // whole value.
            return (CTwoClientsFixture::rootFileFlags(f.a(), name) & VersionConflict)
                && (CTwoClientsFixture::rootFileFlags(f.b(), name) & VersionConflict);
        }));
        // Each side keeps its own edit in its folder; the versions agree.
        bool duplicatesA = false;
        bool duplicatesB = false;
        QVERIFY(f.waitUntil([&] {
            bool readA = false;
            bool readB = false;
            // The calls fill readA and readB, so these are tested after the comparison. Without
            // them, two failed reads could pass as equal tables.
            return CTwoClientsFixture::versions(f.a(), &duplicatesA, &readA) == CTwoClientsFixture::versions(f.b(), &duplicatesB, &readB)
                && readA && readB;
        }));
        QVERIFY(!duplicatesA && !duplicatesB);
    }
};

ZQ_TEST_MAIN(CTwoClientsTest)
#include "CTwoClientsTest.moc"
