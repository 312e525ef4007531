/*
 * Drives the invitation dialog from the user's side and plays the registration server's part:
 * lookup answers are emitted through the switch board, and the invitations sent are read back from
 * the test server's queue. A row starts as typed text, is matched with the address book or looked
 * up, and can become an invitation job once its invitee is settled. Tests make their Spaces and
 * addresses before loadSpaces() and before the wizard gets its Space. Rows are deleted later
 * through the event queue, so tests that count them after a removal send those events first.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTreeView>

#include "core/CTaskManager.h"
#include "../gui/CModalAnswers.h"
#include "../support/CGuiTest.h"
#include "CInviteTestFixture.h"
#include "RegServerCom/CInvitationMessage.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "gui/CElidedLabel.h"
#include "gui/dialogs/CDialogMembersInvite.h"
#include "spaceWizard/CInviteListItem.h"
#include "spaceWizard/MemberInviteWizard.h"

// The member invitation as the main window runs it, on the member
// fixture's Spaces and address book; lookup results arrive through the
// signal hub as the registration client sends them.
class MemberInviteWizardTest : public QObject
{
    Q_OBJECT

    CInviteTestFixture f;

    // Copies of a pixmap share its cache key, so this asks for the very picture the icon store
    // hands out, not for equal pixels.
    static bool showsPicture(QLabel *label, int number)
    {
        return label->pixmap(Qt::ReturnByValue).cacheKey() == sAppIcons()->getPixmap(number).cacheKey();
    }
    // A tool tip as the user reads it: markup is rendered, not shown.
    static QString shownToolTip(QWidget *widget)
    {
        const QString tip = widget->toolTip();
        // Qt's own guess at rich text decides whether tags are rendered. Text put into a tip
        // unescaped would lose its tags here and no longer equal the original.
        return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    }
    static void answerLookup(const QString &phrase, const CInviteMemberList &users, const QString &error = QString())
    {
        // The phrase is what ties an answer to a row, so it must equal the text that was typed.
        // Events are run in case a receiver is connected through the queue.
        emit sSwitchBoard()->doInviteUserSearchDone(phrase, error, users);
        QCoreApplication::processEvents();
    }
    static QStringList rowNames(MemberInviteWizard &wizard)
    {
        QStringList names;
        for (CInviteListItem *row : wizard.rows())
            names << (row->getUserRegName().isEmpty() ? row->getRegEmail() : row->getUserRegName());
        return names;
    }
    void typeUser(MemberInviteWizard &wizard, const QString &text)
    {
        wizard.ui.lnEdtFind->setText(text);
        wizard.onAddUser();
    }
    QList<QSharedPointer<CInvitationMessage>> queuedInvitations()
    {
        QList<QSharedPointer<CInvitationMessage>> jobs;
        // Takes the invitations out under the server's lock and empties the whole queue, jobs of
        // other kinds included. A second call therefore returns only what was queued since the
        // first.
        QMutexLocker locker(&f.m_World.m_RegServer.m_Mutex);
        for (const auto &job : f.m_World.m_RegServer.m_QueuedJobs)
            if (auto invitation = qSharedPointerDynamicCast<CInvitationMessage>(job))
                jobs << invitation;
        f.m_World.m_RegServer.m_QueuedJobs.clear();
        return jobs;
    }

private slots:
    void init()
    {
        QVERIFY(f.setUp());
        // aRefusedJobKeepsTheDialogOpen() turns this off, so each test starts with a queue that
        // accepts. Emptying the queue then keeps jobs queued during set-up out of the counts.
        f.m_World.m_RegServer.m_QueueResult = true;
        queuedInvitations();
    }
    void cleanup() { f.tearDown(); }
    // Task threads end before the process and its clock go.
    void cleanupTestCase() { sTaskManager()->stop(); }

    // Without a Space: the only one is taken; several ask first, and a
    // cancelled choice ends everything.
    void theSpaceIsSettledFirst_data()
    {
        // With a single Space no chooser opens, so chooserAccepts has no effect in the first row.
        QTest::addColumn<int>("spaces");
        QTest::addColumn<bool>("chooserAccepts");
        QTest::addColumn<QStringList>("dialogs");
        QTest::newRow("one Space") << 1 << false << QStringList{ "MemberInviteWizard" };
        QTest::newRow("two, chosen") << 2 << true << QStringList{ "CDialogMembersInvite", "MemberInviteWizard" };
        QTest::newRow("two, cancelled") << 2 << false << QStringList{ "CDialogMembersInvite" };
    }
    void theSpaceIsSettledFirst()
    {
        QFETCH(int, spaces);
        QFETCH(bool, chooserAccepts);
        QFETCH(QStringList, dialogs);
        QList<quint32> ids;
        // Names run from S0; with two Spaces the chooser's second entry, index 1, is S1, which is
        // also ids.last(). With one Space, ids.last() is that Space.
        for (int i = 0; i < spaces; ++i)
            ids << f.space(QStringLiteral("S%1").arg(i));
        CMemberFixture::loadSpaces();
        QStringList seen;
        quint32 wizardSpace = 0;
        // Called for the modal dialogs in the order they open; the returned number serves as the
        // dialog's result. The chooser is driven through its own Next slot, so its result comes
        // from its own code, while the wizard is only asked for its Space and then rejected.
        CModalAnswers answers([&](QDialog &dialog) {
            seen << dialog.metaObject()->className();
            if (auto *chooser = qobject_cast<CDialogMembersInvite *>(&dialog)) {
                if (!chooserAccepts)
                    return int(QDialog::Rejected);
                chooser->ui.comboBox->setCurrentIndex(1);
                chooser->onNextClicked();
                return chooser->result();
            }
            wizardSpace = qobject_cast<MemberInviteWizard *>(&dialog)->spaceID();
            return int(QDialog::Rejected);
        });
        MemberInviteWizard wizard;
        wizard.startForSpace(0);
        QCOMPARE(seen, dialogs);
        if (dialogs.contains(QStringLiteral("MemberInviteWizard")))
            QCOMPARE(wizardSpace, ids.last());
    }

    // Equal names show a label; a renamed folder offers the original name,
    // which then hides the local one from the invitee.
    void spaceNamesAndTheDefaultNote()
    {
        // Both Spaces have the original name Team: the first is also called so locally, while the
        // second goes by Ours.
        const quint32 same = f.space(QStringLiteral("Team"));
        const quint32 renamed = f.space(QStringLiteral("Ours"));
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(same);
        QCOMPARE(wizard.ui.lblSpace->text(), QStringLiteral("Space Name: Team"));
        QVERIFY(wizard.ui.cbxSpace->isHidden());
        QCOMPARE(wizard.ui.txtEditNote->toPlainText(),
                 QStringLiteral("From User: alice\nSpace: Team\n\nMessage: Please join my Space."));

        wizard.setSpace(renamed);
        QVERIFY(wizard.ui.lblSpace->isHidden());
        QCOMPARE(wizard.ui.cbxSpace->count(), 2);
        QCOMPARE(wizard.ui.cbxSpace->itemText(0), QStringLiteral("Local Space Name: Ours (Team)"));
        QCOMPARE(wizard.ui.cbxSpace->itemText(1), QStringLiteral("Original Space Name: Team"));
        // Index 1 is the original name. The choice shows up in the queued job, and for a job to
        // exist there must be at least one invitee.
        wizard.ui.cbxSpace->setCurrentIndex(1);
        QVERIFY(wizard.addInviteItem(QStringLiteral("carol@example.org"), CUserAddress(), false));
        wizard.onInviteUsersButtonClicked();
        const auto jobs = queuedInvitations();
        QCOMPARE(jobs.size(), 1);
        QVERIFY(jobs.first()->invHideLocalSpaceName);

        CAssertSpy spy;
        wizard.setSpace(999);
        QVERIFY(spy.contains(QStringLiteral("spaceID && !space.isNull()")));
    }

    // What a typed or picked entry becomes: its text, lookup, pictures and
    // rights.
    void rowsResolveWhatWasTyped_data()
    {
        // lookup tells whether typing must send a query to the registration server. bob and alice
        // are found in the address book and need none; the other two are unknown and stay in the
        // searching state, as no answer is sent.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("lookup");
        QTest::addColumn<int>("userIcon");
        QTest::addColumn<QString>("userTip");
        QTest::addColumn<QString>("statusTip");
        QTest::addColumn<bool>("rightsEditable");
        QTest::newRow("known name with e-mail") << "bob" << false << 276 << "Invite registered User"
                                                << "Invite User from Member list" << true;
        QTest::newRow("unknown e-mail") << "new@example.org" << true << 278 << "Invite unknown User via Email"
                                        << "Searching for matching users..." << true;
        QTest::newRow("unknown name") << "dave" << true << 276 << "Invite registered User"
                                      << "Searching for matching users..." << true;
        // The address book holds the user's own entry with the e-mail.
        QTest::newRow("own name") << "alice" << false << 282 << "Invite all my Devices"
                                  << "Invite User from Member list" << false;
    }
    void rowsResolveWhatWasTyped()
    {
        QFETCH(QString, typed);
        QFETCH(bool, lookup);
        QFETCH(int, userIcon);
        QFETCH(QString, userTip);
        QFETCH(QString, statusTip);
        QFETCH(bool, rightsEditable);
        CMemberFixture::address(QStringLiteral("bob"), QStringLiteral("bob@example.org"));
        const quint32 spaceID = f.space(QStringLiteral("Team"));
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(spaceID);
        typeUser(wizard, typed);
        QCOMPARE(wizard.rows().size(), 1);
        CInviteListItem *row = wizard.rows().first();
        QCOMPARE(f.takeLookups(), lookup ? QStringList{ typed } : QStringList());
        QVERIFY(showsPicture(row->ui.lblUserIcon, userIcon));
        QCOMPARE(row->ui.lblUserIcon->toolTip(), userTip);
        QCOMPARE(row->ui.lblLookupStatus->toolTip(), statusTip);
        QCOMPARE(row->ui.cbxUserRights->isEnabled(), rightsEditable);
        QVERIFY(wizard.ui.lnEdtFind->text().isEmpty());
        if (typed == QLatin1String("bob"))
            QCOMPARE(row->ui.lblUserName->text(), QStringLiteral("bob <bob@example.org>"));
        if (typed == QLatin1String("alice"))
            QCOMPARE(row->ui.cbxUserRights->toolTip(), QStringLiteral("Your Rights are not editable"));
        // The same text again gives no second row.
        typeUser(wizard, typed);
        QCOMPARE(wizard.rows().size(), 1);
    }

    // Names, e-mails and error texts from the server show in tool tips as
    // they are, never as markup.
    void foundUsersShowAsText()
    {
        const quint32 spaceID = f.space(QStringLiteral("Team"));
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(spaceID);
        typeUser(wizard, QStringLiteral("mallory"));
        typeUser(wizard, QStringLiteral("trent"));
        CInviteListItem *found = wizard.rows().at(0);
        CInviteListItem *failing = wizard.rows().at(1);
        answerLookup(QStringLiteral("mallory"),
                     { CInviteMember(QStringLiteral("<b>mallory</b>"), QStringLiteral("<img src=x>@example.org"),
                                     QStringLiteral("KorvalinkMaster")) });
        // With raw markup in the tip, rendering would turn the bold tags into bold type and drop
        // the image tag, and the two texts would differ.
        QCOMPARE(shownToolTip(found->ui.lblUserName), found->ui.lblUserName->fullText());
        QVERIFY(found->ui.lblUserName->fullText().contains(QLatin1String("<img src=x>")));
        answerLookup(QStringLiteral("trent"), {}, QStringLiteral("<font color=red>Not here</font>"));
        QCOMPARE(shownToolTip(failing->ui.lblLookupStatus), QStringLiteral("<font color=red>Not here</font>"));
    }

    // The results of a lookup on a row: nothing, an error, several users.
    void lookupResults()
    {
        const quint32 spaceID = f.space(QStringLiteral("Team"));
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(spaceID);
        typeUser(wizard, QStringLiteral("new@example.org"));
        typeUser(wizard, QStringLiteral("dave"));
        typeUser(wizard, QStringLiteral("erin"));
        QCOMPARE(wizard.rows().size(), 3);
        // The pointers are taken before the answers arrive, and the rows keep their places: these
        // results change a row without moving it.
        CInviteListItem *byEmail = wizard.rows().at(0);
        CInviteListItem *byName = wizard.rows().at(1);
        CInviteListItem *failing = wizard.rows().at(2);

        answerLookup(QStringLiteral("new@example.org"), {});
        QCOMPARE(byEmail->ui.lblLookupStatus->toolTip(), QStringLiteral("No matching Registered Users found"));
        QVERIFY(showsPicture(byEmail->ui.lblLookupStatus, 293));
        // Both lookups found nobody, yet the pictures differ: an e-mail can be invited without a
        // registered user, while a bare name cannot.
        answerLookup(QStringLiteral("dave"), {});
        QVERIFY(showsPicture(byName->ui.lblLookupStatus, 277));
        answerLookup(QStringLiteral("erin"), {}, QStringLiteral("Timeout."));
        QVERIFY(showsPicture(failing->ui.lblLookupStatus, 309));
        // The closing full stop of the server's text is dropped: "Timeout." becomes "Timeout".
        QCOMPARE(shownToolTip(failing->ui.lblLookupStatus), QStringLiteral("Timeout"));
        // The dialog may still invite with failed rows in the list; they are sorted out when the
        // invitations are sent.
        QVERIFY(wizard.canInvite());

        // Three users with two e-mails: the row takes the first e-mail's
        // group, a new row (without lookup) the second.
        typeUser(wizard, QStringLiteral("frank"));
        // Discards the query for frank, so that the empty list checked further down proves that
        // the added row frank2 sent none.
        f.takeLookups();
        answerLookup(QStringLiteral("frank"),
                     { CInviteMember(QStringLiteral("frank2"), QStringLiteral("z@example.org"), QStringLiteral("KorvalinkMaster")),
                       CInviteMember(QStringLiteral("frank"), QStringLiteral("a@example.org"), QStringLiteral("KorvalinkMaster")),
                       CInviteMember(QStringLiteral("frank3"), QStringLiteral("a@example.org"), QStringLiteral("KorvalinkMaster")) });
        QCOMPARE(rowNames(wizard), QStringList({ "new@example.org", "dave", "erin", "frank", "frank2" }));
        CInviteListItem *frank = wizard.rows().at(3);
        QVERIFY(!frank->ui.cbxSelectUser->isHidden());
        QCOMPARE(frank->ui.cbxSelectUser->count(), 2);
        QCOMPARE(frank->ui.lblLookupStatus->toolTip(), QStringLiteral("A number of matching Registered Users found"));
        // Entries follow the order of the answer: 0 is frank, 1 is frank3. The slot is called
        // directly and makes the row stand for the second user.
        frank->onUserSelectionChanged(1);
        QCOMPARE(frank->getUserRegName(), QStringLiteral("frank3"));
        QVERIFY(f.takeLookups().isEmpty());

        // Users who are all listed already: the row goes.
        typeUser(wizard, QStringLiteral("gina"));
        // gina's only match has the name and e-mail of the frank2 row, so her row is superfluous.
        // It is deleted by a posted event, which has to be sent by hand as no event loop runs
        // here; six rows become five again.
        answerLookup(QStringLiteral("gina"),
                     { CInviteMember(QStringLiteral("frank2"), QStringLiteral("z@example.org"), QStringLiteral("KorvalinkMaster")) });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(wizard.rows().size(), 5);

        // A result for a row that is gone changes nothing.
        wizard.removeInviteItem(byName);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        answerLookup(QStringLiteral("dave"), { CInviteMember(QStringLiteral("dave"), QStringLiteral("d@example.org"), QString()) });
        // dave is missing although an answer for him has just come, and the frank row counts as
        // frank3, the user chosen above.
        QCOMPARE(rowNames(wizard), QStringList({ "new@example.org", "erin", "frank3", "frank2" }));
    }

    // The default role lies within the inviter's rights, or the inviter's
    // own rights are taken; an administrator's rights cannot be changed.
    void rolesOffered_data()
    {
        // An empty offered list means that the entries are not compared, only the preselected one.
        QTest::addColumn<quint32>("ownRights");
        QTest::addColumn<QString>("preselected");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("superuser") << 0x753u << "Read/Write" << QStringList();
        QTest::newRow("read only") << 0x1u << "Read" << QStringList{ "Read (Anonymous)", "Read" };
    }
    void rolesOffered()
    {
        QFETCH(quint32, ownRights);
        QFETCH(QString, preselected);
        QFETCH(QStringList, offered);
        const quint32 spaceID = f.space(QStringLiteral("Team"), ownRights);
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(spaceID);
        typeUser(wizard, QStringLiteral("new@example.org"));
        CInviteListItem *row = wizard.rows().first();
        QCOMPARE(row->ui.cbxUserRights->currentText(), preselected);
        if (!offered.isEmpty()) {
            QStringList entries;
            for (int i = 0; i < row->ui.cbxUserRights->count(); ++i)
                entries << row->ui.cbxUserRights->itemText(i);
            // Both lists are sorted, so the test fixes which roles are offered and not their
            // order.
            entries.sort();
            offered.sort();
            QCOMPARE(entries, offered);
        }
    }
    void administratorsRightsStay()
    {
        const quint32 spaceID = f.space(QStringLiteral("Team"));
        // 0x7FF are the rights bob already holds in this Space; they lock his rights box, and his
        // membership turns the invitation into one sent again.
        CMemberFixture::member(spaceID, CMemberFixture::address(QStringLiteral("bob"), QStringLiteral("bob@example.org")),
                               0, 0x7FF);
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(spaceID);
        typeUser(wizard, QStringLiteral("bob"));
        CInviteListItem *row = wizard.rows().first();
        QVERIFY(!row->ui.cbxUserRights->isEnabled());
        QCOMPARE(row->ui.cbxUserRights->toolTip(), QStringLiteral("The Rights of the Adminstrator cannot be changed"));
        QCOMPARE(row->ui.lblUserIcon->toolTip(), QStringLiteral("Invite registered User again"));
    }

    // One invitation per invitee (names and e-mails compared ignoring
    // case), the password in the form peers read, the address book updated.
    void inviteUsersQueuesOneJobPerInvitee()
    {
        const quint32 spaceID = f.space(QStringLiteral("Team"));
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(spaceID);
        // The two spellings of Carol give two rows; they are merged only when the invitations are
        // made. Three rows therefore lead to two jobs, and the first spelling is the one sent.
        QVERIFY(wizard.addInviteItem(QStringLiteral("Carol@Example.org"), CUserAddress(), false));
        QVERIFY(wizard.addInviteItem(QStringLiteral("carol@example.org"), CUserAddress(), false));
        QVERIFY(wizard.addInviteItem(QStringLiteral("dave"), CUserAddress(), false));
        // Gives the row its confirmed user without a lookup; an unconfirmed name would be held
        // back. Index 2 counts the second carol row.
        wizard.rows().at(2)->takeFoundUsers(
            { CInviteMember(QStringLiteral("dave"), QStringLiteral("dave@example.org"), QStringLiteral("KorvalinkMaster")) });
        wizard.ui.checkBoxPassword->setChecked(true);
        QVERIFY(!wizard.canInvite());
        wizard.ui.lnEditPassword->setText(QStringLiteral("pä"));
        QVERIFY(wizard.ui.pshBtnNext->isEnabled());
        wizard.ui.pshBtnNext->click();
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        const auto jobs = queuedInvitations();
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(jobs.at(0)->invUserEMail, QStringLiteral("Carol@Example.org"));
        QCOMPARE(jobs.at(1)->invUserName, QStringLiteral("dave"));
        QCOMPARE(jobs.at(1)->invUserEMail, QStringLiteral("dave@example.org"));
        QCOMPARE(jobs.at(1)->invUserRights, 0x541u);
        // The UTF-8 bytes of the password are each read as one Latin-1 character. The ä is the
        // bytes C3 A4, so pä becomes three characters, p, U+00C3 and U+00A4; the literal here is
        // the UTF-8 form of those three.
        QCOMPARE(jobs.at(1)->invPassword, QString::fromUtf8("p\xc3\x83\xc2\xa4"));
        QVERIFY(jobs.at(1)->invMessage.startsWith(QStringLiteral("From User: alice")));
        QVERIFY(jobs.at(1)->invRegisteredDevices);
        QVERIFY(!jobs.at(1)->invFutureDevices && !jobs.at(1)->invOwnInvitation && !jobs.at(1)->invHideLocalSpaceName);
        QCOMPARE(jobs.at(1)->SpaceID, spaceID);
        // dave had no entry from this test before; inviting him has added one with the e-mail of
        // the user found.
        QCOMPARE(sUserManager()->findAddressByName(QStringLiteral("dave")).getRegEmail(), QStringLiteral("dave@example.org"));
    }

    // A job the queue refuses keeps the dialog open with its row; the rows
    // whose jobs were stored leave, so nothing is sent twice.
    void aRefusedJobKeepsTheDialogOpen()
    {
        const quint32 spaceID = f.space(QStringLiteral("Team"));
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(spaceID);
        QVERIFY(wizard.addInviteItem(QStringLiteral("one@example.org"), CUserAddress(), false));
        QVERIFY(wizard.addInviteItem(QStringLiteral("two@example.org"), CUserAddress(), false));
        f.m_World.m_RegServer.m_QueueResult = false;
        CModalAnswers answers;
        // The refusal opens a modal message box inside the call below, so the answer to it has to
        // be queued beforehand.
        answers.m_Buttons << QMessageBox::Ok;
        wizard.onInviteUsersButtonClicked();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(wizard.result(), 0);
        QCOMPARE(answers.m_Titles, QStringList{ "Invite Users" });
        QVERIFY(answers.m_Texts.first().contains(QStringLiteral("one@example.org, two@example.org")));
        QCOMPARE(wizard.rows().size(), 2);
        // Whatever the first attempt left in the queue is thrown away, so the two jobs counted
        // next come from the second attempt.
        queuedInvitations();
        f.m_World.m_RegServer.m_QueueResult = true;
        wizard.onInviteUsersButtonClicked();
        QCOMPARE(queuedInvitations().size(), 2);
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
    }

    // A typed name the registration server has not confirmed (its lookup
    // found nobody, failed, or has not answered yet) is not invited: the
    // dialog stays open, says so and keeps its row, which shows a failed
    // lookup with its reason; the other rows go.
    void anUnconfirmedNameIsNotInvited_data()
    {
        // answered says whether an answer is sent at all; without one the row is still searching
        // and error is not used. Both cases without an error give the same message, while an error
        // is quoted without its closing full stop.
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("found nobody") << true << QString() << "No matching Registered Users found: zed";
        QTest::newRow("still searching") << false << QString() << "No matching Registered Users found: zed";
        QTest::newRow("lookup failed") << true << "Timeout." << "The lookup of zed failed: Timeout";
    }

    void anUnconfirmedNameIsNotInvited()
    {
        QFETCH(bool, answered);
        QFETCH(QString, error);
        QFETCH(QString, message);
        const quint32 spaceID = f.space(QStringLiteral("Team"));
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(spaceID);
        // zed is the name to be held back; the e-mail row needs no confirmation and must still go
        // out in the same run.
        typeUser(wizard, QStringLiteral("zed"));
        QVERIFY(wizard.addInviteItem(QStringLiteral("one@example.org"), CUserAddress(), false));
        if (answered)
            answerLookup(QStringLiteral("zed"), CInviteMemberList(), error);
        CModalAnswers answers;
        answers.m_Buttons << QMessageBox::Ok;
        wizard.onInviteUsersButtonClicked();
        // The sent row is deleted by a posted event, so without this rowNames() could still list
        // it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(wizard.result(), 0);
        QCOMPARE(answers.m_Titles, QStringList{ "Invite Users" });
        QCOMPARE(answers.m_Texts.first(), message);
        QCOMPARE(rowNames(wizard), QStringList{ "zed" });
        if (!error.isEmpty()) {
            CInviteListItem *row = wizard.rows().first();
            QVERIFY(!row->ui.lblUserName->isHidden());
            QVERIFY(row->ui.lblUserName->fullText().endsWith(QStringLiteral("lookup failed: Timeout")));
        }
        const QList<QSharedPointer<CInvitationMessage>> jobs = queuedInvitations();
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first()->invUserEMail, QStringLiteral("one@example.org"));
    }

    // The password box, the keys and the address-book list.
    void formBehaviour()
    {
        const quint32 spaceID = f.space(QStringLiteral("Team"));
        const quint32 bob = CMemberFixture::address(QStringLiteral("bob"), QStringLiteral("bob@example.org"));
        CMemberFixture::member(spaceID, bob, 0, 0x541);
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(spaceID);
        wizard.ui.checkBoxPassword->setChecked(true);
        wizard.ui.lnEditPassword->setText(QStringLiteral("secret"));
        // Unticking the box clears and disables the field, so no password remains from before.
        wizard.ui.checkBoxPassword->setChecked(false);
        QVERIFY(wizard.ui.lnEditPassword->text().isEmpty());
        QVERIFY(!wizard.ui.lnEditPassword->isEnabled());
        QVERIFY(!wizard.ui.pshBtnNext->isEnabled() || wizard.rows().isEmpty());

        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        // A QDialog closes on Escape by default; this one must not, or a stray key would lose the
        // rows.
        QTest::keyClick(&wizard, Qt::Key_Escape);
        QVERIFY(wizard.isVisible());
        wizard.ui.pshBtnAdd->setFocus();
        QTest::keyClick(&wizard, Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(wizard.ui.lnEdtFind));

        QAbstractItemModel *book = wizard.ui.treeViewMemberWizardSideWindow->model();
        QModelIndex entry;
        // The entry is searched again on each try, because the list may be filled after the dialog
        // is set up. value(0) yields an invalid index when nothing matches yet, so the loop goes
        // on instead of reading past the end.
        QTRY_VERIFY((entry = book->match(book->index(0, 0), Qt::DisplayRole, QStringLiteral("bob"), 1,
                                         Qt::MatchStartsWith).value(0)).isValid());
        // Selecting puts the name into the find field, a double click adds the row. Selecting the
        // same entry again leaves the field empty, as bob is already listed.
        wizard.onTreeViewUserSelected(entry);
        QCOMPARE(wizard.ui.lnEdtFind->text(), entry.data().toString());
        wizard.onTreeViewDoubleClick(entry);
        wizard.onTreeViewUserSelected(entry);
        QVERIFY(wizard.ui.lnEdtFind->text().isEmpty());
        QCOMPARE(rowNames(wizard), QStringList{ "bob" });
        wizard.hide();
    }

    // A member's name from a peer shows in its display form in the list;
    // picking the row, or completing the name, types the name as it is.
    void memberNameShownSafelyTypedAsItIs()
    {
        const quint32 spaceID = f.space(QStringLiteral("Crew"));
        // U+202E makes the text after it run from right to left: the raw name would be drawn as
        // carolexe.txt and hide its real ending.
        const QString name = QStringLiteral("carol\u202Etxt.exe");
        CMemberFixture::member(spaceID, CMemberFixture::address(name, QStringLiteral("carol@example.org")), 0, 0x541);
        CMemberFixture::loadSpaces();
        MemberInviteWizard wizard;
        wizard.setSpace(spaceID);
        QAbstractItemModel *book = wizard.ui.treeViewMemberWizardSideWindow->model();
        QModelIndex entry;
        QTRY_VERIFY((entry = book->match(book->index(0, 0), Qt::DisplayRole, QStringLiteral("carol"), 1,
                                         Qt::MatchStartsWith).value(0)).isValid());
        // The list shows the code point in brackets in place of the invisible character; the
        // search above works on this display text and matches its start.
        QCOMPARE(entry.data().toString(), QStringLiteral("carol[U+202E]txt.exe"));
        wizard.onTreeViewUserSelected(entry);
        // The field gets the raw name, control character included; the bracketed form is a
        // different string and names nobody.
        QCOMPARE(wizard.ui.lnEdtFind->text(), name);
        // Adding a row sets the completer up again.
        wizard.onTreeViewDoubleClick(entry);
        QCompleter *completer = wizard.ui.lnEdtFind->completer();
        QVERIFY(completer);
        completer->setCompletionPrefix(QStringLiteral("caro"));
        QCOMPARE(completer->currentCompletion(), name);
    }

    // Geometry and splitter are kept when the dialog goes.
    void layoutIsKept()
    {
        { MemberInviteWizard wizard; }
        // The wizard above lives only for its own block, so its destructor has run by now, and
        // both values must be in the file.
        CIniFileSettings *file = sSettings()->getSettingsFile();
        QVERIFY(file->value(QStringLiteral("gui/MemberInviteWizard")).isValid());
        QVERIFY(file->value(QStringLiteral("gui/MemberInviteWizard_Splitter")).isValid());
    }
};

ZQ_GUI_TEST_MAIN(MemberInviteWizardTest)
#include "MemberInviteWizardTest.moc"
