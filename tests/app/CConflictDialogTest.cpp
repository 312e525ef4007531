/*
 * Checks the name-conflict dialog from three sides: the free name worked out for a copy, the texts
 * that setFiles() fills in, and the number that ask() returns for the different ways out. The
 * fixture is set up before a test or data row and torn down after it, so files and database rows
 * do not leak into the next one. Where the dialog runs modally, a callback in CModalAnswers plays
 * the user, and it has to exist before ask() is called.
 */
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "../gui/CGuiOperationFixture.h"
#include "../gui/CModalAnswers.h"
#include "../support/CGuiTest.h"
#include "app/CConflictDialog.h"
#include "app/CCopyDialog.h"

// The name-conflict question of the import and the keep-both names it
// proposes.
class CConflictDialogTest : public QObject
{
    Q_OBJECT

    CGuiOperationFixture m_Fixture;

    QString inSpace(const QString &name) const
    {
        // A trailing slash in the name survives here; freeNames() uses that to mark a folder.
        return m_Fixture.spaceRoot(QStringLiteral("Team")) + QStringLiteral("/Docs/") + name;
    }
    void writeInSpace(const QString &name, const QByteArray &content = "old")
    {
        // QFile does not create missing parent folders, so /Docs is made first; mkpath() also
        // succeeds when it is already there.
        QDir().mkpath(m_Fixture.spaceRoot(QStringLiteral("Team")) + QStringLiteral("/Docs"));
        QFile file(inSpace(name));
        // QVERIFY leaves only this helper on failure, so the calling test records the failure but
        // carries on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private slots:
    void init() { QVERIFY(m_Fixture.setUp()); }
    void cleanup() { m_Fixture.tearDown(); }

    // Taken on disk (a file or a folder) or listed in the database.
    void freeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("free");
        QTest::newRow("free") << "report.pdf" << QStringList() << QStringList() << "report.pdf";
        // The number goes in front of the first dot, not the last: "report" + " (2)" +
        // ".final.pdf". Counting starts at 2.
        QTest::newRow("first dot") << "report.final.pdf" << QStringList{"report.final.pdf"} << QStringList()
                                   << "report (2).final.pdf";
        // Number 2 is taken by a database row alone, without a file on disk, and is still passed
        // over. The trashed row that the test adds for number 3 does not stop 3 from being the
        // answer.
        QTest::newRow("second taken in the database")
            << "report.final.pdf" << QStringList{"report.final.pdf"} << QStringList{"report (2).final.pdf"}
            << "report (3).final.pdf";
        QTest::newRow("folder") << "Photos" << QStringList{"Photos/"} << QStringList() << "Photos (2)";
        // With the dot in first place the base is empty, so the result begins with the blank of "
        // (2)".
        QTest::newRow("no base") << ".profile" << QStringList{".profile"} << QStringList() << " (2).profile";
    }
    void freeNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, onDisk);
        QFETCH(QStringList, listed);
        for (const QString &entry : onDisk) {
            if (entry.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(inSpace(entry)));
            else
                writeInSpace(entry);
        }
        m_Fixture.row(QStringLiteral("/"), QStringLiteral("Docs"), CGuiOperationFixture::Dir);
        for (const QString &entry : listed)
            QVERIFY(m_Fixture.row(QStringLiteral("/Docs/"), entry, CGuiOperationFixture::File).isValid());
        // A trashed entry does not count.
        m_Fixture.row(QStringLiteral("/Docs/"), QStringLiteral("report (3).final.pdf"),
                      CGuiOperationFixture::File | CDBFileFlag::Trashed);
        QTEST(CCopyDialog::getFreeFileName(CPath::fromLocalPath(inSpace(name)), m_Fixture.m_SpaceID), "free");
    }

    void showsBothFilesAndTheKeepBothName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("newName");
        QTest::newRow("no suffix") << "notes" << "notes (2)";
        QTest::newRow("two suffixes") << "a.tar.gz" << "a (2).tar.gz";
    }
    void showsBothFilesAndTheKeepBothName()
    {
        QFETCH(QString, name);
        QFETCH(QString, newName);
        writeInSpace(name);
        QTemporaryDir source;
        QFile imported(source.filePath(name));
        QVERIFY(imported.open(QIODevice::WriteOnly));
        // 2048 bytes are 2 * 1024, shown as "2.0 KB" below. The file in the Space holds the three
        // bytes "old", so the sizes of the two sides cannot be mixed up.
        imported.write(QByteArray(2048, 'x'));
        // Closing flushes the data, so the size on disk is right when setFiles() looks at it.
        imported.close();

        CConflictDialog dialog;
        dialog.setFiles(imported.fileName(), inSpace(name), m_Fixture.m_SpaceID);
        QCOMPARE(dialog.getNewName(), newName);
        QVERIFY(dialog.ui.lblNewVersionTextSub->text().contains(QLatin1Char('"') + newName + QLatin1Char('"')));
        QCOMPARE(dialog.ui.cobnNewVersion->text(), name);
        QCOMPARE(dialog.ui.cobnNewVersion->toolTip(), source.path());
        QVERIFY(dialog.ui.cobnNewVersion->description().contains(QStringLiteral("2.0 KB")));
        QCOMPARE(dialog.ui.cobnNewFile->toolTip(), QFileInfo(inSpace(name)).absolutePath());
    }

    // A folder wider than the button is shortened in the middle; the tool
    // tip keeps it whole.
    void longFolderIsElided()
    {
        // 120 characters in one folder name stay below the 255 bytes that common Linux file
        // systems allow.
        const QString deep = m_Fixture.spaceRoot(QStringLiteral("Team")) + QLatin1Char('/') + QString(120, 'd');
        QVERIFY(QDir().mkpath(deep));
        QFile file(deep + QStringLiteral("/x.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        CConflictDialog dialog;
        dialog.setFiles(file.fileName(), file.fileName(), m_Fixture.m_SpaceID);
        // U+2026 is the ellipsis character that replaces the cut-out middle.
        QVERIFY(dialog.ui.cobnNewFile->description().contains(QChar(0x2026)));
        QCOMPARE(dialog.ui.cobnNewFile->toolTip(), deep);
    }

    void answers_data()
    {
        // The column holds the object name of the button to click; "close" is the one exception
        // and closes the window instead, with the same result 3 as the decline button.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("new version") << "cobnNewVersion" << 5;
        QTest::newRow("keep both") << "cobnNewFile" << 6;
        QTest::newRow("skip") << "pshBtnSkip" << 4;
        QTest::newRow("cancel") << "pshBtnDecline" << 3;
        QTest::newRow("window closed") << "close" << 3;
    }
    void answers()
    {
        QFETCH(QString, how);
        CModalAnswers answers([&how](QDialog &dialog) {
            // QDialog rejects on close() only while it is visible, so the dialog has to be shown
            // before the "close" row can end it.
            dialog.show();
            if (how == QLatin1String("close"))
                dialog.close();
            else
                dialog.findChild<QAbstractButton *>(how)->click();
            return dialog.result();
        });
        CConflictDialog dialog;
        QTEST(dialog.ask(true), "result");
    }

    void applyToAllOnlyWhenOffered()
    {
        // Both flags start with the value the checks reject, so a callback that did not run cannot
        // pass for a good result.
        bool shown = true;
        bool startedChecked = true;
        CModalAnswers answers([&](QDialog &dialog) {
            auto &conflict = static_cast<CConflictDialog &>(dialog);
            // isHidden() tells whether the box itself was hidden. isVisible() would also be false
            // as long as the dialog around it is not shown.
            shown = !conflict.ui.chkBoxForAll->isHidden();
            startedChecked = conflict.ui.chkBoxForAll->isChecked();
            // The tick set during the first question must be gone when the same dialog asks again;
            // startedChecked holds the state from the second run when it is checked.
            conflict.ui.chkBoxForAll->setChecked(true);
            conflict.onSkip();
            return dialog.result();
        });
        CConflictDialog dialog;
        QCOMPARE(dialog.ask(false), 4);
        QVERIFY(!shown);
        QCOMPARE(dialog.ask(true), 4);
        QVERIFY(shown);
        QVERIFY(!startedChecked);
    }

    void screenshot()
    {
        writeInSpace(QStringLiteral("report.pdf"));
        QTemporaryDir source;
        QFile imported(source.filePath(QStringLiteral("report.pdf")));
        QVERIFY(imported.open(QIODevice::WriteOnly));
        imported.write(QByteArray(5000, 'x'));
        imported.close();
        CConflictDialog dialog;
        dialog.show();
        dialog.setFiles(imported.fileName(), inSpace(QStringLiteral("report.pdf")), m_Fixture.m_SpaceID);
        // Before the window is exposed nothing needs to have been painted, so the picture has to
        // wait for this.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(GuiTest::hasDifferentPixels(GuiTest::keepScreenshot(&dialog, QStringLiteral("conflict-dialog"))));
    }
};

ZQ_GUI_TEST_MAIN(CConflictDialogTest)
#include "CConflictDialogTest.moc"
