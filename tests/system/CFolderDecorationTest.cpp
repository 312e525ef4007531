/*
 * Checks how a folder gets and loses its icon on Linux: the .directory file, the GIO icon
 * attribute, the icon copied into the user's theme, and the removal of desktop.ini files written
 * earlier. init() hands CFakeGio to CPlatformShell as the runner of gio commands, so attributes
 * land in a map that tests can fill and inspect. The icon files are written once in
 * initTestCase(), while a new temporary folder is made for every test. Tests go through
 * decorateFolder() and undecorateFolder() or use CFolderDecorationWin directly. loadParsesLines()
 * covers the desktop.ini parser by itself.
 */
#include <QDateTime>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "fs/CFSInfo.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "system/CDesktopIniFileWindows.h"
#include "system/CFolderDecorationWin.h"
#include "system/FolderDecoration.h"
#include "system/platform/CPlatformShell.h"

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so tests for absence
// ask QFile::exists() instead.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first and replaces earlier content. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The gio command over an attribute store of its own: "info -a", "set" and
// "set -t unset" of metadata::custom-icon, as the real one answers them.
class CFakeGio
{
public:
    // Maps a folder's path to the URI of its icon. Tests also fill it directly to set up an
    // earlier decoration.
    QMap<QString, QString> m_Icons;
    // Holds refused calls as well, so an empty list proves that gio was not called at all.
    QList<QStringList> m_Calls;

    // Matches the argument lists exactly and returns false for others, as a failed command would,
    // so a changed command line makes tests fail. The output pointer must not be null, as the
    // "info" branch writes through it.
    bool run(const QStringList &arguments, QString *output)
    {
        m_Calls.append(arguments);
        const QString attribute = QStringLiteral("metadata::custom-icon");
        if (arguments.size() == 4 && arguments.at(0) == "info" && arguments.at(1) == "-a" && arguments.at(2) == attribute) {
            *output = QStringLiteral("uri: %1\nattributes:\n").arg(uri(arguments.at(3)));
            // A folder without the attribute still gives success, just without this line. The
            // caller has to look into the text to learn whether an icon is set.
            if (m_Icons.contains(arguments.at(3)))
                *output += QStringLiteral("  %1: %2\n").arg(attribute, m_Icons.value(arguments.at(3)));
            return true;
        }
        // The number of arguments keeps the two "set" forms apart: setting an icon takes four,
        // "set -t unset" takes five.
        if (arguments.size() == 4 && arguments.at(0) == "set" && arguments.at(2) == attribute) {
            m_Icons.insert(arguments.at(1), arguments.at(3));
            return true;
        }
        // value(3) yields an empty string for a shorter list, so the comparison works for any
        // length. The at(3) below runs only after five arguments have matched.
        if (arguments == QStringList({ "set", "-t", "unset", arguments.value(3), attribute })) {
            m_Icons.remove(arguments.at(3));
            return true;
        }
        return false;
    }
    // Counts unsetting too, as both forms begin with "set"; "info" calls are left out.
    int sets() const
    {
        int count = 0;
        for (const QStringList &call : m_Calls)
            count += call.first() == QLatin1String("set");
        return count;
    }

private:
    static QString uri(const QString &path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }
};

// The icons lie in "data" beside the test program (@resource_data_path),
// except the read-only folder icon, which is missing on purpose.
class CFolderDecorationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void linuxDecorationWritten();
    void earlierIconPathReplaced();
    void decoratingAgainWritesNothing();
    void otherEntriesKept();
    void refusedKinds_data();
    void refusedKinds();
    void missingFolder();
    void linkedDirectoryFileRefused();
    void resetRemovesDecoration();
    void earlierDesktopIni_data();
    void earlierDesktopIni();
    void earlierDesktopIniOfTheSpacesFolder();
    void loadParsesLines();

private:
    QString icon(const QString &name) const { return QCoreApplication::applicationDirPath() + "/data/" + name; }
    QString folder() const { return m_Dir->path() + QStringLiteral("/Space"); }
    static QString themeIcon(const QString &name) { return "icons/hicolor/32x32/places/" + name + ".png"; }
    // Where the program puts an icon for the user's theme.
    static QString installed(const QString &name)
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + themeIcon(name);
    }
    QString desktopIni() const { return folder() + QStringLiteral("/desktop.ini"); }
    QString directoryFile() const { return folder() + QStringLiteral("/.directory"); }
    // Percent-encoded like a URI from gio, so a blank in a path becomes %20.
    static QString uri(const QString &path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }
    static int attributes(const QString &path) { return CFSInfo(CPath(path)).attributes(); }

    std::unique_ptr<QTemporaryDir> m_Dir;
    CFakeGio m_Gio;
};

// Each PNG has its own content, so a test can tell from the bytes which icon was installed.
void CFolderDecorationTest::initTestCase()
{
    QVERIFY(writeFile(icon("vista/folder.ico"), "icon"));
    QVERIFY(writeFile(icon("vista/folderMeta.ico"), "icon"));
    QVERIFY(writeFile(icon("defaultSpacesFolder.ico"), "icon"));
    // A file left by an earlier run would make the read-only kind valid and break the "icon file
    // missing" row of refusedKinds().
    QFile::remove(icon("vista/folderReadOnly.ico"));
    QVERIFY(writeFile(icon(themeIcon("korvalink-folder")), "folder png"));
    QVERIFY(writeFile(icon(themeIcon("korvalink-folder-meta")), "meta png"));
    QVERIFY(writeFile(icon(themeIcon("korvalink-spaces-folder")), "spaces png"));
    QFile::remove(icon(themeIcon("korvalink-folder-readonly")));
}

void CFolderDecorationTest::init()
{
    m_Dir.reset(new QTemporaryDir);
    QVERIFY(QDir().mkpath(folder()));
    m_Gio = CFakeGio();
    CPlatformShell::setGioRunner([this](const QStringList &arguments, QString *output) {
        // The runner may be called without an output string, but CFakeGio::run() needs one, so
        // this takes its place.
        QString ignored;
        return m_Gio.run(arguments, output ? output : &ignored);
    });
}

void CFolderDecorationTest::cleanup()
{
    // The runner refers to this object and its store, so it must not stay registered after the
    // test.
    CPlatformShell::setGioRunner({});
}

// What Linux file managers read: KDE's .directory naming the icon by its
// theme name, GNOME's GIO attribute naming the icon installed for the
// user's theme; nothing names a file of the program's folder, no
// desktop.ini and no attribute meant for the Windows shell.
void CFolderDecorationTest::linuxDecorationWritten()
{
    // The user's theme folder lies outside the temporary folder and keeps its files from test to
    // test. Without this line an icon installed earlier would hide a missing copy step.
    QFile::remove(installed("korvalink-folder"));
    const CFolderDecorationHolder decoration = createFolderDecoration();
    QVERIFY(decorateFolder(decoration, CPath(folder()), CFolderDecorationWin::SpaceFolder));
    QCOMPARE(readAll(directoryFile()), QByteArray("[Desktop Entry]\nIcon=korvalink-folder\n"));
    QCOMPARE(readAll(installed("korvalink-folder")), QByteArray("folder png"));
    QCOMPARE(m_Gio.m_Icons.value(folder()), uri(installed("korvalink-folder")));
    QVERIFY(!QFile::exists(desktopIni()));
    QCOMPARE(attributes(folder()) & CFSInfo::System, 0);

    // The temporary folder is the parent of "Space" and plays the folder of the Spaces, which has
    // an icon of its own.
    QVERIFY(decorateFolder(decoration, CPath(m_Dir->path()), CFolderDecorationWin::SpacesFolder));
    QVERIFY(readAll(m_Dir->path() + "/.directory").contains("Icon=korvalink-spaces-folder\n"));
    QCOMPARE(m_Gio.m_Icons.value(m_Dir->path()), uri(installed("korvalink-spaces-folder")));

    // An installed icon that differs from the shipped one is replaced.
    QVERIFY(writeFile(installed("korvalink-folder"), "older"));
    QVERIFY(decorateFolder(decoration, CPath(folder()), CFolderDecorationWin::SpaceFolder));
    QCOMPARE(readAll(installed("korvalink-folder")), QByteArray("folder png"));
}

// A decoration of an earlier version named the icon file of the program's
// folder: decorating again names the theme icon, and taking it back
// recognises the old entry as ours.
void CFolderDecorationTest::earlierIconPathReplaced()
{
    const QByteArray old = "[Desktop Entry]\nIcon=" + icon("vista/folder.ico").toUtf8() + "\n";
    QVERIFY(writeFile(directoryFile(), old));
    m_Gio.m_Icons.insert(folder(), uri(icon("vista/folder.ico")));
    CFolderDecorationWin decoration;
    QVERIFY(decoration.setDecoration(CPath(folder()), CFolderDecorationWin::SpaceFolder));
    QCOMPARE(readAll(directoryFile()), QByteArray("[Desktop Entry]\nIcon=korvalink-folder\n"));
    QCOMPARE(m_Gio.m_Icons.value(folder()), uri(installed("korvalink-folder")));

    // The first half has already replaced the old entries. Both are put back, so the reset meets
    // the old path and not the theme name.
    QVERIFY(writeFile(directoryFile(), old));
    m_Gio.m_Icons.insert(folder(), uri(icon("vista/folder.ico")));
    QVERIFY(decoration.resetDecoration(CPath(folder())));
    QVERIFY(!QFile::exists(directoryFile()));
    QVERIFY(!m_Gio.m_Icons.contains(folder()));
}

void CFolderDecorationTest::decoratingAgainWritesNothing()
{
    CFolderDecorationWin decoration;
    QVERIFY(decoration.setDecoration(CPath(folder()), CFolderDecorationWin::SpaceFolder));
    // Two days back, so a rewrite shows even when it falls into the same second as the first
    // write.
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    {
        QFile file(directoryFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const int sets = m_Gio.sets();
    QVERIFY(decoration.setDecoration(CPath(folder()), CFolderDecorationWin::SpaceFolder));
    QCOMPARE(QFileInfo(directoryFile()).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    // Asking gio for the current icon is allowed here; a further "set" is not.
    QCOMPARE(m_Gio.sets(), sets);
}

// The user's own groups and entries stay; only the icon changes, and
// taking the decoration back leaves them.
void CFolderDecorationTest::otherEntriesKept()
{
    CFolderDecorationWin decoration;
    QVERIFY(writeFile(directoryFile(), "[Dolphin]\nViewMode=1\n\n[Desktop Entry]\nIcon=folder-blue\nName=Plans\n"));
    QVERIFY(decoration.setDecoration(CPath(folder()), CFolderDecorationWin::SpaceFolder));
    // The second kind must replace the icon of the first in place, without adding another Icon
    // line or moving the entry.
    QVERIFY(decoration.setDecoration(CPath(folder()), CFolderDecorationWin::MetaSpaceFolder));
    QCOMPARE(readAll(directoryFile()),
             QByteArray("[Dolphin]\nViewMode=1\n\n[Desktop Entry]\nIcon=korvalink-folder-meta\nName=Plans\n"));
    QCOMPARE(m_Gio.m_Icons.value(folder()), uri(installed("korvalink-folder-meta")));
    // The user's folder-blue was overwritten and is not brought back: the reset removes the Icon
    // line. The file stays because other entries remain; in resetRemovesDecoration() nothing else
    // is in it and the file goes.
    QVERIFY(decoration.resetDecoration(CPath(folder())));
    QCOMPARE(readAll(directoryFile()), QByteArray("[Dolphin]\nViewMode=1\n\n[Desktop Entry]\nName=Plans\n"));
    QVERIFY(!m_Gio.m_Icons.contains(folder()));
}

// Kinds 0 and 6 have no icon to offer. The third row is a named kind whose icon file
// initTestCase() deleted.
void CFolderDecorationTest::refusedKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("kind 0") << 0;
    QTest::newRow("kind 6") << 6;
    QTest::newRow("icon file missing") << int(CFolderDecorationWin::ReadOnlySpaceFolder);
}

void CFolderDecorationTest::refusedKinds()
{
    QFETCH(int, kind);
    CFolderDecorationWin decoration;
    CAssertSpy spy;
    QVERIFY(!decoration.setDecoration(CPath(folder()), kind));
    // All rows fail the same condition, and it must be checked before anything is written: no file
    // appears and gio is not called.
    QVERIFY(spy.contains("CFile(iconPath).exists()"));
    QVERIFY(!QFile::exists(directoryFile()) && !QFile::exists(desktopIni()));
    QVERIFY(m_Gio.m_Calls.isEmpty());
}

void CFolderDecorationTest::missingFolder()
{
    const CFolderDecorationHolder decoration = createFolderDecoration();
    const CPath missing(m_Dir->path() + QStringLiteral("/missing"));
    // Has to be set before the call that logs. If the message does not come, Qt Test fails the
    // test, so this line is a check as well.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("path does not exist, nothing to decorate"));
    QVERIFY(!decorateFolder(decoration, missing, CFolderDecorationWin::SpaceFolder));
    QVERIFY(!QFileInfo::exists(missing.toString()));
    // Taking a decoration from a missing folder succeeds, as there is nothing left to undo.
    QVERIFY(undecorateFolder(decoration, missing));
    // An empty holder gives false, even though the folder exists.
    QVERIFY(!decorateFolder(CFolderDecorationHolder(), CPath(folder()), CFolderDecorationWin::SpaceFolder));

    // An empty path is treated as a caller's mistake, unlike a missing folder: both methods assert
    // on it, which makes the two recorded failures.
    CAssertSpy spy;
    QVERIFY(!decoration->setDecoration(CPath(), CFolderDecorationWin::SpaceFolder));
    QVERIFY(!decoration->resetDecoration(CPath()));
    QCOMPARE(spy.count(), 2);
    QVERIFY(spy.contains("!folderPath.isEmpty()"));
}

// A .directory that is a link is no file of the folder: left alone.
void CFolderDecorationTest::linkedDirectoryFileRefused()
{
    const QString target = m_Dir->path() + QStringLiteral("/elsewhere");
    QVERIFY(writeFile(target, "[Desktop Entry]\nIcon=mine\n"));
    QVERIFY(QFile::link(target, directoryFile()));
    CFolderDecorationWin decoration;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("failed to save"));
    QVERIFY(!decoration.setDecoration(CPath(folder()), CFolderDecorationWin::SpaceFolder));
    // Writing through the link would have changed this file. The refused save also makes
    // setDecoration() as a whole return false.
    QCOMPARE(readAll(target), QByteArray("[Desktop Entry]\nIcon=mine\n"));
}

void CFolderDecorationTest::resetRemovesDecoration()
{
    const CFolderDecorationHolder decoration = createFolderDecoration();
    // An attribute that has nothing to do with the decoration. It must outlast both decorating and
    // resetting, so the comparison below asks for exactly this value.
    QVERIFY(CFSInfo(CPath(folder())).setAttributes(CFSInfo::Hidden));
    QVERIFY(decorateFolder(decoration, CPath(folder()), CFolderDecorationWin::SpaceFolder));
    QVERIFY(undecorateFolder(decoration, CPath(folder())));
    QVERIFY(!QFile::exists(directoryFile()));
    QVERIFY(!m_Gio.m_Icons.contains(folder()));
    QCOMPARE(attributes(folder()), int(CFSInfo::Hidden));
    // An icon the user chose is no decoration of ours; the system attribute
    // of an earlier decoration still goes.
    QVERIFY(writeFile(directoryFile(), "[Desktop Entry]\nIcon=folder-red\n"));
    m_Gio.m_Icons.insert(folder(), uri(QStringLiteral("/home/me/red.png")));
    // Set by hand, because decorating does not set it, as linuxDecorationWritten() checks.
    QVERIFY(CFSInfo(CPath(folder())).setAttributes(CFSInfo::System));
    QVERIFY(decoration->resetDecoration(CPath(folder())));
    QCOMPARE(readAll(directoryFile()), QByteArray("[Desktop Entry]\nIcon=folder-red\n"));
    QCOMPARE(m_Gio.m_Icons.value(folder()), uri(QStringLiteral("/home/me/red.png")));
    QCOMPARE(attributes(folder()), 0);
}

// A desktop.ini the program wrote earlier goes when the folder is decorated
// again (a Space starting); one the user changed stays.
void CFolderDecorationTest::earlierDesktopIni_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("removed");
    const QByteArray own = "[.ShellClassInfo]\r\nConfirmFileOp=0\r\nIconFile=/opt/korvalink/data/vista/folder.ico\r\n"
                           "IconIndex=0\r\n\r\n";
    // This row and the next show that the folder in front of the icon's file name does not matter,
    // be it a Linux or a Windows path, as long as the rest is what the program writes.
    QTest::newRow("written by the program") << own << true;
    QTest::newRow("Spaces folder, Windows path")
        << QByteArray("[.ShellClassInfo]\r\nConfirmFileOp=0\r\nIconFile=C:\\Program Files\\Korvalink\\data\\"
                      "defaultSpacesFolder.ico\r\nIconIndex=0\r\n\r\n")
        << true;
    // The program's own lines are unchanged here. One more section with a single empty key is
    // enough to make the file the user's.
    QTest::newRow("a key added") << own + "[ViewState]\r\nMode=\r\n" << false;
    // The keys and the other values are the same; just the icon's file name is not one of the
    // program's.
    QTest::newRow("another icon")
        << QByteArray("[.ShellClassInfo]\r\nConfirmFileOp=0\r\nIconFile=C:\\icons\\mine.ico\r\nIconIndex=0\r\n") << false;
}

void CFolderDecorationTest::earlierDesktopIni()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, removed);
    QVERIFY(writeFile(desktopIni(), content));
    QVERIFY(CFSInfo(CPath(desktopIni())).setAttributes(CFSInfo::Hidden));
    QVERIFY(CFSInfo(CPath(folder())).setAttributes(CFSInfo::System));
    QVERIFY(decorateFolder(createFolderDecoration(), CPath(folder()), CFolderDecorationWin::SpaceFolder));
    QCOMPARE(!QFile::exists(desktopIni()), removed);
    if (!removed)
        QCOMPARE(readAll(desktopIni()), content);
    // The system attribute goes together with the file. When desktop.ini stays the attribute must
    // stay too, as Windows heeds the file only in a folder marked system or read-only.
    QCOMPARE(attributes(folder()) & CFSInfo::System, removed ? 0 : int(CFSInfo::System));
    // The .directory file is written in both cases, whether or not the old file was removed.
    QVERIFY(QFile::exists(directoryFile()));
}

// The folder of the Spaces is decorated only when it is made; one of our
// earlier desktop.ini files there goes when one of its Spaces is decorated
// (a Space starting). Another folder's stays.
void CFolderDecorationTest::earlierDesktopIniOfTheSpacesFolder()
{
    const QByteArray own = "[.ShellClassInfo]\r\nConfirmFileOp=0\r\nIconFile=C:\\Program Files\\Korvalink\\data\\"
                           "defaultSpacesFolder.ico\r\nIconIndex=0\r\n\r\n";
    const QString spaces = m_Dir->path();
    const QString other = spaces + QStringLiteral("/Other");
    QVERIFY(QDir().mkpath(other + QStringLiteral("/Space")));
    QVERIFY(writeFile(spaces + QStringLiteral("/desktop.ini"), own));
    QVERIFY(writeFile(other + QStringLiteral("/desktop.ini"), own));
    QVERIFY(CFSInfo(CPath(spaces)).setAttributes(CFSInfo::System));
    const CPath before = sSettings()->getPath(SettingID::SpacesPath);
    // The trailing slash belongs to the case: the setting must still be matched with the parent of
    // the decorated Space.
    QVERIFY(sSettings()->setSetting(SettingID::SpacesPath, spaces + QLatin1Char('/')));
    // A failing QVERIFY returns at once, so the guard and not a last line puts the setting back.
    const auto restore = qScopeGuard([&] { sSettings()->setSetting(SettingID::SpacesPath, before.toString()); });
    CFolderDecorationWin decoration;
    // "Other" holds the same file content but is not the configured folder of the Spaces, so its
    // location alone keeps the file.
    QVERIFY(decoration.setDecoration(CPath(other + QStringLiteral("/Space")), CFolderDecorationWin::SpaceFolder));
    QVERIFY(QFile::exists(other + QStringLiteral("/desktop.ini")));
    QVERIFY(decoration.setDecoration(CPath(folder()), CFolderDecorationWin::MetaSpaceFolder));
    QVERIFY(!QFile::exists(spaces + QStringLiteral("/desktop.ini")));
    QCOMPARE(attributes(spaces) & CFSInfo::System, 0);
    // The parent is only cleaned up when one of its Spaces is decorated; it gets no decoration
    // itself.
    QVERIFY(!QFile::exists(spaces + QStringLiteral("/.directory")));
}

void CFolderDecorationTest::loadParsesLines()
{
    // Each odd line has its rule. Text ahead of the first header goes into a section with an empty
    // name. A header runs to the last bracket, which gives "x]y". A key runs to the last equals
    // sign, so "a=b=c" gives the key "a=b" with the value "c". " =" is a key of one blank with an
    // empty value.
    QVERIFY(writeFile(desktopIni(), "top=level\r\n[x]y]\r\na=b=c\r\nno equals\r\n =\r\n[.ShellClassInfo]\r\nIconIndex=0\r\n"));
    CDesktopIniFileWindows ini;
    QVERIFY(ini.load(CPath(desktopIni())));
    QCOMPARE(ini.value("top", QString()), QStringLiteral("level"));
    QCOMPARE(ini.value("a=b", "x]y"), QStringLiteral("c"));
    // The two are "a=b" and the blank key, so the line "no equals" was dropped. This also proves
    // that the blank key exists, which the empty value below could not show.
    QCOMPARE(ini.sections().value("x]y").size(), 2);
    QCOMPARE(ini.value(" ", "x]y"), QString());
    QCOMPARE(ini.sections().keys(), QStringList({ QString(), ".ShellClassInfo", "x]y" }));

    CDesktopIniFileWindows same;
    QVERIFY(same.addSection("x]y"));
    QVERIFY(!same.addSection("x]y"));
    QVERIFY(same.setValue("a=b", "c", "x]y"));
    QVERIFY(same.setValue(" ", QString(), "x]y"));
    // No addSection() call comes before this one: setValue() creates a missing section itself.
    QVERIFY(same.setValue("IconIndex", "0", ".ShellClassInfo"));
    // One entry is still missing, the one in the nameless section, and that is enough to make the
    // objects differ.
    QVERIFY(same != ini);
    QVERIFY(same.setValue("top", "level", QString()));
    QVERIFY(same == ini);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("failed to open file"));
    QVERIFY(!ini.load(CPath(m_Dir->path() + QStringLiteral("/none.ini"))));
    // A failed load also empties the object, so entries of the file loaded before cannot be taken
    // for those of the new one.
    QVERIFY(ini.sections().isEmpty());
}

ZQ_TEST_MAIN(CFolderDecorationTest)
#include "CFolderDecorationTest.moc"
