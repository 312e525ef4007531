/*
 * Checks what CFileBrowser sends to the desktop by putting a recording launcher in place of the
 * real one, so the launches are noted as a program name with its arguments. The tests call the
 * browser and then compare the recorded launches, or read the messages in the log when a call is
 * refused. launches() leaves out mere queries, while m_Calls also holds those, which matters where
 * nothing at all may be called. A recording log has to be started before the call whose messages
 * it should catch.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../support/CGuiTest.h"
#include "../support/CRecordingLog.h"
#include "CRecordingLauncher.h"
#include "app/CFileBrowser.h"


// Shell file operations on Linux: what reaches the desktop, as one argument
// per path whatever the name holds, and the failures.
class CFileBrowserTest : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> m_Folder;
    // Owned by the test; the installed launcher is only a pointer to this object.
    QScopedPointer<CRecordingLauncher> m_Launcher;

    // The file is closed when the function returns, so the content is on disk before the caller
    // uses the path.
    QString writeFile(const QString &name)
    {
        QFile file(m_Folder->filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("content");
        return file.fileName();
    }

    // A desktop entry whose program takes the file after an option.
    QString writeViewerEntry()
    {
        QFile file(m_Folder->filePath(QStringLiteral("viewer.desktop")));
        file.open(QIODevice::WriteOnly);
        // The file code stands between an option and a code without a value here. With a path
        // filled in, the viewer gets exactly "--open" and the path, as "%i" is dropped.
        file.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer --open %f %i\n");
        return file.fileName();
    }

    static CPath pathOf(const QString &text) { return CPath::fromLocalPath(text); }

private slots:
    void init()
    {
        m_Folder.reset(new QTemporaryDir);
        m_Launcher.reset(new CRecordingLauncher);
        // The entry is written into m_Folder, so the folder has to be made before this line.
        m_Launcher->m_Entries = QStringList{writeViewerEntry()};
        CDesktopLauncher::install(m_Launcher.data());
    }

    void cleanup()
    {
        // Uninstalled before the object is deleted; the other order would leave a dangling pointer
        // installed.
        CDesktopLauncher::install(nullptr);
        m_Launcher.reset();
        m_Folder.reset();
    }

    void pathTravelsAsOneArgument_data()
    {
        // Names that a shell would split, end early or run as a command. They have to arrive as
        // they are, in one piece.
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks") << QStringLiteral("annual report 2026.pdf");
        QTest::newRow("quotes") << QStringLiteral("it's \"final\".txt");
        QTest::newRow("semicolon") << QStringLiteral("a;rm -rf b.txt");
        // Passed through a shell, this name would create a file "pwned", which is looked for at
        // the end of the test.
        QTest::newRow("command substitution") << QStringLiteral("$(touch pwned).txt");
        QTest::newRow("newline") << QStringLiteral("two\nlines.txt");
    }
    void pathTravelsAsOneArgument()
    {
        QFETCH(QString, name);
        const QString path = writeFile(name);
        CFileBrowser browser;

        QVERIFY(browser.openFile(pathOf(path), false, CFileBrowser::SM_ShowNormal));
        QVERIFY(browser.openFileWithApplication(pathOf(path), QString(), false, CFileBrowser::SM_ShowNormal));
        QVERIFY(browser.showInFileSystem(pathOf(path), CFileBrowser::SM_ShowNormal));

        const QList<CRecordingLauncher::Call> calls = m_Launcher->launches();
        // Three calls make five launches: openFile gives "openUrl", openFileWithApplication tries
        // "OpenFile", then "choose", then starts "viewer", and showInFileSystem gives "ShowItems".
        QCOMPARE(calls.size(), 5);
        QCOMPARE(calls.at(0).program, QStringLiteral("openUrl"));
        QCOMPARE(calls.at(0).arguments, QStringList{path});
        QCOMPARE(calls.at(1).program, QStringLiteral("OpenFile"));
        QCOMPARE(calls.at(1).arguments, QStringList{path});
        QCOMPARE(calls.at(2).program, QStringLiteral("choose"));
        QCOMPARE(calls.at(3).program, QStringLiteral("viewer"));
        QCOMPARE(calls.at(3).arguments, (QStringList{"--open", path}));
        QCOMPARE(calls.at(4).program, QStringLiteral("ShowItems"));
        QCOMPARE(calls.at(4).arguments, QStringList{path});
        // The association query names the type, never the path.
        QCOMPARE(m_Launcher->m_Calls.first().program, QStringLiteral("xdg-mime"));
        // The first recorded call of all is the query for the associated application, which
        // launches() does not list.
        QVERIFY(!m_Launcher->m_Calls.first().arguments.contains(path));
        QVERIFY(!QFile::exists(m_Folder->filePath(QStringLiteral("pwned"))));
    }

    void missingFileIsRefused()
    {
        const QString path = m_Folder->filePath(QStringLiteral("gone.txt"));
        CFileBrowser browser;
        CRecordingLog log;
        log.start();
        QVERIFY(!browser.openFile(pathOf(path), false, CFileBrowser::SM_ShowNormal));
        QVERIFY(!browser.openFileWithApplication(pathOf(path), QString(), false, CFileBrowser::SM_ShowNormal));
        // One message from each of the two calls above.
        QCOMPARE(log.count(QStringLiteral("\"%1\" does not exist").arg(path)), 2);
        QVERIFY(log.lines().first().contains(QLatin1String("[Critical]")));
        // An empty path is refused with a message of its own, apart from the one for a missing
        // file.
        QVERIFY(!browser.openFile(CPath(), false, CFileBrowser::SM_ShowNormal));
        QVERIFY(log.contains(QStringLiteral("empty pathAndName")));
        QVERIFY(browser.getAssociatedApplication(pathOf(path)).isEmpty());
        QVERIFY(log.contains(QStringLiteral("file does not exist:")));
        // Looks at all calls and not just the launches, so even the type query must not have been
        // made for these paths.
        QVERIFY(m_Launcher->m_Calls.isEmpty());
    }

    void readOnlyClearsTheWriteBitsAlsoWhenOpeningFails()
    {
        const QString path = writeFile(QStringLiteral("old version.txt"));
        // The opening itself is made to fail, to show that the write bits are taken away
        // regardless of the outcome.
        m_Launcher->m_OpenResult = false;
        CFileBrowser browser;
        CRecordingLog log;
        log.start();
        QVERIFY(!browser.openFile(pathOf(path), true, CFileBrowser::SM_ShowNormal));
        const QFile::Permissions writeBits =
            QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        // The mask leaves just the three write bits, so the read and execute bits do not influence
        // the check.
        QCOMPARE(QFile::permissions(path) & writeBits, QFile::Permissions());
        QVERIFY(log.contains(QStringLiteral("Unknown error ...")));
        // Gives the owner the write bit back before cleanup() removes the folder.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
    }

    void openWithOnAFolderOpensIt()
    {
        CFileBrowser browser;
        QVERIFY(browser.openFileWithApplication(pathOf(m_Folder->path()), QString(), false, CFileBrowser::SM_ShowNormal));
        const QList<CRecordingLauncher::Call> calls = m_Launcher->launches();
        // A folder goes straight to "openUrl", with neither the portal nor the chooser asked,
        // unlike the file in pathTravelsAsOneArgument().
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().program, QStringLiteral("openUrl"));
        QCOMPARE(calls.first().arguments, QStringList{m_Folder->path()});
    }

    void withoutAssociationTheChooserIsOffered_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("entries");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("launched");
        // The portal is tried first in all three rows. When it accepts, that is the end of it;
        // when it does not, the own chooser follows, and without desktop entries there is nothing
        // to choose from, so the call returns false without a "choose".
        QTest::newRow("portal") << true << true << true << QStringList{"OpenFile"};
        QTest::newRow("our chooser") << false << true << true << QStringList{"OpenFile", "choose", "viewer"};
        QTest::newRow("no application at all") << false << false << false << QStringList{"OpenFile"};
    }
    void withoutAssociationTheChooserIsOffered()
    {
        QFETCH(bool, portal);
        QFETCH(bool, entries);
        QFETCH(bool, expected);
        QFETCH(QStringList, launched);
        const QString path = writeFile(QStringLiteral("data.unknownkind"));
        // Without a default application the file counts as having no association, which is what
        // leads openFile() to the chooser.
        m_Launcher->m_DefaultApplication.clear();
        m_Launcher->m_Portal = portal;
        if (!entries)
            m_Launcher->m_Entries.clear();
        CFileBrowser browser;
        CRecordingLog log;
        log.start();
        QCOMPARE(browser.openFile(pathOf(path), false, CFileBrowser::SM_ShowNormal), expected);
        QStringList programs;
        for (const CRecordingLauncher::Call &call : m_Launcher->launches())
            programs.append(call.program);
        QCOMPARE(programs, launched);
        // The message is logged in all three rows, also when the portal or the chooser opens the
        // file in the end.
        QVERIFY(log.contains(QStringLiteral("There is no application associated with the given file name extension.")));
    }

    void elevatedOpenStartsNothing()
    {
        const QString path = writeFile(QStringLiteral("setup.txt"));
        CFileBrowser browser;
        CRecordingLog log;
        log.start();
        QVERIFY(!browser.openFileElevated(pathOf(path), CFileBrowser::SM_ShowNormal));
        // Not even a query reaches the launcher; the refusal shows only as false and in the log.
        QVERIFY(m_Launcher->m_Calls.isEmpty());
        QVERIFY(log.contains(QStringLiteral("CFileBrowser::openFileElevated")));
    }

    void showInFileSystem_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("fileManager");
        QTest::addColumn<QStringList>("launched");
        // Relative to the test folder; empty stands for the test folder itself. It counts only if
        // the last launch is "openUrl", so the first row does not use it.
        QTest::addColumn<QString>("opened");
        QTest::newRow("file") << "file.txt" << true << QStringList{"ShowItems"} << QString();
        // When the file manager does not take the file, the folder that holds it is opened
        // instead.
        QTest::newRow("file without file manager") << "file.txt" << false << QStringList{"ShowItems", "openUrl"} << "";
        QTest::newRow("folder") << "sub" << true << QStringList{"openUrl"} << "sub";
        // The entry is missing, so its parent "sub" is opened and the call still succeeds.
        QTest::newRow("missing entry") << "sub/missing.txt" << true << QStringList{"openUrl"} << "sub";
    }
    void showInFileSystem()
    {
        QFETCH(QString, target);
        QFETCH(bool, fileManager);
        QFETCH(QStringList, launched);
        QFETCH(QString, opened);
        writeFile(QStringLiteral("file.txt"));
        // Has to exist for the "missing entry" row, where only the file below it is absent.
        QDir(m_Folder->path()).mkdir(QStringLiteral("sub"));
        m_Launcher->m_FileManager = fileManager;
        CFileBrowser browser;
        QVERIFY(browser.showInFileSystem(pathOf(m_Folder->filePath(target)), CFileBrowser::SM_ShowNormal));
        QStringList programs;
        for (const CRecordingLauncher::Call &call : m_Launcher->launches())
            programs.append(call.program);
        QCOMPARE(programs, launched);
        if (launched.last() == QLatin1String("openUrl"))
            QCOMPARE(m_Launcher->launches().last().arguments,
                     QStringList{opened.isEmpty() ? m_Folder->path() : m_Folder->filePath(opened)});
    }

    void fieldCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        // The path holds a blank, a semicolon and a command substitution. fieldCodes() repeats the
        // same text, so the two have to be changed together.
        const QString p = QStringLiteral("/s/a b;$(x)");
        QTest::newRow("%f") << QStringList{"--open", "%f"} << QStringList{"--open", p};
        // Two codes ask for the file but the path is inserted once; the second code vanishes
        // without leaving an empty argument.
        QTest::newRow("%U once") << QStringList{"%U", "%u"} << QStringList{p};
        QTest::newRow("dropped codes") << QStringList{"%i", "%c", "%k", "%f"} << QStringList{p};
        // A command line without a file code still has to get the file, so the path goes to the
        // end.
        QTest::newRow("no code appends") << QStringList{"-n"} << QStringList{"-n", p};
        // The code is also replaced in the middle of an argument, and "%%" turns into a single
        // percent sign. As the path was already used in the first argument, it is not appended
        // again.
        QTest::newRow("inside a word") << QStringList{"--file=%f", "100%%"} << QStringList{"--file=" + p, "100%"};
    }
    void fieldCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        QCOMPARE(CFileBrowser::expandFieldCodes(arguments, QStringLiteral("/s/a b;$(x)")), expected);
    }
};

ZQ_GUI_TEST_MAIN(CFileBrowserTest)
#include "CFileBrowserTest.moc"
