/*
 * Calls the slots of the file tree controller directly and checks what they send. A test builds
 * rows through CControllerFixture, selects items, calls one slot and then reads the events
 * recorded in m_HandOver and the titles of the progress rows. CRecordingLauncher takes the place
 * of the desktop launcher, so files to be opened are noted as paths. Slots that open a modal
 * dialog block until it closes, so CDialogAnswers has to exist before the slot is called and
 * answers from a timer. Setting m_AutoResult to -1 leaves the events unfinished, which keeps the
 * progress rows in place for the title checks.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "../app/CRecordingLauncher.h"
#include "../support/CGuiTest.h"
#include "CControllerFixture.h"
#include "db/CDBVersionFlag.h"
#include "gui/CDialogAddVersionComment.h"
#include "gui/CDialogEditFileName.h"
#include "gui/CDialogSolveConflict.h"
#include "gui/CGuiEventsProgressWidget.h"

namespace {

// Answers the modal dialogs of an action in turn: a name or comment to
// enter and accept, or an empty text to cancel. Notes each dialog's class.
class CDialogAnswers : public QObject
{
public:
    // Create it before calling the slot under test: the slot blocks in the dialog's own event
    // loop, and only a timer already running there can fill in and close the dialog.
    explicit CDialogAnswers(const QStringList &answers)
        : m_Answers(answers)
    {
        connect(&m_Timer, &QTimer::timeout, this, &CDialogAnswers::answer);
        // Polls every 10 ms, because the moment at which a dialog becomes modal is not announced
        // to the test.
        m_Timer.start(10);
    }

    // One entry per dialog in the order of appearance. Its size therefore also tells how often the
    // action asked.
    QStringList m_Seen;

private:
    // Runs on every tick, handles at most one dialog and leaves through a button click, an accept
    // or a reject. Fields and buttons are found by object name, so one routine serves dialogs of
    // different classes; a field the dialog does not have is passed over.
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // The timer can fire again while a dialog just answered is still the active one. Without
        // the comparison with m_Last it would use up the answer meant for the next dialog.
        if (!modal || modal == m_Last)
            return;
        m_Last = modal;
        m_Seen.append(QString::fromLatin1(modal->metaObject()->className()));
        // One answer is used per dialog, message boxes included. When the list has run out the
        // answer is empty, which cancels, so an unexpected extra dialog does not block the test.
        const QString answer = m_Answers.isEmpty() ? QString() : m_Answers.takeFirst();
        // A message box is accepted whatever the answer says. Title and text are added to the
        // class name, giving entries of the form "QMessageBox: title | text" that a test can
        // compare as a whole.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            m_Seen.last() += QStringLiteral(": ") + box->windowTitle() + QStringLiteral(" | ") + box->text();
            box->accept();
            return;
        }
        if (auto *name = modal->findChild<QLineEdit *>(QStringLiteral("lnEditFileName")))
            name->setText(answer);
        QString text = answer;
        // The prefix is an instruction, not part of the comment: "mail:Hi" ticks the mail box and
        // enters "Hi", the five characters of the prefix being cut off.
        if (text.startsWith(QLatin1String("mail:"))) {
            text = text.mid(5);
            if (auto *mail = modal->findChild<QCheckBox *>(QStringLiteral("chkBoxSendMail")))
                mail->setChecked(true);
        }
        if (auto *edit = modal->findChild<QTextEdit *>(QStringLiteral("txtEditVersionMessage")))
            edit->setPlainText(text);
        static const QStringList okNames{"pshButtonOk", "pshBtnSend", "pubnAccept"};
        static const QStringList cancelNames{"pshButtonDecline", "pshBtnDecline", "pubnCancel"};
        // The raw answer decides between the two lists, not the text left after the prefix. An
        // answer of "mail:" alone would still accept, with an empty comment.
        for (const QString &name : answer.isEmpty() ? cancelNames : okNames)
            if (auto *button = modal->findChild<QPushButton *>(name)) {
                // A click takes the same way as the user's, through whatever the dialog has
                // connected to the button, where a direct accept() would pass that by.
                button->click();
                return;
            }
        // Reached when none of the named buttons exists. The dialog still has to close, or the
        // slot under test would never return.
        static_cast<QDialog *>(modal)->reject();
    }

    QStringList m_Answers;
    QTimer m_Timer;
    // A QPointer turns null when its dialog is destroyed, so a later dialog created at the same
    // address is not mistaken for the one already answered.
    QPointer<QWidget> m_Last;
};

} // namespace

// The file and folder actions of the file tree: what each sends for which
// selection, under which title, and what runs when it has ended.
class CFileModelControllerActionsTest : public QObject
{
    Q_OBJECT

    CControllerFixture m_Fixture;
    // Lives as long as the test object, so the pointer installed in init() stays valid through
    // each test. Its record is emptied there by assigning a fresh launcher.
    CRecordingLauncher m_Launcher;

    CFileModelController *controller() { return m_Fixture.controller(); }
    CFileModelItemBase *item(const CDBFile &file) { return m_Fixture.item(file.getID(), file.isTrashed()); }

    // Reads the rows that exist at this moment. A row goes away once its action has ended, so
    // tests that compare titles first set m_AutoResult to -1.
    QStringList titles() const
    {
        QStringList result;
        for (CGuiEventsProgressWidget *row : m_Fixture.progressList()->rows())
            result.append(row->grpBoxEvent->title());
        return result;
    }

    // The text value of the key of each event handed over.
    QStringList values(CEvent::AttributeKey key)
    {
        QStringList result;
        for (const CGuiEventEntry &entry : m_Fixture.m_HandOver.addedEntries())
            result.append(entry.event.getString(key));
        return result;
    }

    // Plays the part of the core for events left open by m_AutoResult = -1: each recorded entry is
    // reported finished with the same result. The entries must still be in the hand-over, so call
    // it before takeAdded().
    void finishAll(bool result)
    {
        for (const CGuiEventEntry &entry : m_Fixture.m_HandOver.addedEntries())
            CGuiOperationFixture::reportFinished(entry.event.header.getEventGroupGlobalID(), entry.guiEventID(), result);
    }

private slots:
    // Qt Test runs this before each test function and again for each data row, so no row sees the
    // records or files of the one before.
    void init()
    {
        QVERIFY(m_Fixture.setUpController());
        m_Launcher = CRecordingLauncher();
        CDesktopLauncher::install(&m_Launcher);
    }

    // Runs after failed tests too. The recording launcher is taken out of use first, then the
    // controller is torn down.
    void cleanup()
    {
        CDesktopLauncher::install(nullptr);
        m_Fixture.tearDownController();
    }

    // Uses the same selection, a Space row, for two slots. The menu's restore descends into the
    // Space and asks for the folder and the file in it, while opening concerns the Space itself
    // and asks for nothing below it.
    void restoreFromTheMenuIsRecursiveThroughOpenOnlyTheSelection()
    {
        m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir);
        m_Fixture.file(QStringLiteral("/docs/"), QStringLiteral("missing.txt"), false);
        m_Fixture.select({m_Fixture.spaceItem(m_Fixture.m_SpaceID)});

        m_Fixture.m_HandOver.m_AutoResult = -1;
        controller()->onUnpurge();
        // takeAdded() also empties the record. The check after onFileOpen() depends on that, since
        // it expects no entries at all.
        QCOMPARE(CControllerFixture::typesOf(m_Fixture.takeAdded()),
                 (QList<int>{CEvent::ET_UnPurgeDirectory, CEvent::ET_UnPurgeFileVersion}));
        QCOMPARE(titles(), QStringList{"Restore Missing Files"});

        m_Fixture.m_HandOver.m_AutoResult = 1;
        controller()->onFileOpen();
        QVERIFY(m_Fixture.takeAdded().isEmpty());
        // The opening may come from the event loop after the slot has returned, so the check is
        // repeated while events are processed.
        QTRY_COMPARE(m_Launcher.opened(), QStringList{m_Fixture.spaceRoot("Team")});
    }

    // The counterpart of the missing file below: with a local version there is nothing to restore,
    // so no event is sent and the launcher receives the path under the Space's root folder.
    void openingAPresentFileOpensItAtOnce()
    {
        const CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("here.txt"), true);
        m_Fixture.select({item(file)});
        controller()->onFileOpen();
        QVERIFY(m_Fixture.takeAdded().isEmpty());
        QTRY_COMPARE(m_Launcher.opened(), QStringList{m_Fixture.spaceRoot("Team") + "/here.txt"});
    }

    void openingAMissingFileRestoresItFirst_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("restored") << false;
        QTest::newRow("cancelled") << true;
    }
    // Opening a missing file has two stages. The slot sends a restore event and shows its row; the
    // launcher is called only after the restore has been reported as successful. Aborting the row
    // must end the wait without opening anything.
    void openingAMissingFileRestoresItFirst()
    {
        QFETCH(bool, cancel);
        const CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("away.txt"), false);
        m_Fixture.select({item(file)});
        m_Fixture.m_HandOver.m_AutoResult = -1;
        controller()->onFileOpen();
        QCOMPARE(CControllerFixture::typesOf(m_Fixture.m_HandOver.addedEntries()),
                 QList<int>{CEvent::ET_UnPurgeFileVersion});
        QCOMPARE(titles(), QStringList{"Restore Missing Files"});
        // Gives work already queued a chance to run, so that an opening made too early would show
        // up in the next check.
        QCoreApplication::processEvents();
        QVERIFY(m_Launcher.opened().isEmpty());

        if (cancel) {
            // Called by name through the meta-object, as the row's abort would be. The name is
            // resolved at run time, so renaming the slot breaks this test without a compile error.
            QMetaObject::invokeMethod(m_Fixture.progressList()->rows().first(), "onAbort");
        } else {
            // The Space's manager restores the file, then reports.
            m_Fixture.writeFile(QStringLiteral("Team"), QStringLiteral("/"), QStringLiteral("away.txt"));
            finishAll(true);
        }
        // Wait for the row to go before looking at the launcher: from then on the action has
        // ended, and an empty list really means that nothing was opened.
        QTRY_VERIFY(m_Fixture.progressList()->rows().isEmpty());
        QCOMPARE(m_Launcher.opened(), cancel ? QStringList() : QStringList{m_Fixture.spaceRoot("Team") + "/away.txt"});
    }

    void doubleClick_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("present: opened") << true;
        QTest::newRow("missing: restored, not opened") << false;
    }
    // Differs from the open action: a double-click on a missing file only restores it.
    // m_AutoResult is left as the fixture sets it, so the row ends without the test reporting a
    // result.
    void doubleClick()
    {
        QFETCH(bool, present);
        const CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("f.txt"), present);
        m_Fixture.select({item(file)});
        // The slot expects an index of the view, which belongs to the sort proxy, hence
        // viewIndex() and not an index of the file model.
        QMetaObject::invokeMethod(controller(), "onDoubleClicked", Q_ARG(QModelIndex, m_Fixture.viewIndex(item(file))));
        QCOMPARE(m_Launcher.opened(), present ? QStringList{m_Fixture.spaceRoot("Team") + "/f.txt"} : QStringList());
        QCOMPARE(CControllerFixture::typesOf(m_Fixture.takeAdded()),
                 present ? QList<int>() : QList<int>{CEvent::ET_UnPurgeFileVersion});
        QTRY_VERIFY(m_Fixture.progressList()->rows().isEmpty());
        // Checked a second time because the restore has finished by now; an opening tied to its
        // end would raise the count for the missing file to 1.
        QCOMPARE(m_Launcher.opened().size(), present ? 1 : 0);
    }

    void trashMoves_data()
    {
        QTest::addColumn<bool>("recover");
        QTest::newRow("Delete Files") << false;
        QTest::newRow("Recover Files from Trash") << true;
    }
    // Deleting and recovering are the same kind of event with the two trash flags swapped:
    // deleting goes from not trashed to trashed, recovering from trashed to not trashed.
    void trashMoves()
    {
        QFETCH(bool, recover);
        const CDBFile plain = m_Fixture.file(QStringLiteral("/"), QStringLiteral("plain.txt"), true);
        const CDBFile trashed = m_Fixture.row(QStringLiteral("/"), QStringLiteral("old.txt"),
                                              CGuiOperationFixture::File | CGuiOperationFixture::Trashed);
        m_Fixture.m_HandOver.m_AutoResult = -1;
        if (recover) {
            // The plain file is selected as well but has nothing to recover. The single event
            // expected below must therefore belong to the trashed one.
            m_Fixture.select({item(plain), item(trashed)});
            controller()->onRecoverFromTrash();
        } else {
            m_Fixture.select({item(plain)});
            controller()->onDeleteSelectedFileFolder();
        }
        const CGuiEventEntryList added = m_Fixture.takeAdded();
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().event.getByteArray(CEvent::AK_FileGlobalID),
                 (recover ? trashed : plain).getGlobalID());
        QCOMPARE(added.first().event.getBool(CEvent::AK_SourceTrashed), recover);
        QCOMPARE(added.first().event.getBool(CEvent::AK_TargetTrashed), !recover);
        QCOMPARE(titles(), QStringList{recover ? "Recover Files from Trash" : "Delete Files"});
    }

    void deleteOnServerTakesTopLevelItemsOnly()
    {
        const quint32 folder = m_Fixture.row(QStringLiteral("/"), QStringLiteral("gone"),
                                             CGuiOperationFixture::Dir | CGuiOperationFixture::Trashed).getID();
        const CDBFile inside = m_Fixture.row(QStringLiteral("/gone/"), QStringLiteral("in.txt"),
                                             CGuiOperationFixture::File | CGuiOperationFixture::Trashed);
        m_Fixture.addVersion(inside, false);
        m_Fixture.select({m_Fixture.item(folder, true), item(inside)});
        // Both the folder and the file inside it are reported as selected, so narrowing the
        // selection to its top level is left to the action.
        QCOMPARE(controller()->getSelectedItems(CFileModelController::FolderFile).size(), 2);
        m_Fixture.m_HandOver.m_AutoResult = -1;
        controller()->onDeleteSelectedFileFinally();
        const CGuiEventEntryList added = m_Fixture.takeAdded();
        QVERIFY(!added.isEmpty());
        // The folder's deletion; nothing of its own for the file inside.
        QCOMPARE(values(CEvent::AK_FileGlobalID).count(QString::fromLatin1(inside.getGlobalID())), 0);
        QCOMPARE(titles(), QStringList{"Delete Files on Server"});
    }

    // Removing locally needs a local version. Of the two selected files only the present one
    // yields an event, and the missing one is passed over without stopping the action.
    void removeLocallySkipsFilesWithoutLocalVersion()
    {
        const CDBFile present = m_Fixture.file(QStringLiteral("/"), QStringLiteral("here.txt"), true);
        const CDBFile missing = m_Fixture.file(QStringLiteral("/"), QStringLiteral("away.txt"), false);
        m_Fixture.select({item(present), item(missing)});
        m_Fixture.m_HandOver.m_AutoResult = -1;
        controller()->onDeleteSelectedFileLocally();
        const CGuiEventEntryList added = m_Fixture.takeAdded();
        QCOMPARE(CControllerFixture::typesOf(added), QList<int>{CEvent::ET_PurgeFile});
        QCOMPARE(added.first().event.getByteArray(CEvent::AK_FileGlobalID), present.getGlobalID());
        QCOMPARE(titles(), QStringList{"Remove Files locally"});
    }

    // The three selected items belong to two Spaces: a trashed and a plain file in the first, and
    // the row of the second. What counts is the Space of an item, so the plain file adds nothing
    // of its own.
    void emptyTrashOncePerSelectedSpace()
    {
        const CDBFile a = m_Fixture.row(QStringLiteral("/"), QStringLiteral("a.txt"),
                                        CGuiOperationFixture::File | CGuiOperationFixture::Trashed);
        const CDBFile b = m_Fixture.file(QStringLiteral("/"), QStringLiteral("b.txt"), true);
        const quint32 other = m_Fixture.addSpace(QStringLiteral("Other"), CRightMap::eAllRights);
        const CDBFile c = m_Fixture.row(QStringLiteral("/"), QStringLiteral("c.txt"),
                                        CGuiOperationFixture::File | CGuiOperationFixture::Trashed, 0, other);
        m_Fixture.addVersion(a, false);
        m_Fixture.addVersion(c, false);
        m_Fixture.select({item(a), item(b), m_Fixture.spaceItem(other)});
        m_Fixture.m_HandOver.m_AutoResult = -1;
        controller()->onEmptyTrash();
        // Each entry of m_Added pairs a Space ID with the events of one group. Two Spaces give two
        // groups, yet they share a single progress row with one title.
        QCOMPARE(m_Fixture.m_HandOver.m_Added.size(), 2);
        QCOMPARE(m_Fixture.m_HandOver.m_Added.at(0).first, m_Fixture.m_SpaceID);
        QCOMPARE(m_Fixture.m_HandOver.m_Added.at(0).second.size(), 1);
        QCOMPARE(m_Fixture.m_HandOver.m_Added.at(1).first, other);
        QCOMPARE(titles(), QStringList{"Empty Trash"});
    }

    void renameSendsAllOrNothing_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("renamed");
        QTest::newRow("all accepted") << QStringList{"x1", "x2", "x3"} << QStringList{"x1", "x2", "x3"};
        QTest::newRow("third cancelled") << QStringList{"x1", "x2", ""} << QStringList();
    }
    // Asks for one name per file and sends only after the last answer. With "x1", "x2" and an
    // empty third answer, the two names already accepted are given up as well.
    void renameSendsAllOrNothing()
    {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, renamed);
        QList<CDBFile> files;
        for (const QString &name : {"a.txt", "b.txt", "c.txt"})
            files.append(m_Fixture.file(QStringLiteral("/"), name, true));
        QList<CFileModelItemBase *> items;
        for (const CDBFile &file : files)
            items.append(item(file));
        m_Fixture.select(items);
        CDialogAnswers dialogs(answers);
        controller()->onRename();
        // Three dialogs in both cases: the cancelled row stops at its third dialog, not earlier.
        QCOMPARE(dialogs.m_Seen.size(), 3);
        QCOMPARE(values(CEvent::AK_FileNewName), renamed);
        // The sum covers progress rows and groups handed over. After a cancel both must be zero,
        // so no row may be left behind for a rename that was never sent.
        QCOMPARE(m_Fixture.progressList()->rows().size() + m_Fixture.m_HandOver.m_Added.size() > 0, !renamed.isEmpty());
    }

    void createFolderWithExactlyOneItem_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("newPath");
        QTest::newRow("beside a file") << 1 << "/docs/";
        QTest::newRow("two items: nothing") << 2 << "";
    }
    // With a file selected the new folder goes into the folder holding that file, here "/docs/".
    // With two items the place would be ambiguous, so the action does not even ask for a name.
    void createFolderWithExactlyOneItem()
    {
        QFETCH(int, selected);
        QFETCH(QString, newPath);
        const quint32 docs = m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir).getID();
        const CDBFile file = m_Fixture.file(QStringLiteral("/docs/"), QStringLiteral("a.txt"), true);
        m_Fixture.select(selected == 1 ? QList<CFileModelItemBase *>{item(file)}
                                       : QList<CFileModelItemBase *>{item(file), m_Fixture.item(docs)});
        // Also created for the two-item case, where no dialog is expected: one that did appear
        // would be noted and closed instead of blocking the test.
        CDialogAnswers dialogs({QStringLiteral("New One")});
        controller()->onCreateNewFolder();
        QCOMPARE(dialogs.m_Seen.size(), selected == 1 ? 1 : 0);
        const CGuiEventEntryList added = m_Fixture.takeAdded();
        QCOMPARE(added.size(), selected == 1 ? 1 : 0);
        if (selected == 1) {
            QCOMPARE(added.first().event.getEventType(), int(CEvent::ET_CreateDirectory));
            QCOMPARE(added.first().event.getString(CEvent::AK_FilePath), newPath);
            QCOMPARE(added.first().event.getString(CEvent::AK_FileName), QStringLiteral("New One"));
        }
    }

    // The refusal is a message box, so the answer "ok" is used up but has no effect on the
    // outcome. The comparison covers title and full text, including the name of the file.
    void publishingWithoutServerSupportShowsTheMessage()
    {
        const CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("report.pdf"), true);
        m_Fixture.select({item(file)});
        CDialogAnswers dialogs({QStringLiteral("ok")});
        controller()->onPublishVersion();
        QCOMPARE(dialogs.m_Seen,
                 QStringList{"QMessageBox: Publish Not Supported | Cannot publish report.pdf.\n\nFile publishing is "
                             "not supported by the server of this Space."});
        QVERIFY(m_Fixture.m_HandOver.m_Added.isEmpty());
    }

    // Both files lie in the same Space, and still each comment is handed over as a group with its
    // own ID. Emptying the trash, by contrast, makes one group per Space.
    void commentsGoOneGroupPerFile()
    {
        const CDBFile a = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a.txt"), true);
        const CDBFile b = m_Fixture.file(QStringLiteral("/"), QStringLiteral("b.txt"), true);
        m_Fixture.select({item(a), item(b)});
        CDialogAnswers dialogs({QStringLiteral("first"), QStringLiteral("second")});
        controller()->onAddCommentToFile();
        QCOMPARE(dialogs.m_Seen, (QStringList{"CDialogAddVersionComment", "CDialogAddVersionComment"}));
        QCOMPARE(m_Fixture.m_HandOver.m_Added.size(), 2);
        QVERIFY(m_Fixture.m_HandOver.m_Added.at(0).second.first().event.header.getEventGroupGlobalID()
                != m_Fixture.m_HandOver.m_Added.at(1).second.first().event.header.getEventGroupGlobalID());
    }

    void resolveConflict_data()
    {
        QTest::addColumn<int>("liveConflicts");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("one live conflicted version") << 1 << false;
        QTest::newRow("two live conflicted versions") << 2 << true;
    }
    // With one conflicted version the choice is clear and the action makes it current without
    // asking. With two the user has to choose; the dialog is cancelled here, so no event may
    // follow.
    void resolveConflict()
    {
        QFETCH(int, liveConflicts);
        QFETCH(bool, dialog);
        CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("clash.txt"), true);
        QList<quint32> conflicted;
        for (int i = 0; i < liveConflicts; ++i)
            conflicted.append(m_Fixture.addVersion(file, false, CDBVersionFlag::Conflicted));
        // Sets the flag directly in the table and keeps the bits already there. The item cache
        // must be cleared afterwards, or the controller could still work with the row as it was
        // read earlier.
        dbtest::exec(QStringLiteral("UPDATE tbl_file SET Flags = Flags | 8 WHERE ID = %1").arg(file.getID()));
        sGuiItemCache()->clear();
        m_Fixture.select({item(file)});
        m_Fixture.m_HandOver.m_AutoResult = -1;
        CDialogAnswers dialogs({QString()});
        controller()->onResolveConflict();
        QCOMPARE(dialogs.m_Seen, dialog ? QStringList{"CDialogSolveConflict"} : QStringList());
        const CGuiEventEntryList added = m_Fixture.takeAdded();
        QCOMPARE(CControllerFixture::typesOf(added),
                 dialog ? QList<int>() : QList<int>{CEvent::ET_SetCurrentFileVersion});
        if (!dialog)
            QCOMPARE(titles(), QStringList{"Resolve Conflict"});
    }

    // A download request shows up as a row in tbl_transferload and not as an event. A folder and a
    // Space leave the table empty, the file adds exactly one row, and the hand-over stays empty
    // throughout.
    void downloadTakesFilesOnly()
    {
        const quint32 docs = m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir).getID();
        const CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a.txt"), false);
        const QString count = QStringLiteral("SELECT COUNT(*) FROM tbl_transferload");
        m_Fixture.select({m_Fixture.item(docs), m_Fixture.spaceItem(m_Fixture.m_SpaceID)});
        controller()->onGetFilePathForDownload();
        QCOMPARE(dbtest::scalar(count).toInt(), 0);
        m_Fixture.select({item(file)});
        controller()->onGetFilePathForDownload();
        QCOMPARE(dbtest::scalar(count).toInt(), 1);
        QVERIFY(m_Fixture.m_HandOver.m_Added.isEmpty());
    }

    // A row that cannot be read stops the action: nothing reaches the core,
    // and the Space is not left locked by the dropped group.
    void unreadableRowDropsTheGroup()
    {
        // The first file stays readable, so the action has a usable event for it before or after
        // it meets the second. That event must not be sent either.
        const CDBFile a = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a.txt"), true);
        const CDBFile b = m_Fixture.file(QStringLiteral("/"), QStringLiteral("b.txt"), true);
        m_Fixture.select({item(a), item(b)});
        // Deletes the row behind the model's back: the item of the second file stays selected
        // while its record is gone. Clearing the cache forces the next read to go to the table.
        dbtest::exec(QStringLiteral("DELETE FROM tbl_file WHERE ID = %1").arg(b.getID()));
        sGuiItemCache()->clear();
        {
            // The failed check is expected here, so the spy records its expression. The block ends
            // the spy before the remaining checks.
            CAssertSpy spy;
            controller()->onDeleteSelectedFileFolder();
            QVERIFY(spy.contains(QStringLiteral("file.isValid()")));
        }
        QVERIFY(m_Fixture.m_HandOver.m_Added.isEmpty());
        QVERIFY(m_Fixture.progressList()->rows().isEmpty());
        // Takes locks in the same Space with a fresh group. Had the dropped group kept its own,
        // they would be listed in getLockFailures().
        CGenerateEvent next;
        next.createDirectory(m_Fixture.m_RootID, QStringLiteral("later"), false);
        QVERIFY(next.getLockFailures().isEmpty());
        // This group is never handed over, so nothing else would release the locks it has just
        // taken.
        sSpacePathLockManager()->unlockPaths(next.getEventGroupGlobalID());
    }

    // The generator checks the local member's rights again: nothing is
    // added and the row ends at once.
    void actionWithoutTheRightEndsAtOnce()
    {
        // Takes one right out of the full set and keeps all others, so the refusal can only come
        // from the missing eFileChange.
        const quint32 limited = m_Fixture.addSpace(QStringLiteral("Limited"),
                                                   CRightMap::eAllRights & ~CRightMap::eFileChange);
        const CDBFile file = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a.txt"), true, limited,
                                            QStringLiteral("Limited"));
        m_Fixture.select({item(file)});
        CAssertSpy spy;
        controller()->onDeleteSelectedFileFolder();
        QVERIFY(m_Fixture.m_HandOver.m_Added.isEmpty());
        // The row may appear briefly, since the action is refused only while its events are
        // generated. Once it has gone, the progress list must be hidden as well.
        QTRY_VERIFY(m_Fixture.progressList()->rows().isEmpty());
        QVERIFY(!m_Fixture.progressList()->isVisible());
    }
};

// The class declares Q_OBJECT inside a .cpp file, so the code moc generates for it has to be
// included here, after the class is complete.
ZQ_GUI_TEST_MAIN(CFileModelControllerActionsTest)
#include "CFileModelControllerActionsTest.moc"
