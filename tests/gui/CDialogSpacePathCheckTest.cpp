/*
 * Leads the dialog for missing Space folders through a list of Space IDs and checks what happens
 * to the Spaces. A test inserts Spaces, loads them into the registry and, in several cases, clears
 * their not-found mark; run() then starts the dialog with checkNextSpace(). Callbacks press the
 * buttons, while folder choices come from a list filled beforehand. A single callback can deal
 * with several Spaces, because the same dialog moves on to the next ID inside a click. The outcome
 * is read from the loaded Spaces: root, phase and the SF_SpacePathNotFound flag.
 */
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "core/CTaskManager.h"
#include "gui/CDialogSpacePathCheck.h"
#include "gui/CElidedLabel.h"

// The missing-Space-folder dialog over Spaces whose roots are gone (their
// rows name "/data/Team", which does not exist): new folders stored or
// refused, skipping, archiving, and closing with Escape.
class CDialogSpacePathCheckTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    // Replaced for each test; destroying the QTemporaryDir removes the folders made in it.
    QScopedPointer<QTemporaryDir> m_Folder;

    QString folder(const QString &name)
    {
        // mkpath() also succeeds for a folder that already exists, so a name may be asked for
        // twice.
        const QString path = m_Folder->filePath(name);
        QDir().mkpath(path);
        return path;
    }

    static bool notFound(quint32 spaceID)
    {
        // Reads the Space held by the registry, not its database row, so loadSpaces() has to come
        // first.
        return CMemberFixture::space(spaceID)->getStatusFlags() & CSpace::SF_SpacePathNotFound;
    }
    // The registry may have marked the missing roots at loading; the tests
    // start from unmarked Spaces.
    static void unmark(const QList<quint32> &spaceIDs)
    {
        for (quint32 id : spaceIDs)
            CMemberFixture::space(id)->clearStatusFlags(CSpace::SF_SpacePathNotFound);
    }
    static QString root(quint32 spaceID) { return CMemberFixture::space(spaceID)->getSpaceRoot().toString(); }
    static int phase(quint32 spaceID) { return CMemberFixture::space(spaceID)->getPhase(); }
    static CDialogSpacePathCheck &check(QDialog &dialog) { return static_cast<CDialogSpacePathCheck &>(dialog); }

    // Runs the dialog over the Spaces while the answers act on it.
    static void run(const QList<quint32> &spaceIDs, const CModalAnswers &, bool *hiddenAfter = nullptr)
    {
        // The answers parameter is not used here. It makes callers build their answers beforehand,
        // and they must be alive while the dialog is open.
        CDialogSpacePathCheck dialog(spaceIDs);
        dialog.checkNextSpace();
        // Asked while the dialog object still exists; after this function it is gone.
        if (hiddenAfter)
            *hiddenAfter = dialog.isHidden();
    }

private slots:
    void init()
    {
        QVERIFY(m_World.setUp());
        m_Folder.reset(new QTemporaryDir);
    }
    void cleanup()
    {
        // The world goes first, since its Spaces may have roots inside the temporary folder that
        // the next line deletes.
        m_World.tearDown();
        m_Folder.reset();
    }
    void cleanupTestCase() { sTaskManager()->stop(); }

    // A valid folder for the first of two Spaces is stored and the second
    // is shown; "Ignore" on the last ends the run.
    void validFolderStoredThenIgnore()
    {
        const quint32 first = m_World.insertSpace();
        const quint32 second = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        unmark({ first, second });
        const QString newHome = folder(QStringLiteral("NewHome"));
        QList<quint32> shown;
        QStringList paths;
        CModalAnswers answers([&](QDialog &dialog) {
            shown << check(dialog).getCurrentSpaceID();
            paths << check(dialog).ui.lblLinkSpaceOldText->fullText();
            // The click opens the folder chooser, takes the queued folder, stores it and moves on,
            // all before it returns. The next line can therefore already read the second Space's
            // ID.
            check(dialog).ui.pshBtnLinkSpace->click();
            shown << check(dialog).getCurrentSpaceID();
            check(dialog).ui.pshBtnDecline->click();
            shown << check(dialog).getCurrentSpaceID();
            return int(QDialog::Rejected);
        });
        answers.m_Folders << newHome;
        bool hidden = false;
        run({ first, second }, answers, &hidden);
        // The closing 0 means that no Space is left to ask about.
        QCOMPARE(shown, QList<quint32>({ first, second, 0 }));
        QCOMPARE(paths, QStringList({ "/data/Team" }));
        // One caption means one chooser: "Ignore" on the second Space did not ask for a folder.
        QCOMPARE(answers.m_ChooserCaptions, QStringList({ "Please select the Space Folder" }));
        QVERIFY(answers.m_Titles.isEmpty());
        QVERIFY(hidden);
        QCOMPARE(root(first), newHome);
        QVERIFY(!notFound(first));
        // Both Spaces started unmarked, so this mark comes from "Ignore", while the first stays
        // clear because its new root was stored.
        QVERIFY(notFound(second));
    }

    void refusedFolderKeepsTheSpace_data()
    {
        // Holds a keyword instead of a path, because Qt Test calls the data function before init()
        // and the temporary folder does not exist yet. An empty message means that no box is
        // expected.
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("message");
        QTest::newRow("another Space's root") << "other" << "A Space with this name already exists.";
        QTest::newRow("reserved") << "spaces" << "reserved as the standard path for your Spaces";
        QTest::newRow("other letter case") << "case" << "\nPlease select a different directory.";
        QTest::newRow("cancelled chooser") << "" << "";
    }

    void refusedFolderKeepsTheSpace()
    {
        QFETCH(QString, choice);
        QFETCH(QString, message);
        const quint32 missing = m_World.insertSpace();
        const quint32 other = m_World.insertSpace();
        const QString otherRoot = folder(QStringLiteral("OtherRoot"));
        // Written before loadSpaces(), so that the registry loads the second Space with this
        // existing folder as its root.
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '%1' WHERE ID = %2").arg(otherRoot).arg(other));
        CMemberFixture::loadSpaces();
        unmark({ missing });
        // The folder on disk is "Exact", while the "case" row chooses "EXACT", which differs in
        // letter case alone.
        folder(QStringLiteral("Exact"));
        const QString spaces = sSettings()->getSpacesPath().toString();
        // The reserved folder is created as well, so its refusal cannot come from a missing
        // directory.
        QDir().mkpath(spaces);
        // The last branch gives an empty path, which stands for a cancelled chooser.
        const QString chosen = choice == "other"    ? otherRoot
                             : choice == "spaces" ? spaces
                             : choice == "case"   ? m_Folder->filePath(QStringLiteral("EXACT"))
                                                  : QString();
        quint32 after = 0;
        CModalAnswers answers([&](QDialog &dialog) {
            check(dialog).ui.pshBtnLinkSpace->click();
            // Read before Escape, to show that the refused choice left the dialog on the same
            // Space. Escape then closes it and leaves the Space marked.
            after = check(dialog).getCurrentSpaceID();
            QTest::keyClick(&dialog, Qt::Key_Escape);
            return int(QDialog::Rejected);
        });
        answers.m_Folders << chosen;
        run({ missing }, answers);
        QCOMPARE(after, missing);
        QCOMPARE(root(missing), QString("/data/Team"));
        QVERIFY(notFound(missing));
        if (message.isEmpty()) {
            QVERIFY(answers.m_Titles.isEmpty());
            return;
        }
        QCOMPARE(answers.m_Titles, QStringList({ "Invalid path" }));
        QCOMPARE(answers.m_Icons.first(), QMessageBox::Warning);
        QVERIFY2(answers.m_Texts.first().contains(message), qPrintable(answers.m_Texts.first()));
    }

    // Escape with one Space shown and two waiting marks all three.
    void escapeMarksTheRest()
    {
        // A braced list is evaluated from left to right, so the IDs stand in the order of
        // insertion.
        const QList<quint32> ids { m_World.insertSpace(), m_World.insertSpace(), m_World.insertSpace() };
        CMemberFixture::loadSpaces();
        unmark(ids);
        CModalAnswers answers([&](QDialog &dialog) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
            return dialog.result();
        });
        bool hidden = false;
        run(ids, answers, &hidden);
        QVERIFY(hidden);
        // The Space on screen and the two never shown must all be marked, so closing may not stop
        // at the current one.
        for (quint32 id : ids)
            QVERIFY(notFound(id));
    }

    // "Archive Space" leaves an active Space in archive mode; on a Space
    // already leaving, left or deleted it changes nothing and moves on.
    void archiveSpace()
    {
        // The archived Space comes first, so the first click meets a Space with nothing to leave
        // and the second an active one.
        const quint32 archived = m_World.insertSpace(CSpace::P_ARCHIVED);
        const quint32 active = m_World.insertSpace(CSpace::P_ACTIVE);
        CMemberFixture::loadSpaces();
        QList<quint32> shown;
        bool enabled = false;
        CModalAnswers answers([&](QDialog &dialog) {
            check(dialog).ui.pshBtnLeaveSpace->click();
            shown << check(dialog).getCurrentSpaceID();
            // Taken between the two clicks: the dialog must accept input again for the second
            // Space.
            enabled = dialog.isEnabled();
            check(dialog).ui.pshBtnLeaveSpace->click();
            shown << check(dialog).getCurrentSpaceID();
            return int(QDialog::Rejected);
        });
        run({ archived, active }, answers);
        QCOMPARE(shown, QList<quint32>({ active, 0 }));
        QVERIFY(enabled);
        QCOMPARE(phase(archived), int(CSpace::P_ARCHIVED));
        // The active Space has entered the leaving phase for archiving; it is not yet P_ARCHIVED.
        QCOMPARE(phase(active), int(CSpace::P_USER_LEAVING_ARC));
    }

    // A root that cannot be stored is shown to the user and the Space stays
    // marked as not found.
    void failedStoreIsShown()
    {
        const quint32 missing = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        unmark({ missing });
        const QString newHome = folder(QStringLiteral("NewHome"));
        CModalAnswers answers([&](QDialog &dialog) {
            check(dialog).ui.pshBtnLinkSpace->click();
            return int(QDialog::Rejected);
        });
        answers.m_Folders << newHome;
        // Set after the Spaces are inserted and loaded, and aimed at the statement that stores a
        // root. The chosen folder itself is valid, so the failure arises in the database and not
        // in the path check.
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("UPDATE tbl_space SET SpaceRoot"));
        bool hidden = false;
        run({ missing }, answers, &hidden);
        QVERIFY(hidden);
        // The root in memory must stay the old one too, or the registry would differ from the
        // stored row.
        QCOMPARE(root(missing), QString("/data/Team"));
        QVERIFY(notFound(missing));
        // A failed store has a title of its own; a refused folder is reported as "Invalid path".
        QCOMPARE(answers.m_Titles, QStringList({ "Space Not Found" }));
        QVERIFY(answers.m_Texts.first().contains(newHome));
        QVERIFY(answers.m_Texts.first().contains(CMemberFixture::space(missing)->getName()));
    }

    // An id without a Space keeps the form's texts; choosing does nothing,
    // "Ignore" moves on.
    void unknownSpaceID()
    {
        const quint32 missing = m_World.insertSpace();
        CMemberFixture::loadSpaces();
        QString shownName;
        QList<quint32> shown;
        CModalAnswers answers([&](QDialog &dialog) {
            // With no Space to take a name from, the label still has the "..." set in the form.
            shownName = check(dialog).ui.lblLinkSpaceText->fullText();
            check(dialog).ui.pshBtnLinkSpace->click();
            shown << check(dialog).getCurrentSpaceID();
            check(dialog).ui.pshBtnDecline->click();
            shown << check(dialog).getCurrentSpaceID();
            QTest::keyClick(&dialog, Qt::Key_Escape);
            return int(QDialog::Rejected);
        });
        // The test inserts a single Space and 999 is not its ID. Placing it first shows that an
        // unknown ID does not stop the run before the real Space.
        run({ 999, missing }, answers);
        QCOMPARE(shownName, QString("..."));
        QVERIFY(answers.m_ChooserCaptions.isEmpty());
        // Still 999 after the link button, which opened no chooser, and the real Space after
        // "Ignore".
        QCOMPARE(shown, QList<quint32>({ 999, missing }));
        QVERIFY(notFound(missing));
    }
};

ZQ_GUI_TEST_MAIN(CDialogSpacePathCheckTest)
#include "CDialogSpacePathCheckTest.moc"
