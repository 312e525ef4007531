/*
 * Checks how the controller turns a selection into calls for whole Spaces.
 * CRecordingMainController overrides the calls that archive, remove or delete Spaces and writes
 * each one down as a line of text, so a test compares plain lists. Other actions are judged by
 * their traces: the state of the Space, queued server jobs, database rows or the class of a
 * dialog. The recorder is attached to the controller after the fixture is set up and detached
 * before it is torn down.
 */
#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QListWidget>
#include <QTextEdit>
#include <QTimer>

#include "../support/CGuiTest.h"
#include "CControllerFixture.h"
#include "app/CMainController.h"
#include "gui/CMainFormBase.h"

namespace {

// Notes what the Space actions hand to the main controller.
class CRecordingMainController : public CMainController
{
public:
    // Notes the question before answering it, so Spaces that are refused appear in m_Calls as
    // well. A test makes a Space unreachable by adding its ID to m_Offline.
    bool checkSpaceOnline(quint32 spaceID) override
    {
        m_Calls.append(QStringLiteral("online %1").arg(spaceID));
        return !m_Offline.contains(spaceID);
    }
    void archiveSpaces(const QSet<quint32> &spaceIDs) override { m_Calls.append("archive " + text(spaceIDs)); }
    void removeSpacesWithoutLeaving(const QSet<quint32> &spaceIDs, bool warn) override
    {
        m_Calls.append(QStringLiteral("remove %1 ").arg(warn ? "warned" : "quietly") + text(spaceIDs));
    }
    void deleteSpaces(const QSet<quint32> &spaceIDs) override { m_Calls.append("delete " + text(spaceIDs)); }

    // A QSet has no fixed order, so the IDs are sorted to make the text comparable: a set of 7 and
    // 3 gives "[3,7]", an empty one "[]".
    static QString text(const QSet<quint32> &ids)
    {
        QList<quint32> sorted = ids.values();
        std::sort(sorted.begin(), sorted.end());
        QStringList parts;
        for (quint32 id : sorted)
            parts.append(QString::number(id));
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }

    QStringList m_Calls;
    QSet<quint32> m_Offline;
};

// Answers the next modal dialog: a text to send (with "mail:" the members
// are mailed) or an empty one to cancel; notes the dialog's class.
class CNextDialog : public QObject
{
public:
    // Answers one dialog only and then stops, unlike a list of answers. Create it before the slot
    // that blocks in the dialog.
    explicit CNextDialog(const QString &answer)
        : m_Answer(answer)
    {
        connect(&m_Timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Stopped before the dialog is touched, so that no further tick can answer it twice or
            // reach a second dialog.
            m_Timer.stop();
            m_Seen.append(QString::fromLatin1(modal->metaObject()->className()));
            QString text = m_Answer;
            // "none:" unticks every member of the dialog's list.
            if (text.startsWith(QLatin1String("none:"))) {
                // Cuts off the five characters of the prefix: "none:Hello" sends "Hello" with no
                // member ticked. Changing only the check marks leaves the list itself as the
                // dialog filled it.
                text = text.mid(5);
                if (auto *members = modal->findChild<QListWidget *>(QStringLiteral("lstWidgetUsers")))
                    for (int row = 0; row < members->count(); ++row)
                        members->item(row)->setCheckState(Qt::Unchecked);
            }
            if (auto *edit = modal->findChild<QTextEdit *>(QStringLiteral("txtEditVersionMessage")))
                edit->setPlainText(text);
            auto *send = modal->findChild<QPushButton *>(QStringLiteral("pshBtnSend"));
            // Here the text left after the prefix decides, so "none:" alone cancels. A dialog
            // without the send button is rejected too, which is how the path dialog below gets
            // closed.
            if (send && !text.isEmpty())
                send->click();
            else
                static_cast<QDialog *>(modal)->reject();
        });
        m_Timer.start(10);
    }

    QStringList m_Seen;

private:
    QString m_Answer;
    QTimer m_Timer;
};

} // namespace

// The Space actions of the file tree: each Space of the selection once,
// handed to the Space manager, the main controller or a dialog.
class CFileModelControllerSpaceActionsTest : public QObject
{
    Q_OBJECT

    CControllerFixture m_Fixture;
    // Shared by all tests of the class, therefore init() clears both its record and its set of
    // offline Spaces.
    CRecordingMainController m_Main;

    CFileModelController *controller() { return m_Fixture.controller(); }

    // Adds a Space in the given phase with full rights, so what an action does with it depends on
    // the phase and not on a missing right.
    quint32 spaceIn(int phase)
    {
        return m_Fixture.addSpace(QStringLiteral("S%1").arg(++m_Count), CRightMap::eAllRights, nullptr, phase);
    }
    // Not reset between tests, so names such as S1 and S2 are not used twice during a run.
    int m_Count = 0;

private slots:
    void init()
    {
        QVERIFY(m_Fixture.setUpController());
        m_Main.m_Calls.clear();
        m_Main.m_Offline.clear();
        controller()->setMainController(&m_Main);
    }

    // The controller lets go of the recorder first, so nothing done while tearing down is written
    // to it.
    void cleanup()
    {
        controller()->setMainController(nullptr);
        m_Fixture.tearDownController();
    }

    // Active: delete; still joining: remove with the warning; deleted on
    // the server or archived: remove quietly; phase 17: left alone. All
    // three calls are made.
    void deleteSortsTheSpacesByPhase()
    {
        const quint32 active = m_Fixture.m_SpaceID;
        const quint32 joining = spaceIn(CSpace::P_JOINING);
        const quint32 goneOnServer = spaceIn(CSpace::P_ACTIVE);
        const quint32 archived = spaceIn(CSpace::P_ARCHIVED);
        const quint32 kicked = spaceIn(CSpace::P_KICKED_DELETE_DELINFS);
        // The server status lives in memory only: set once every Space is loaded.
        CMemberFixture::space(goneOnServer)->setServerStatus(0x4);
        m_Fixture.select({m_Fixture.spaceItem(active), m_Fixture.spaceItem(joining), m_Fixture.spaceItem(goneOnServer),
                          m_Fixture.spaceItem(archived), m_Fixture.spaceItem(kicked)});
        // All five Spaces count as selected. That the kicked one appears in none of the calls
        // below is therefore the work of the delete action, not of the selection.
        QCOMPARE(controller()->getSelectedSpaceIds().size(), 5);
        controller()->onDeleteSelectedSpace();
        // Compares the order of the calls too: delete, remove with warning, remove quietly. Within
        // the last one the IDs are sorted, which works out because the archived Space was added
        // later and has the higher ID.
        QCOMPARE(m_Main.m_Calls,
                 (QStringList{QStringLiteral("delete [%1]").arg(active),
                              QStringLiteral("remove warned [%1]").arg(joining),
                              QStringLiteral("remove quietly [%1,%2]").arg(goneOnServer).arg(archived)}));

        // Without a selected Space the rules refuse the action: nothing is asked.
        m_Main.m_Calls.clear();
        m_Fixture.select({});
        controller()->onDeleteSelectedSpace();
        QVERIFY(m_Main.m_Calls.isEmpty());
    }

    // Two files of the same Space are selected, not the Space row. The Space is still found
    // through them and handed on once.
    void archiveHandsOnTheSpacesOfTheSelection()
    {
        const CDBFile a = m_Fixture.file(QStringLiteral("/"), QStringLiteral("a.txt"), true);
        const CDBFile b = m_Fixture.file(QStringLiteral("/"), QStringLiteral("b.txt"), true);
        m_Fixture.select({m_Fixture.item(a.getID()), m_Fixture.item(b.getID())});
        controller()->onArchiveSelectedSpace();
        QCOMPARE(m_Main.m_Calls, QStringList{QStringLiteral("archive [%1]").arg(m_Fixture.m_SpaceID)});
    }

    // One Space starts switched on, the other off. Each is turned to its own opposite, so a mixed
    // selection stays mixed and is not brought to a common state.
    void synchronisationSwitchesEachSpaceOver()
    {
        const quint32 off = spaceIn(CSpace::P_ACTIVE);
        QVERIFY(CMemberFixture::space(off)->setTransferEnabled(false));
        m_Fixture.select({m_Fixture.spaceItem(m_Fixture.m_SpaceID), m_Fixture.spaceItem(off)});
        controller()->onChangeSpaceTransferEnabled();
        QVERIFY(!CMemberFixture::space(m_Fixture.m_SpaceID)->isTransferEnabled());
        QVERIFY(CMemberFixture::space(off)->isTransferEnabled());
    }

    // The rules are asked again when the slot runs: a Space they refuse is
    // left as it is, whatever triggered the action.
    void refusedActionDoesNothing_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("serverStatus");
        QTest::newRow("archived") << int(CSpace::P_ARCHIVED) << 0;
        QTest::newRow("host missing") << int(CSpace::P_ACTIVE) << 0x400;
    }
    void refusedActionDoesNothing()
    {
        QFETCH(int, phase);
        QFETCH(int, serverStatus);
        const quint32 refused = spaceIn(phase);
        CMemberFixture::space(refused)->setServerStatus(serverStatus);
        // Establishes the starting state. Without it, the same check after the slot could not tell
        // a refused action from a switch that had been off before.
        QVERIFY(CMemberFixture::space(refused)->isTransferEnabled());
        m_Fixture.select({m_Fixture.spaceItem(refused)});
        controller()->onChangeSpaceTransferEnabled();
        QVERIFY(CMemberFixture::space(refused)->isTransferEnabled());
        // Enabled again afterwards, so that the next trigger is asked afresh.
        QVERIFY(sMainFormBase()->findChild<QAction *>(QStringLiteral("actnSpaceSync"))->isEnabled());
    }

    // Every selected Space is checked first and both questions are recorded, but only the one that
    // may go online leads to a job in the registration server's queue.
    void ownInvitationOnlyWhenTheSpaceMayGoOnline()
    {
        const quint32 offline = spaceIn(CSpace::P_ACTIVE);
        m_Main.m_Offline.insert(offline);
        m_Fixture.select({m_Fixture.spaceItem(m_Fixture.m_SpaceID), m_Fixture.spaceItem(offline)});
        controller()->onGetSpaceForOwnInvitation();
        QCOMPARE(m_Main.m_Calls, (QStringList{QStringLiteral("online %1").arg(m_Fixture.m_SpaceID),
                                              QStringLiteral("online %1").arg(offline)}));
        QCOMPARE(m_Fixture.m_World.m_RegServer.m_QueuedJobs.size(), 1);
        // The queue is emptied by hand so that the job does not outlast the test.
        m_Fixture.m_World.m_RegServer.m_QueuedJobs.clear();
    }

    void mailToTheMembers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("sent");
        QTest::newRow("no receiver chosen") << "none:Hello" << 0;
        QTest::newRow("members mailed") << "Hello" << 1;
        QTest::newRow("cancelled") << "" << 0;
    }
    // The dialog appears in all three cases. Text with no receiver ticked leaves no message
    // behind, just as cancelling does, and mailing the members results in one row.
    void mailToTheMembers()
    {
        QFETCH(QString, answer);
        QFETCH(int, sent);
        m_Fixture.select({m_Fixture.spaceItem(m_Fixture.m_SpaceID)});
        CNextDialog dialog(answer);
        controller()->onSendSpaceEMail();
        QCOMPARE(dialog.m_Seen, QStringList{"CDialogAddSpaceComment"});
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_notificationmessage")).toInt(), sent);
        if (sent)
            QCOMPARE(dbtest::scalar(QStringLiteral("SELECT Subject FROM tbl_notificationmessage")).toString(),
                     QStringLiteral("Korvalink Space Notification"));
    }

    void restoreListsTheSelectedSpaces()
    {
        // Starts from an empty recover view, so the IDs compared at the end can only come from the
        // action.
        sMainFormBase()->showRecoverView({});
        m_Fixture.select({});
        controller()->onRestoreSelectedSpace();
        QVERIFY(m_Main.m_Calls.isEmpty());
        const quint32 archived = spaceIn(CSpace::P_ARCHIVED);
        m_Fixture.select({m_Fixture.spaceItem(archived)});
        controller()->onRestoreSelectedSpace();
        QCOMPARE(sMainFormBase()->recoverSpaceIDs(), QList<quint32>{archived});
    }

    // The same slot runs twice: with the folder in place it must stay silent, and after the folder
    // is removed it has to ask for a path.
    void refreshPathAsksOnlyForMissingFolders()
    {
        m_Fixture.select({m_Fixture.spaceItem(m_Fixture.m_SpaceID)});
        {
            // Braces are needed, since the same line with parentheses would declare a function.
            // The inner block destroys this watcher before the second one is created; otherwise
            // both timers would wait for the same dialog.
            CNextDialog dialog{QString()};
            controller()->onRefreshSpacePath();
            QCoreApplication::processEvents();
            QVERIFY(dialog.m_Seen.isEmpty());
        }
        QVERIFY(QDir(m_Fixture.spaceRoot(QStringLiteral("Team"))).removeRecursively());
        // As the Space's own check of its folder marks it.
        CMemberFixture::space(m_Fixture.m_SpaceID)->setStatusFlags(0x1);
        // The empty answer rejects the dialog, so the test sees that the question was asked
        // without choosing a new path.
        CNextDialog dialog{QString()};
        controller()->onRefreshSpacePath();
        QCOMPARE(dialog.m_Seen, QStringList{"CDialogSpacePathCheck"});
    }
};

ZQ_GUI_TEST_MAIN(CFileModelControllerSpaceActionsTest)
#include "CFileModelControllerSpaceActionsTest.moc"
