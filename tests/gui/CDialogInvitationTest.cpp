#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QXmlStreamWriter>

#include "../spaceWizard/CInviteTestFixture.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRejectMessage.h"
#include "core/CPathValidator.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "cryptography/CHash.h"
#include "gui/CDialogInvitation.h"
#include "gui/CElidedLabel.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "system/platform/CPlatformVolume.h"
#include "transfer/CServerTrustStore.h"

// The invitation page as the main window shows it (views 7 and 8): received
// invitations put into the client's list, Spaces of the member fixture for
// restoring and recovering, folders in a temporary tree.
class CDialogInvitationTest : public QObject
{
    Q_OBJECT

    using Elements = QList<QPair<QString, QString>>;

    CInviteTestFixture f;
    QScopedPointer<QTemporaryDir> m_Tree;
    CMainFormBase *m_Window = nullptr;
    CDialogInvitation *m_Page = nullptr;

    QString tree(const QString &relative) const { return m_Tree->filePath(relative); }

    static QSharedPointer<CInvitation> invitation(quint32 rowID, const Elements &extra,
                                                  const QString &command = QStringLiteral("100"))
    {
        Elements elements = { { "Command", command },
                              { "SpaceURL", "https://u:p@127.0.0.1:1/space/1" },
                              { "SpaceKey", "a2V5" },
                              { "SpaceRights", "2047" },
                              { "UserName", "bob" },
                              { "RegServerName", "KorvalinkMaster" },
                              { "SpaceName", "Docs" },
                              { "GlobalSpaceID", "NOT-A-GLOBAL-ID" } };
        for (const auto &element : extra) {
            auto same = std::find_if(elements.begin(), elements.end(),
                                     [&element](const auto &e) { return e.first == element.first; });
            if (same != elements.end())
                same->second = element.second;
            else
                elements << element;
        }
        QString xml;
        QXmlStreamWriter writer(&xml);
        writer.writeStartElement(QStringLiteral("document"));
        for (const auto &element : elements)
            writer.writeTextElement(element.first, element.second);
        writer.writeEndElement();
        QSharedPointer<CInvitation> result(new CInvitation);
        if (!result->loadDocument(xml))
            return {};
        result->setRowID(rowID);
        return result;
    }

    void receive(const QSharedPointer<CInvitation> &received) { sRegServer()->addInvitation(received); }

    void showView(int viewID)
    {
        m_Window->clearViewStack();
        m_Window->pushView(viewID);
        m_Window->updateCurrentView();
    }

    // A Space of alice whose root is the folder of the tree.
    quint32 spaceAt(const QString &folder, int phase = CSpace::P_ACTIVE)
    {
        const quint32 id = f.space(QStringLiteral("x"), 0x7FF, phase);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '%1' WHERE ID = %2").arg(tree(folder)).arg(id));
        return id;
    }

    QString banner() const { return m_Page->m_MessageFrame.isShown() ? m_Page->lblInvitationErrors->text() : QString(); }

    QList<QSharedPointer<CRejectMessage>> refusals()
    {
        QList<QSharedPointer<CRejectMessage>> found;
        for (const auto &job : f.m_World.m_RegServer.m_QueuedJobs) {
            if (auto refusal = qSharedPointerDynamicCast<CRejectMessage>(job))
                found << refusal;
        }
        f.m_World.m_RegServer.m_QueuedJobs.clear();
        return found;
    }

private slots:
    void init()
    {
        QVERIFY(f.setUp());
        m_Tree.reset(new QTemporaryDir);
        QVERIFY(m_Tree->isValid());
        QVERIFY(QDir().mkpath(tree("Spaces")));
        sSettings()->setSetting(SettingID::SpacesPath, tree("Spaces"));
        CPlatformVolume::setTestDiskSpace(qint64(1) << 40, qint64(1) << 40);
        m_Window = sMainFormBase();
        m_Page = m_Window->getUi()->FrameRecover;
        m_Page->setNextEntryDelay(3000);
    }
    void cleanup()
    {
        m_Window->clearViewStack();
        m_Page->setMode(CDialogInvitation::eNoInvitations);
        while (sRegServer()->getInvitationCount() > 0)
            QVERIFY(sRegServer()->removeInvitation(sRegServer()->getInvitation(0)->getRowID()));
        CPlatformVolume::setTestDiskSpace(-1, -1);
        // A restore or recovery wakes the Space's tasks: none may run on into
        // the next test's database or past the end of the program.
        sTaskManager()->stop();
        f.tearDown();
    }

    // One entry at a time, clamped at both ends; every text of another user
    // shown as it stands.
    void invitationsOneAtATime()
    {
        receive(invitation(1, { { "FileSystemSize", "1536" }, { "FileCount", "3" }, { "OriginalName", "<b>Docs</b>" } }));
        receive(invitation(2, { { "UserDisplayName", "Bob B" }, { "Comment", "Hello <b>you</b>" } }, "101"));
        receive(invitation(3, {}));
        showView(8);
        QCOMPARE(m_Window->currentViewID(), 8);
        QCOMPARE(m_Page->lblInvitationInfo->text(), QStringLiteral("(1/3)"));
        QVERIFY(!m_Page->pshBtnInvitationPrevious->isEnabled());
        QCOMPARE(m_Page->lblInvitationFromInfo->text(), QStringLiteral("bob"));
        QCOMPARE(m_Page->lblInvitationSpaceSizeInfo->text(), QStringLiteral("1.5 KB (3)"));
        QCOMPARE(m_Page->lblSpaceNameInfo->fullText(), QStringLiteral("<b>Docs</b>"));
        QCOMPARE(m_Page->lblInvitationDate->text(), QStringLiteral("Invitation Time:"));
        QCOMPARE(m_Page->pshBtnInvitationDecline->text(), QStringLiteral("Decline"));
        QCOMPARE(m_Page->lblPathInfo->fullText(), QDir::toNativeSeparators(tree("Spaces/Docs")));
        QVERIFY(m_Page->txtBrowserInvitationText->isHidden());
        QVERIFY(m_Page->framePassword->isHidden());
        QVERIFY(m_Page->pshBtnInvitationAccept->isEnabled());

        m_Page->onPrevious();
        QCOMPARE(m_Page->lblInvitationInfo->text(), QStringLiteral("(1/3)"));
        m_Page->pshBtnInvitationNext->click();
        QCOMPARE(m_Page->lblInvitationInfo->text(), QStringLiteral("(2/3)"));
        QCOMPARE(m_Page->lblInvitationFromInfo->text(), QStringLiteral("Bob B"));
        QCOMPARE(m_Page->txtBrowserInvitationText->toPlainText(), QStringLiteral("Hello <b>you</b>"));
        QVERIFY(!m_Page->txtBrowserInvitationText->isHidden());
        // A protected invitation waits for its password, without a message.
        QVERIFY(!m_Page->framePassword->isHidden());
        QVERIFY(!m_Page->pshBtnInvitationAccept->isEnabled());
        QVERIFY(banner().isEmpty());
        QTest::keyClicks(m_Page->lnEditPassword, QStringLiteral("x"));
        QVERIFY(m_Page->pshBtnInvitationAccept->isEnabled());

        m_Page->onNext();
        m_Page->onNext();
        QCOMPARE(m_Page->lblInvitationInfo->text(), QStringLiteral("(3/3)"));
        QVERIFY(!m_Page->pshBtnInvitationNext->isEnabled());
        QVERIFY(m_Page->lnEditPassword->text().isEmpty());
    }

    // An empty list closes the page's view, and only that one.
    void noInvitationClosesTheView()
    {
        m_Window->clearViewStack();
        m_Window->pushView(0);
        m_Window->pushView(8);
        m_Window->updateCurrentView();
        QCOMPARE(m_Window->viewStack(), QList<int>{ 0 });
        m_Window->pushView(6);
        m_Page->onSelectSpace();
        QCOMPARE(m_Window->viewStack(), QList<int>({ 0, 6 }));
    }

    // The Space folder and the volume decide whether Accept is possible.
    void validation_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message");
        QTest::newRow("new folder") << "" << "Docs" << true << "";
        QTest::newRow("empty folder") << "empty" << "Docs" << true << "";
        QTest::newRow("folder with content") << "content" << "Docs" << false << "*";
        QTest::newRow("another Space's root") << "space" << "Docs" << false << "*";
        QTest::newRow("dot dot") << "" << ".." << false << "Invalid Space name.";
        QTest::newRow("separator") << "" << "a/b" << false << "Invalid Space name.";
        QTest::newRow("backslash") << "" << "a\\b" << false << "Invalid Space name.";
        QTest::newRow("control character") << "" << "a\tb" << false << "Invalid Space name.";
        QTest::newRow("no name") << "" << "" << false << "No Space name specified.";
        QTest::newRow("free space equal to the size") << "full" << "Docs" << false
                                                      << "Not enough disk free space on specified volume";
        QTest::newRow("no figures") << "unknown" << "Docs" << false << "Not enough disk free space on specified volume";
        QTest::newRow("directory information only") << "full meta" << "Docs" << true << "";
    }
    void validation()
    {
        QFETCH(QString, setup);
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        if (setup == "empty" || setup == "content" || setup == "space")
            QVERIFY(QDir().mkpath(tree("Spaces/Docs")));
        if (setup == "content") {
            QFile file(tree("Spaces/Docs/a.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (setup == "space") {
            spaceAt("Spaces/Docs");
            CMemberFixture::loadSpaces();
        }
        if (setup.startsWith("full"))
            CPlatformVolume::setTestDiskSpace(4096, 1536);
        if (setup == "unknown")
            CPlatformVolume::setTestDiskSpace(4096, -1);
        receive(invitation(1, { { "FileSystemSize", "1536" } }));
        showView(8);
        if (setup == "full meta") {
            m_Page->cmbBoxJoinMode->setCurrentIndex(2);
            m_Page->onJoinModeActivated(2);
            QVERIFY(m_Page->psbnAdvanced->isHidden());
            QVERIFY(m_Page->frameAdvanced->isHidden());
        }
        m_Page->ledInvitationSpaceName->setText(name);
        m_Page->onSpaceNameChanged(name);
        QCOMPARE(m_Page->pshBtnInvitationAccept->isEnabled(), valid);
        if (message == "*")
            QVERIFY(!banner().isEmpty());
        else
            QCOMPARE(banner(), message);
        // A folder that is not there leaves nothing to back up.
        if (setup.isEmpty() && valid) {
            QVERIFY(!m_Page->chkBoxBackupSpaceFolder->isEnabled());
            QVERIFY(!m_Page->chkBoxBackupSpaceFolder->isChecked());
        }
    }

    // A recover entry: its own root is accepted, the newest backup folder
    // is proposed, the question before dropping the backup comes once, and
    // choosing the Space folder itself keeps its parent.
    void recoverEntry()
    {
        for (const char *folder : { "Work/Docs", "Work/Docs_backup2", "Work/Docs_backup10", "Work/docs" })
            QVERIFY(QDir().mkpath(tree(folder)));
        const quint32 id = spaceAt("Work/Docs");
        CMemberFixture::loadSpaces();
        m_Page->setInvitations({ qint32(id) });
        showView(7);
        QCOMPARE(m_Page->lblInvitationDate->text(), QStringLiteral("Creation Time:"));
        QCOMPARE(m_Page->pshBtnInvitationDecline->text(), QStringLiteral("Cancel"));
        QCOMPARE(m_Page->pshBtnInvitationAccept->text(), QStringLiteral("Recover"));
        QVERIFY(m_Page->lblInvitationFromInfo->isHidden());
        QVERIFY(m_Page->chkBoxBackupSpaceFolder->isEnabled());
        QVERIFY(m_Page->chkBoxBackupSpaceFolder->isChecked());
        QVERIFY(m_Page->pshBtnInvitationAccept->isEnabled());

        const int specified = m_Page->cbbxAdvancedBackupPath->findData(1);
        m_Page->cbbxAdvancedBackupPath->setCurrentIndex(specified);
        m_Page->onAdvancedBackupPathActivated(specified);
        QCOMPARE(m_Page->m_AdvancedPath.toString(), tree("Work/Docs_backup10"));

        CModalAnswers answers;
        answers.m_Buttons << QMessageBox::Cancel;
        m_Page->chkBoxBackupSpaceFolder->click();
        QCOMPARE(answers.m_Titles, QStringList{ "Recover Space" });
        QVERIFY(m_Page->chkBoxBackupSpaceFolder->isChecked());
        m_Page->chkBoxBackupSpaceFolder->click();
        QCOMPARE(answers.m_Titles.size(), 1);
        QVERIFY(!m_Page->chkBoxBackupSpaceFolder->isChecked());

        answers.m_Folders << tree("Work/Docs") << tree("Work/docs");
        m_Page->onChangeSpacePath();
        QCOMPARE(m_Page->m_ParentPath.toString(), tree("Work"));
        m_Page->onChangeSpacePath();
        QCOMPARE(m_Page->m_ParentPath.toString(), tree("Work/docs"));
    }

    // Successful accepts wait less and less before the next entry; the last
    // one closes the view once its message was seen.
    void acceptedEntriesMoveOn()
    {
        QList<qint32> ids;
        for (int i = 0; i < 6; ++i)
            ids << qint32(spaceAt(QStringLiteral("Spaces/S%1").arg(i)));
        CMemberFixture::loadSpaces();
        m_Page->setInvitations(ids);
        showView(7);
        QList<int> delays;
        for (qint32 id : qAsConst(ids)) {
            delays << m_Page->nextEntryDelay();
            m_Page->removeCurrentEntry(true, quint32(id));
            QCOMPARE(banner(), QStringLiteral("Recover Space is in progress"));
            QVERIFY(!m_Page->pshBtnInvitationAccept->isEnabled());
        }
        QCOMPARE(delays, QList<int>({ 3000, 2500, 2000, 1500, 1000, 1000 }));
        QTRY_VERIFY_WITH_TIMEOUT(!m_Window->viewStack().contains(7), 10000);
        // The longer waits end too before the next test uses the page.
        QTest::qWait(3000);
    }

    void restoringAnArchivedSpace()
    {
        const quint32 id = spaceAt("Spaces/A", CSpace::P_ARCHIVED);
        CMemberFixture::loadSpaces();
        m_Page->setInvitations({ qint32(id) });
        showView(7);
        m_Page->setNextEntryDelay(100);
        QCOMPARE(m_Page->pshBtnInvitationAccept->text(), QStringLiteral("Restore"));
        m_Page->pshBtnInvitationAccept->click();
        QCOMPARE(banner(), QStringLiteral("Restore Space is in progress"));
        QVERIFY(m_Page->invitations().isEmpty());
        const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(id, 0, __FILE__, __LINE__);
        QVERIFY(space);
        QVERIFY(space->getPhase() != CSpace::P_ARCHIVED);
        QTRY_VERIFY(!m_Window->viewStack().contains(7));
    }

    void cancelOnRecoverListSendsNothing()
    {
        const quint32 first = spaceAt("Spaces/A", CSpace::P_ARCHIVED);
        const quint32 second = spaceAt("Spaces/B");
        CMemberFixture::loadSpaces();
        m_Page->setInvitations({ qint32(first), qint32(second) });
        showView(7);
        QCOMPARE(m_Page->pshBtnInvitationAccept->text(), QStringLiteral("Restore"));
        m_Page->pshBtnInvitationDecline->click();
        QCOMPARE(m_Page->invitations(), QList<qint32>{ qint32(second) });
        QCOMPARE(m_Page->lblInvitationInfo->text(), QStringLiteral("(1/1)"));
        QCOMPARE(m_Page->pshBtnInvitationAccept->text(), QStringLiteral("Recover"));
        QVERIFY(f.m_World.m_RegServer.m_QueuedJobs.isEmpty());
    }

    // The refusal is stored before the invitation goes; one that cannot be
    // stored keeps the invitation.
    void declining()
    {
        receive(invitation(5, { { "SpaceName", "Team" }, { "GlobalSpaceID", "ABC" } }));
        showView(8);
        m_Window->setNewInvitationCount(1);
        f.m_World.m_RegServer.m_QueueResult = false;
        m_Page->pshBtnInvitationDecline->click();
        QCOMPARE(refusals().size(), 1);
        QCOMPARE(sRegServer()->getInvitationCount(), 1);
        QVERIFY(!banner().isEmpty());
        QVERIFY(m_Page->pshBtnInvitationDecline->isEnabled());

        f.m_World.m_RegServer.m_QueueResult = true;
        m_Page->pshBtnInvitationDecline->click();
        const auto sent = refusals();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first()->rejectUserName, QStringLiteral("bob"));
        QCOMPARE(sent.first()->rejectRegServerName, QStringLiteral("KorvalinkMaster"));
        QCOMPARE(sent.first()->rejectSpaceName, QStringLiteral("Team"));
        QCOMPARE(sent.first()->rejectGlobalSpaceID, QStringLiteral("ABC"));
        QCOMPARE(sRegServer()->getInvitationCount(), 0);
        QCOMPARE(m_Window->getUi()->actnShowInvitationList->toolTip(), QStringLiteral("Check and List Invitations"));
        QVERIFY(!m_Window->viewStack().contains(8));
    }

    // The inviter's form of "pä" (its UTF-8 bytes read as Latin-1) opens
    // with the typed text; a wrong password keeps the form as it was.
    void invitationPassword()
    {
        const quint32 spaceID = f.space(QStringLiteral("Team"));
        CMemberFixture::loadSpaces();
        sRegServer()->setUserName(QStringLiteral("alice"));
        QVERIFY(sRegServer()->setRegServerName(QStringLiteral("KorvalinkMaster")));
        sRegServer()->setSHA256PassWd(CHash::sha256(QStringLiteral("secretrovemilsut")));
        const QString typed = QStringLiteral("p\u00e4");
        QString invitee;
        QString own;
        QVERIFY(sRegServer()->prepareInvitationMessages(spaceID, QDateTime::currentDateTimeUtc(),
                                                        QString::fromLatin1(typed.toUtf8()), QString(), 0x1F, false,
                                                        invitee, own));
        QString body;
        QVERIFY(CRegServer::unarmourDocument(invitee, body));
        QSharedPointer<CInvitation> received(new CInvitation);
        QVERIFY(received->loadDocument(QStringLiteral("<document>%1</document>").arg(body)));
        QCOMPARE(received->Command, int(CInvitation::InvitationWithPassword));
        received->setRowID(9);
        receive(received);
        showView(8);
        // alice has a Space of that name already.
        m_Page->ledInvitationSpaceName->setText(QStringLiteral("Joined"));
        m_Page->onSpaceNameChanged(QStringLiteral("Joined"));

        m_Page->lnEditPassword->setText(QStringLiteral("pa"));
        m_Page->onPasswordChanged(QStringLiteral("pa"));
        m_Page->pshBtnInvitationAccept->click();
        QCOMPARE(banner(), QStringLiteral("Password is incorrect."));
        for (QWidget *field : QList<QWidget *>{ m_Page->ledInvitationSpaceName, m_Page->pshBtnInvitationAccept,
                                                m_Page->pshBtnInvitationDecline, m_Page->pshBtnSpacePath })
            QVERIFY(field->isEnabled());
        QCOMPARE(received->Command, int(CInvitation::InvitationWithPassword));

        m_Page->lnEditPassword->setText(typed);
        QVERIFY(m_Page->checkInvitationPassword());
        QCOMPARE(received->Command, int(CInvitation::InvitationInClear));
    }

    // An invitation for a Space alice has already counts as accepted and
    // goes; the folder is left alone.
    void invitationForAKnownSpace()
    {
        const QString global = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        const quint32 id = f.space(QStringLiteral("Team"));
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET GlobalID = '%1' WHERE ID = %2").arg(global).arg(id));
        CMemberFixture::loadSpaces();
        receive(invitation(6, { { "GlobalSpaceID", global.toLower() },
                                { "SpaceKey", QString::fromLatin1(QByteArray(32, 'k').toBase64()) } }));
        showView(8);
        m_Page->setNextEntryDelay(100);
        m_Page->pshBtnInvitationAccept->click();
        QCOMPARE(banner(), QStringLiteral("Invitation successfully accepted"));
        QCOMPARE(sRegServer()->getInvitationCount(), 0);
        QVERIFY(!QFileInfo::exists(tree("Spaces/Docs")));
        QTRY_VERIFY(!m_Window->viewStack().contains(8));
    }

    // The main window's side pane lists the same entries: a row picked
    // there shows its entry, the page's moves select the row, and the list
    // shrinks with the page's.
    void sidePaneFollowsThePage()
    {
        Ui::frmKorvalinkMain *form = m_Window->getUi();
        QTableWidget *table = form->tblViewInvitationList;
        receive(invitation(1, { { "SpaceName", "One" } }));
        receive(invitation(2, { { "SpaceName", "Two" }, { "UserDisplayName", "Bob B" } }));
        receive(invitation(3, { { "SpaceName", "Three" } }));
        showView(8);
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Bob B"));
        QCOMPARE(form->lblInvitationHeadline->text(), QStringLiteral("Invitation List"));
        QCOMPARE(form->lblEnterSpace->text(), QStringLiteral("Joining Space"));
        QCOMPARE(table->currentRow(), 0);

        table->setCurrentCell(2, 0);
        QCOMPARE(m_Page->lblInvitationInfo->text(), QStringLiteral("(3/3)"));
        QCOMPARE(m_Page->ledInvitationSpaceName->text(), QStringLiteral("Three"));
        QCOMPARE(form->lblInvitationSpaceName->fullText(), QStringLiteral("Three"));
        m_Page->onPrevious();
        QCOMPARE(table->currentRow(), 1);
        QCOMPARE(m_Page->ledInvitationSpaceName->text(), QStringLiteral("Two"));

        m_Page->pshBtnInvitationDecline->click();
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Three"));
        QCOMPARE(table->currentRow(), 1);
        QCOMPARE(m_Page->ledInvitationSpaceName->text(), QStringLiteral("Three"));

        // A new invitation is listed; the entry shown stays.
        receive(invitation(4, { { "SpaceName", "Four" } }));
        emit sSwitchBoard()->doGotNewInvitation(true);
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(m_Page->ledInvitationSpaceName->text(), QStringLiteral("Three"));

        // The recover and restore list.
        const quint32 archived = spaceAt("Spaces/A", CSpace::P_ARCHIVED);
        const quint32 active = spaceAt("Spaces/B");
        CMemberFixture::loadSpaces();
        m_Page->setInvitations({ qint32(archived), qint32(active) });
        showView(7);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(form->lblInvitationHeadline->text(), QStringLiteral("Recover/Restore List"));
        QCOMPARE(form->lblEnterSpace->text(), QStringLiteral("Restoring Space"));
        QVERIFY(form->frameUserProfile->isHidden());
        table->setCurrentCell(1, 0);
        QCOMPARE(form->lblEnterSpace->text(), QStringLiteral("Recovering Space"));
        QCOMPARE(m_Page->pshBtnInvitationAccept->text(), QStringLiteral("Recover"));
    }

    // Plain http is asked for once per origin; declined, nothing is
    // joined. A failing join shows its error and keeps the entry.
    void plainHttpAndFailedJoin()
    {
        const QString url = QStringLiteral("http://u:p@127.0.0.1:1/space/1");
        CServerTrustStore::forgetPlainHttp(QUrl(url));
        receive(invitation(4, { { "SpaceURL", url } }));
        showView(8);
        CModalAnswers answers;
        answers.m_Buttons << QMessageBox::No;
        m_Page->pshBtnInvitationAccept->click();
        QCOMPARE(answers.m_Titles, QStringList{ "HTTP requests" });
        QVERIFY(answers.m_Texts.first().contains(QStringLiteral("http://127.0.0.1:1")));
        QVERIFY(!CServerTrustStore::isPlainHttpAccepted(QUrl(url)));
        QVERIFY(banner().isEmpty());
        QVERIFY(m_Page->pshBtnInvitationAccept->isEnabled());

        answers.m_Buttons << QMessageBox::Yes;
        m_Page->pshBtnInvitationAccept->click();
        QVERIFY(CServerTrustStore::isPlainHttpAccepted(QUrl(url)));
        // The invitation's global id is not one: the core refuses it.
        QCOMPARE(banner(), QStringLiteral("The invitation is not valid."));
        QCOMPARE(sRegServer()->getInvitationCount(), 1);
        m_Page->onSelectSpace(0);
        m_Page->pshBtnInvitationAccept->click();
        QCOMPARE(answers.m_Titles.size(), 2);
        CServerTrustStore::forgetPlainHttp(QUrl(url));
    }
};

ZQ_GUI_TEST_MAIN(CDialogInvitationTest)
#include "CDialogInvitationTest.moc"
