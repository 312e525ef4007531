/*
 * Exercises the shell folder lookup, the writing and reading of desktop entries, the creation of
 * shortcuts, and the adding, finding and removing of the program's autostart entry. Before a test
 * runs, init() empties the autostart folder of the test home and starts a new log recorder, so the
 * test begins without entries and can check which critical messages the code under test produced.
 * The autostart tests plant files with writeEntry(), call CAutoStart and then compare the folder's
 * listing from entries() with what should be left.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "system/CAutoStart.h"
#include "system/CShellGlobalWindows.h"
#include "system/CShellLinkWindows.h"
#include "system/platform/CDesktopEntry.h"

// Shell folders, shortcuts as desktop entries and links, and the autostart
// entry of the program. Everything happens under the test's own home.
class CAutoStartTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void csidlOfKinds_data();
    void csidlOfKinds();
    void specialFolders();
    void execRoundTrip_data();
    void execRoundTrip();
    void writeNeverFollowsALink();
    void createShortCutRefusesIncompleteLinks();
    void createShortCutWritesAnEntryOrALink();

    void addCreatesTheEntryAndItsFolder();
    void addKeepsAnExistingEntryAndRemoveDeletesIt();
    void duplicatesOfThisProgramAreRemoved();
    void otherProgramsAreLeftAlone();
    void portableInstallationCreatesNothing();
    void failuresAreReported();

private:
    // The path comes from the lookup under test and is not spelled out here, so the helpers below
    // follow whatever STARTUP resolves to. specialFolders() checks separately that it ends in
    // "/autostart".
    QString autostartFolder() const { return CShellGlobalWindows::getShellSpecialFolderPath(CShellGlobalWindows::STARTUP).toString(); }
    QString entryPath(const QString &name) const { return autostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop"); }
    void writeEntry(const QString &name, const QString &program) const;
    // Sorted by name, so a comparison with a fixed list does not depend on the order the file
    // system delivers. A missing folder gives an empty list.
    QStringList entries() const { return QDir(autostartFolder()).entryList(QDir::Files, QDir::Name); }

    std::unique_ptr<QTemporaryDir> m_Temp;
    std::unique_ptr<CRecordingLog> m_Log;
};

void CAutoStartTest::init()
{
    // This check must stay ahead of the recursive delete: a failing QVERIFY leaves init() at once,
    // so a path resolved outside the test home is not wiped.
    QVERIFY(autostartFolder().startsWith(CTestEnvironment::instance()->homePath()));
    QDir(autostartFolder()).removeRecursively();
    m_Temp = std::make_unique<QTemporaryDir>();
    m_Log = std::make_unique<CRecordingLog>();
    // Recording starts last, so a message from the lookup and clean-up above does not spoil the
    // tests that expect an empty log.
    m_Log->start();
}

void CAutoStartTest::cleanup()
{
    m_Log.reset();
    m_Temp.reset();
}

// Plants an entry as if it had been there before the test. QVERIFY returns from this helper alone:
// after a failed write the test is marked as failed, but the calling test function runs on.
void CAutoStartTest::writeEntry(const QString &name, const QString &program) const
{
    QDir().mkpath(autostartFolder());
    CDesktopEntry entry;
    entry.name = name;
    entry.program = program;
    // The same argument that add() writes. Working directory and icon stay unset, so a planted
    // entry can be recognised by its program and argument only.
    entry.arguments << QStringLiteral("autostart");
    QString error;
    QVERIFY(entry.write(entryPath(name), &error));
}

// Pairs the program's own kind numbers with Windows CSIDL values. Two kinds may share one value,
// as 32 and 38 both give 5. The last valid kind is 56, so 57 and -1 probe just outside both ends;
// they give 0, which is also the value of the desktop, so the number alone does not reveal the
// failure.
void CAutoStartTest::csidlOfKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("csidl");
    QTest::newRow("startup") << 52 << 7;
    QTest::newRow("application data") << 2 << 26;
    QTest::newRow("common application data") << 7 << 35;
    QTest::newRow("documents") << 38 << 5;
    QTest::newRow("my documents") << 32 << 5;
    QTest::newRow("desktop") << 23 << 0;
    QTest::newRow("windows") << 56 << 0x24;
    QTest::newRow("past the last kind") << 57 << 0;
    QTest::newRow("negative") << -1 << 0;
}

void CAutoStartTest::csidlOfKinds()
{
    QFETCH(int, kind);
    QFETCH(int, csidl);
    QCOMPARE(CShellGlobalWindows::getCSIDL(kind), csidl);
    // Compares the presence of the message with the range test, which checks both directions: kind
    // 56 must log nothing, while kind 57 must log a message carrying its number.
    QCOMPARE(m_Log->contains(QStringLiteral("[Critical] CShellGlobalWindows::getCSIDL unknown shell special folder type %1").arg(kind)),
             kind < 0 || kind > 56);
}

void CAutoStartTest::specialFolders()
{
    QCOMPARE(CShellGlobalWindows::getShellSpecialFolderPath(CShellGlobalWindows::APPDATA).toString(),
             QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QCOMPARE(CShellGlobalWindows::getShellSpecialFolderPath(CShellGlobalWindows::PERSONAL).toString(),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QVERIFY(autostartFolder().endsWith(QLatin1String("/autostart")));
    // Has to come before the failing lookup below, which does log. Folders that resolve must do so
    // without a message.
    QVERIFY(m_Log->lines().isEmpty());

    // A kind that has a csidl, 10, but no folder here: the lookup returns an empty path and names
    // the number in its message.
    QVERIFY(CShellGlobalWindows::getShellSpecialFolderPath(CShellGlobalWindows::BITBUCKET).isEmpty());
    QVERIFY(m_Log->contains(QStringLiteral("[Critical] CShellGlobalWindows::getShellSpecialFolderPath unable to retrieve shell special folder path for csidl: 10")));
    // Nothing is created on the way.
    QVERIFY(!QFileInfo::exists(autostartFolder()));
}

// Covers the characters with a meaning in the Exec line of a desktop entry: blanks, dollar signs,
// double quotes, backslashes, backquotes and percent signs. An unescaped %f would be read as a
// field code that stands for a file, so it has to be written with a doubled percent sign.
void CAutoStartTest::execRoundTrip_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain") << "/opt/korvalink/korvalink" << QStringList { QStringLiteral("autostart") };
    QTest::newRow("blanks") << "/opt/My Apps/korvalink" << QStringList { QStringLiteral("a b") };
    QTest::newRow("special characters") << "/opt/$HOME/\"q\"/back\\slash/100%"
                                        << QStringList { QStringLiteral("`x`"), QStringLiteral("%f") };
    QTest::newRow("no arguments") << "/usr/bin/k" << QStringList();
}

// Writes an entry, reads it back into a second object and compares the fields. This ties writing
// and reading to each other, not to a certain spelling in the file.
void CAutoStartTest::execRoundTrip()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    CDesktopEntry entry;
    // A raw line break would end the Name line in the file and turn the rest into a line of its
    // own, so it must be escaped on writing and restored on reading.
    entry.name = QStringLiteral("Launch\nKorvalink");
    entry.program = program;
    entry.arguments = arguments;
    entry.workingDirectory = QStringLiteral("/opt/with space");
    QString error;
    const QString path = m_Temp->filePath(QStringLiteral("x.desktop"));
    QVERIFY(entry.write(path, &error));

    CDesktopEntry read;
    QVERIFY(read.read(path));
    QCOMPARE(read.program, program);
    QCOMPARE(read.arguments, arguments);
    QCOMPARE(read.name, entry.name);
    QCOMPARE(read.workingDirectory, entry.workingDirectory);
}

void CAutoStartTest::writeNeverFollowsALink()
{
    // Another program planted a link at the entry's name: the file it points
    // at stays as it is and the write fails.
    const QString victim = m_Temp->filePath(QStringLiteral("victim"));
    {
        // The inner block closes this file, so "keep" has reached the disk before the entry is
        // written.
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    const QString path = m_Temp->filePath(QStringLiteral("x.desktop"));
    QVERIFY(QFile::link(victim, path));
    CDesktopEntry entry;
    entry.name = QStringLiteral("Korvalink");
    entry.program = QStringLiteral("/usr/bin/k");
    QString error;
    QVERIFY(!entry.write(path, &error));
    QVERIFY(!error.isEmpty());
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
    // The link itself must survive as well: replacing it by a new file would also leave the victim
    // unchanged and would pass the check above.
    QVERIFY(QFileInfo(path).isSymLink());
}

// First the file name is missing, then the target. Neither refusal may leave a file behind, which
// the check for an empty folder at the end proves for both.
void CAutoStartTest::createShortCutRefusesIncompleteLinks()
{
    CShellLinkWindows link;
    QVERIFY(!link.createShortCut(CPath(), false));
    QVERIFY(m_Log->contains(QStringLiteral("[Critical] CShellLinkWindows::createShortCut no fileName defined for shortcut")));
    QVERIFY(!link.createShortCut(CPath(m_Temp->filePath(QStringLiteral("x.desktop"))), false));
    QVERIFY(m_Log->contains(QStringLiteral("no target defined for shortcut")));
    QVERIFY(QDir(m_Temp->path()).isEmpty());
}

// The second argument picks the form: false writes a desktop entry, true makes a symbolic link to
// the target.
void CAutoStartTest::createShortCutWritesAnEntryOrALink()
{
    CShellLinkWindows link;
    link.m_Target = CPath(QStringLiteral("/opt/korvalink/korvalink"));
    // A single string, as a Windows shortcut holds it. Splitting it at the blanks outside the
    // quotes gives two arguments: autostart and two words.
    link.m_Arguments = QStringLiteral("autostart \"two words\"");
    link.m_WorkingDirectory = CPath(QStringLiteral("/opt/korvalink"));
    link.m_IconLocation = CPath(QStringLiteral("/opt/korvalink/data/Korvalink2.ico"));
    const CPath file(m_Temp->filePath(QStringLiteral("Korvalink.desktop")));
    QVERIFY(link.createShortCut(file, false));
    CDesktopEntry entry;
    QVERIFY(entry.read(file.toString()));
    QCOMPARE(entry.program, QStringLiteral("/opt/korvalink/korvalink"));
    QCOMPARE(entry.arguments, QStringList() << QStringLiteral("autostart") << QStringLiteral("two words"));
    QCOMPARE(entry.workingDirectory, QStringLiteral("/opt/korvalink"));
    QCOMPARE(entry.icon, QStringLiteral("/opt/korvalink/data/Korvalink2.ico"));

    CShellLinkWindows folder;
    folder.m_Target = CPath(m_Temp->path());
    const CPath linkPath(m_Temp->filePath(QStringLiteral("Space link")));
    QVERIFY(folder.createShortCut(linkPath, true));
    QCOMPARE(QFileInfo(linkPath.toString()).symLinkTarget(), QFileInfo(m_Temp->path()).canonicalFilePath());
    // An existing name is never replaced.
    QVERIFY(!folder.createShortCut(linkPath, true));
    QVERIFY(m_Log->contains(QStringLiteral("failed to create shortcut file")));
    // The parent folder of a shortcut is not created on demand, unlike the autostart folder, which
    // add() makes when it is missing.
    QVERIFY(!link.createShortCut(CPath(m_Temp->filePath(QStringLiteral("missing/x.desktop"))), false));
}

void CAutoStartTest::addCreatesTheEntryAndItsFolder()
{
    QString name;
    // init() has removed the whole folder, so this is the lookup without a folder: a plain false
    // and no message, since having no autostart entry is a normal state.
    QVERIFY(!CAutoStart::isActive(name));
    QVERIFY(m_Log->lines().isEmpty());

    name = QStringLiteral("Launch Korvalink");
    QVERIFY(CAutoStart::add(name));
    QCOMPARE(entries(), QStringList() << QStringLiteral("Launch Korvalink.desktop"));
    CDesktopEntry entry;
    QVERIFY(entry.read(entryPath(name)));
    QCOMPARE(entry.program, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    QCOMPARE(entry.arguments, QStringList() << QStringLiteral("autostart"));
    QCOMPARE(entry.workingDirectory, CSettings::getResourcePath().toString());
    QCOMPARE(entry.icon, sSettings()->getAppIconPath().toString());

    // Starts empty, so the name compared below can only have come from isActive(), which hands it
    // back through its argument.
    QString found;
    QVERIFY(CAutoStart::isActive(found));
    QCOMPARE(found, QStringLiteral("Launch Korvalink"));
}

// An entry belongs to this program by the path it starts, not by its own name. So add() keeps "Old
// name" and writes that name back into its argument, and remove() deletes the same entry although
// it was asked for "New name".
void CAutoStartTest::addKeepsAnExistingEntryAndRemoveDeletesIt()
{
    writeEntry(QStringLiteral("Old name"), QCoreApplication::applicationFilePath());
    QString name = QStringLiteral("New name");
    QVERIFY(CAutoStart::add(name));
    QCOMPARE(name, QStringLiteral("Old name"));
    QCOMPARE(entries(), QStringList() << QStringLiteral("Old name.desktop"));

    QString other = QStringLiteral("New name");
    QVERIFY(CAutoStart::remove(other));
    QVERIFY(entries().isEmpty());
    // Nothing left to remove is no failure.
    QVERIFY(CAutoStart::remove(other));
}

// The lookup tidies up too: of two entries for this program one stays and the other file is
// deleted. "b" is written first, so the surviving "A" shows that the choice does not follow the
// order of writing.
void CAutoStartTest::duplicatesOfThisProgramAreRemoved()
{
    writeEntry(QStringLiteral("b"), QCoreApplication::applicationFilePath());
    writeEntry(QStringLiteral("A"), QCoreApplication::applicationFilePath());
    QString name;
    QVERIFY(CAutoStart::isActive(name));
    QCOMPARE(name, QStringLiteral("A"));
    QCOMPARE(entries(), QStringList() << QStringLiteral("A.desktop"));
}

void CAutoStartTest::otherProgramsAreLeftAlone()
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Same file name in another folder, and a name that merely contains ours.
    writeEntry(QStringLiteral("other"), m_Temp->filePath(executable));
    // Makes the other entry's target a real file, so that entry cannot be passed over merely
    // because its program is missing.
    QFile::copy(QCoreApplication::applicationFilePath(), m_Temp->filePath(executable));
    writeEntry(QStringLiteral("similar"), QCoreApplication::applicationFilePath() + QStringLiteral("-helper"));
    QDir().mkpath(autostartFolder());
    QFile broken(entryPath(QStringLiteral("broken")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // A file that cannot be parsed must neither stop the search nor be deleted by it.
    broken.write("not a desktop entry");
    broken.close();

    QString name;
    QVERIFY(!CAutoStart::isActive(name));
    name = QStringLiteral("Korvalink");
    QVERIFY(CAutoStart::add(name));
    QVERIFY(CAutoStart::isActive(name));
    // The three planted files, other, similar and broken, plus the entry just added.
    QCOMPARE(entries().size(), 4);
    QVERIFY(CAutoStart::remove(name));
    QCOMPARE(entries(), QStringList() << QStringLiteral("broken.desktop") << QStringLiteral("other.desktop")
                                      << QStringLiteral("similar.desktop"));
}

// With the installation type "PortableApps" add() reports success although it writes no entry, so
// callers cannot take true as proof that one exists.
void CAutoStartTest::portableInstallationCreatesNothing()
{
    QVERIFY(sSettings()->setSetting(SettingID::InstallationType, QStringLiteral("PortableApps")));
    QString name = QStringLiteral("Korvalink");
    const bool added = CAutoStart::add(name);
    // The setting is reset before the first check on the result: a failing QVERIFY returns at once
    // and would leave the portable type in force for the tests that follow.
    sSettings()->setting(SettingID::InstallationType).reset();
    QVERIFY(added);
    QVERIFY(entries().isEmpty());
}

void CAutoStartTest::failuresAreReported()
{
    // A slash would turn the name into a path below the autostart folder, so the name is refused.
    QString bad = QStringLiteral("a/b");
    QVERIFY(!CAutoStart::add(bad));
    QVERIFY(m_Log->contains(QStringLiteral("invalid autostart entry name")));

    // The autostart folder cannot be made: a file holds its name.
    QDir().mkpath(QFileInfo(autostartFolder()).path());
    QFile blocker(autostartFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString name = QStringLiteral("Korvalink");
    QVERIFY(!CAutoStart::add(name));
    QVERIFY(m_Log->contains(QStringLiteral("could not create the autostart folder")));
    // Has to happen here: init() clears the place with removeRecursively(), which deletes a folder
    // but not a plain file of that name.
    QFile::remove(autostartFolder());
}

ZQ_TEST_MAIN(CAutoStartTest)
#include "CAutoStartTest.moc"
