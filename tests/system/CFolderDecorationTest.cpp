#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include "CTestEnvironment.h"
#include "fs/CFSInfo.h"
#include "system/CDesktopIniFileWindows.h"
#include "system/CFolderDecorationWin.h"
#include "system/FolderDecoration.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The icons lie in "data" beside the test program (@resource_data_path),
// except the read-only folder icon, which is missing on purpose.
class CFolderDecorationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void desktopIniWritten();
    void decoratingAgainWritesNothing();
    void otherKindRewrites();
    void refusedKinds_data();
    void refusedKinds();
    void missingFolder();
    void resetRemovesDecoration();
    void loadParsesLines();

private:
    QString icon(const QString &name) const { return QCoreApplication::applicationDirPath() + "/data/" + name; }
    QString folder() const { return m_Dir->path() + QStringLiteral("/Space"); }
    QString desktopIni() const { return folder() + QStringLiteral("/desktop.ini"); }
    static int attributes(const QString &path) { return CFSInfo(CPath(path)).attributes(); }

    std::unique_ptr<QTemporaryDir> m_Dir;
};

void CFolderDecorationTest::initTestCase()
{
    QVERIFY(writeFile(icon("vista/folder.ico"), "icon"));
    QVERIFY(writeFile(icon("vista/folderMeta.ico"), "icon"));
    QVERIFY(writeFile(icon("defaultSpacesFolder.ico"), "icon"));
    QFile::remove(icon("vista/folderReadOnly.ico"));
}

void CFolderDecorationTest::init()
{
    m_Dir.reset(new QTemporaryDir);
    QVERIFY(QDir().mkpath(folder()));
}

void CFolderDecorationTest::desktopIniWritten()
{
    const CFolderDecorationHolder decoration = createFolderDecoration();
    QVERIFY(decorateFolder(decoration, CPath(folder()), CFolderDecorationWin::SpaceFolder));
    const QByteArray expected = "[.ShellClassInfo]\r\nConfirmFileOp=0\r\nIconFile="
        + QDir::toNativeSeparators(icon("vista/folder.ico")).toLocal8Bit() + "\r\nIconIndex=0\r\n\r\n";
    QCOMPARE(readAll(desktopIni()), expected);
    QCOMPARE(attributes(desktopIni()), int(CFSInfo::Hidden));
    QVERIFY(attributes(folder()) & CFSInfo::System);

    QVERIFY(decorateFolder(decoration, CPath(m_Dir->path()), CFolderDecorationWin::SpacesFolder));
    QVERIFY(readAll(m_Dir->path() + "/desktop.ini").contains("defaultSpacesFolder.ico"));
}

void CFolderDecorationTest::decoratingAgainWritesNothing()
{
    CFolderDecorationWin decoration;
    QVERIFY(decoration.setDecoration(CPath(folder()), CFolderDecorationWin::SpaceFolder));
    // Marks that a second write would undo.
    QVERIFY(CFSInfo(CPath(desktopIni())).setAttributes(0));
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    {
        QFile file(desktopIni());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    QVERIFY(decoration.setDecoration(CPath(folder()), CFolderDecorationWin::SpaceFolder));
    QCOMPARE(attributes(desktopIni()), 0);
    QCOMPARE(QFileInfo(desktopIni()).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
}

void CFolderDecorationTest::otherKindRewrites()
{
    CFolderDecorationWin decoration;
    QVERIFY(writeFile(desktopIni(), "[Other]\r\nkey=value\r\n"));
    QVERIFY(decoration.setDecoration(CPath(folder()), CFolderDecorationWin::SpaceFolder));
    QVERIFY(decoration.setDecoration(CPath(folder()), CFolderDecorationWin::MetaSpaceFolder));
    const QByteArray content = readAll(desktopIni());
    QVERIFY(content.contains("folderMeta.ico"));
    QVERIFY(!content.contains("[Other]"));
    QVERIFY(attributes(folder()) & CFSInfo::System);
}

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
    QVERIFY(spy.contains("CFile(iconPath).exists()"));
    QVERIFY(!QFile::exists(desktopIni()));
    QCOMPARE(attributes(folder()) & CFSInfo::System, 0);
}

void CFolderDecorationTest::missingFolder()
{
    const CFolderDecorationHolder decoration = createFolderDecoration();
    const CPath missing(m_Dir->path() + QStringLiteral("/missing"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("path does not exist, nothing to decorate"));
    QVERIFY(!decorateFolder(decoration, missing, CFolderDecorationWin::SpaceFolder));
    QVERIFY(!QFileInfo::exists(missing.toString()));
    QVERIFY(undecorateFolder(decoration, missing));
    QVERIFY(!decorateFolder(CFolderDecorationHolder(), CPath(folder()), CFolderDecorationWin::SpaceFolder));

    CAssertSpy spy;
    QVERIFY(!decoration->setDecoration(CPath(), CFolderDecorationWin::SpaceFolder));
    QVERIFY(!decoration->resetDecoration(CPath()));
    QCOMPARE(spy.count(), 2);
    QVERIFY(spy.contains("!folderPath.isEmpty()"));
}

void CFolderDecorationTest::resetRemovesDecoration()
{
    const CFolderDecorationHolder decoration = createFolderDecoration();
    QVERIFY(CFSInfo(CPath(folder())).setAttributes(CFSInfo::Hidden));
    QVERIFY(decorateFolder(decoration, CPath(folder()), CFolderDecorationWin::SpaceFolder));
    QCOMPARE(attributes(folder()), int(CFSInfo::Hidden | CFSInfo::System));
    QVERIFY(undecorateFolder(decoration, CPath(folder())));
    QVERIFY(!QFile::exists(desktopIni()));
    QCOMPARE(attributes(folder()), int(CFSInfo::Hidden));
    // Without desktop.ini the system attribute still goes.
    QVERIFY(CFSInfo(CPath(folder())).setAttributes(CFSInfo::System));
    QVERIFY(decoration->resetDecoration(CPath(folder())));
    QCOMPARE(attributes(folder()), 0);
}

void CFolderDecorationTest::loadParsesLines()
{
    QVERIFY(writeFile(desktopIni(), "top=level\r\n[x]y]\r\na=b=c\r\nno equals\r\n =\r\n[.ShellClassInfo]\r\nIconIndex=0\r\n"));
    CDesktopIniFileWindows ini;
    QVERIFY(ini.load(CPath(desktopIni())));
    QCOMPARE(ini.value("top", QString()), QStringLiteral("level"));
    QCOMPARE(ini.value("a=b", "x]y"), QStringLiteral("c"));
    QCOMPARE(ini.sections().value("x]y").size(), 2);
    QCOMPARE(ini.value(" ", "x]y"), QString());
    QCOMPARE(ini.sections().keys(), QStringList({ QString(), ".ShellClassInfo", "x]y" }));

    CDesktopIniFileWindows same;
    QVERIFY(same.addSection("x]y"));
    QVERIFY(!same.addSection("x]y"));
    QVERIFY(same.setValue("a=b", "c", "x]y"));
    QVERIFY(same.setValue(" ", QString(), "x]y"));
    QVERIFY(same.setValue("IconIndex", "0", ".ShellClassInfo"));
    QVERIFY(same != ini);
    QVERIFY(same.setValue("top", "level", QString()));
    QVERIFY(same == ini);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("failed to open file"));
    QVERIFY(!ini.load(CPath(m_Dir->path() + QStringLiteral("/none.ini"))));
    QVERIFY(ini.sections().isEmpty());
}

ZQ_TEST_MAIN(CFolderDecorationTest)
#include "CFolderDecorationTest.moc"
