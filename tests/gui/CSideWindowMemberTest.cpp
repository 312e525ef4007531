#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "CRecordingLog.h"
#include "IniFile/CIniFileSettings.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "app/GuiGlobal.h"
#include "core/CRightMap.h"
#include "core/CTaskManager.h"
#include "gui/CElidedLabel.h"
#include "gui/CElidedLineEdit.h"
#include "gui/CLinkableLineEdit.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowMember.h"
#include "gui/Ui_frmKorvalinkMain.h"

// The member pane over the member fixtures: alice (the local user) is
// administrator of "Alpha" and superuser (without the right to change
// rights) of "Beta"; bob is a reader in Alpha as "Robert" and administrator
// in Beta as "Bobby".
class CSideWindowMemberTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    QTemporaryDir m_Dir;
    std::unique_ptr<CSideWindowMember> m_Pane;
    quint32 m_Alpha = 0;
    quint32 m_Beta = 0;
    quint32 m_Alice = 0;
    quint32 m_AliceInAlpha = 0;
    quint32 m_Bob = 0;
    quint32 m_BobInAlpha = 0;
    quint32 m_BobInBeta = 0;

    static Ui::frmKorvalinkMain *ui() { return sMainFormBase()->getUi(); }

    quint32 space(const QString &name, quint32 localRights, quint32 *localUser)
    {
        const quint32 id = m_World.insertSpace(CSpace::P_ACTIVE, localRights, 0, localUser);
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '/data/%1' WHERE ID = %2").arg(name).arg(id));
        return id;
    }

    static void device(quint32 userID, const QString &name, int status, quint32 category)
    {
        CDBAPI api;
        quint32 id = 0;
        QVERIFY(api.insertDevice(userID, "GLOBAL-" + name, 0, 0, QDateTime::fromMSecsSinceEpoch(3000), 1, name,
                                 QStringLiteral("Linux"), id));
        dbtest::exec(QStringLiteral("UPDATE tbl_device SET DeviceStatus = %1, DeviceCatagory = %2 WHERE ID = %3")
                         .arg(status)
                         .arg(category)
                         .arg(id));
    }

    // The listed devices by name (the list sorts by its header).
    static QStringList deviceNames()
    {
        QStringList names;
        for (int row = 0; row < ui()->trViewDeviceList->topLevelItemCount(); ++row)
            names << ui()->trViewDeviceList->topLevelItem(row)->text(0);
        names.sort();
        return names;
    }

    static QTreeWidgetItem *deviceRow(const QString &name)
    {
        const QList<QTreeWidgetItem *> rows = ui()->trViewDeviceList->findItems(name, Qt::MatchExactly);
        return rows.isEmpty() ? nullptr : rows.constFirst();
    }

    static QStringList roles()
    {
        QStringList names;
        for (int row = 0; row < ui()->cbPermissions->count(); ++row)
            names << ui()->cbPermissions->itemText(row);
        return names;
    }

    static bool sameIcon(const QIcon &icon, int number)
    {
        return icon.pixmap(16).toImage() == sAppIcons()->getIcon(number).pixmap(16).toImage();
    }

    static void type(CElidedLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        m_Alpha = space(QStringLiteral("Alpha"), CRightMap::eAllRights, &m_AliceInAlpha);
        m_Beta = space(QStringLiteral("Beta"), 0x753, nullptr);
        m_Alice = sUserManager()->findAddressByName(QStringLiteral("alice")).getID();
        m_Bob = CMemberFixture::address(QStringLiteral("bob"));
        m_BobInAlpha = CMemberFixture::member(m_Alpha, m_Bob, CSpaceUser::U_ACTIVE, CRightMap::eRead);
        m_BobInBeta = CMemberFixture::member(m_Beta, m_Bob, CSpaceUser::U_ACTIVE, CRightMap::eAllRights);
        device(m_BobInAlpha, QStringLiteral("pc"), 0, 1);
        device(m_BobInAlpha, QStringLiteral("phone"), 0, 2);
        device(m_BobInAlpha, QStringLiteral("retired"), 1, 1);
        device(m_BobInAlpha, QStringLiteral("server"), 0, 0);
        device(m_BobInAlpha, QStringLiteral("web"), 0, 3);
        CMemberFixture::loadSpaces();
        QVERIFY(sUserManager()->setUserProfile(m_Alpha, m_BobInAlpha,
                                               CUserProfile("Robert", "bob@work.example", "", "", "")));
        QVERIFY(sUserManager()->setUserProfile(m_Beta, m_BobInBeta,
                                               CUserProfile("Bobby", "", "555", "", "")));
        sSettings()->getSettingsFile()->setUserProfile(CUserProfile("Alice A.", "", "", "", "own notes"));
        m_Pane = std::make_unique<CSideWindowMember>();
    }

    void cleanupTestCase()
    {
        m_Pane.reset();
        m_World.tearDown();
        sTaskManager()->stop();
    }

    void init() { sSettings()->setSetting(SettingID::EnableChangeEmail, true); }

    void cleanup() { QCOMPARE(CSpace::locksHeldByCurrentThread(), 0); }

    void ownEntryShowsTheDefaultProfile()
    {
        m_Pane->refresh(m_Alice, 0, 0, true);
        QCOMPARE(ui()->lblProfile->text(), QStringLiteral("Default Profile"));
        QVERIFY(!ui()->frameRegEmail->isHidden());
        QVERIFY(!ui()->widgetButtons->isHidden());
        QVERIFY(ui()->framePermissions->isHidden());
        QCOMPARE(ui()->stkwDevices->currentWidget(), ui()->pageUserPage2);
        QCOMPARE(ui()->lbEditRegEmail->text(), QStringLiteral("alice@example.org"));
        QCOMPARE(ui()->lnEditName->fullText(), QStringLiteral("Alice A."));
        QCOMPARE(ui()->teEditMisc->toPlainText(), QStringLiteral("own notes"));
        QCOMPARE(ui()->pbEditSave->text(), QStringLiteral("Edit"));
        QVERIFY(ui()->pbCancel->isHidden());
        QVERIFY(ui()->lnEditName->isReadOnly());
    }

    // The aggregated profile joins the texts of every shared Space; an
    // empty value adds nothing.
    void otherPersonShowsTheAggregatedProfile()
    {
        m_Pane->refresh(m_Bob, 0, 0, true);
        QCOMPARE(ui()->lblProfile->text(), QStringLiteral("Aggregated Profile"));
        QVERIFY(ui()->frameRegEmail->isHidden());
        QVERIFY(ui()->widgetButtons->isHidden());
        QCOMPARE(ui()->lnEditName->fullText(), QStringLiteral("Robert; Bobby"));
        QCOMPARE(ui()->lnEditEmail->fullText(), QStringLiteral("bob@work.example"));
        QCOMPARE(ui()->lnEditTele->fullText(), QStringLiteral("555"));
    }

    void memberShowsRoleAndListedDevices()
    {
        m_Pane->refresh(m_Bob, m_Alpha, m_BobInAlpha, true);
        QCOMPARE(ui()->lblUserSubline->fullText(), QStringLiteral("bob in Alpha"));
        QCOMPARE(ui()->lblProfile->text(), QStringLiteral("Profile"));
        QCOMPARE(ui()->stkwDevices->currentWidget(), ui()->pageDevices);
        QVERIFY(!ui()->framePermissions->isHidden());
        QVERIFY(ui()->frameRegEmail->isHidden());
        QCOMPARE(ui()->lblPermissions->text(), QStringLiteral("Read"));
        QCOMPARE(ui()->lnEditName->fullText(), QStringLiteral("Robert"));
        QCOMPARE(deviceNames(), QStringList({ "pc", "phone" }));
        QVERIFY(sameIcon(deviceRow("pc")->icon(0), 25));
        QVERIFY(sameIcon(deviceRow("phone")->icon(0), 27));
        QCOMPARE(deviceRow("pc")->text(1), QStringLiteral("Linux"));

        m_Pane->refresh(m_Alice, m_Alpha, m_AliceInAlpha, true);
        QCOMPARE(deviceNames(), QStringList({ "pc" }));
        QVERIFY(sameIcon(deviceRow("pc")->icon(0), 26));
    }

    void unknownMemberShowsNoRoleNorButtons()
    {
        m_Pane->refresh(m_Bob, m_Alpha, 99999, true);
        QCOMPARE(ui()->stkwDevices->currentWidget(), ui()->pageUserPage2);
        QVERIFY(ui()->framePermissions->isHidden());
        QVERIFY(ui()->widgetButtons->isHidden());
    }

    // Only roles within the local user's rights are offered; a role above
    // them stays shown as the current one, and without the right to change
    // rights the box cannot be used.
    void roleBoxFollowsTheLocalRights()
    {
        m_Pane->refresh(m_Bob, m_Alpha, m_BobInAlpha, true);
        QCOMPARE(roles(), CRightMap::instance()->getRoleNamesWithin(CRightMap::eAllRights));
        m_Pane->onEditSaveClicked();
        QVERIFY(ui()->cbPermissions->isEnabled());
        QVERIFY(!ui()->lnEditName->isEnabled());
        QVERIFY(!ui()->lblPermissions->isVisibleTo(ui()->framePermissions));
        m_Pane->onCancelClicked();

        m_Pane->refresh(m_Bob, m_Beta, m_BobInBeta, true);
        QStringList expected = CRightMap::instance()->getRoleNamesWithin(0x753);
        QVERIFY(!expected.contains(QStringLiteral("Administrator")));
        expected << QStringLiteral("Administrator");
        QCOMPARE(roles(), expected);
        QCOMPARE(ui()->cbPermissions->currentText(), QStringLiteral("Administrator"));
        m_Pane->onEditSaveClicked();
        QVERIFY(m_Pane->isEditing());
        QVERIFY(!ui()->cbPermissions->isEnabled());
        QVERIFY(!ui()->lnEditName->isEnabled());
        m_Pane->onCancelClicked();
        QVERIFY(!m_Pane->isEditing());
    }

    void roleChangeOfAnotherMember()
    {
        m_Pane->refresh(m_Bob, m_Alpha, m_BobInAlpha, true);
        m_Pane->onEditSaveClicked();
        ui()->cbPermissions->setCurrentText(QStringLiteral("Read/Write"));
        m_Pane->onEditSaveClicked();
        QVERIFY(!m_Pane->isEditing());
        QCOMPARE(CMemberFixture::user(m_Alpha, m_BobInAlpha)->getUserRights(), 0x541u);
        QCOMPARE(ui()->lblPermissions->text(), QStringLiteral("Read/Write"));
        QVERIFY(sUserManager()->setUserRights(m_Alpha, m_BobInAlpha, CRightMap::eRead));
    }

    // A refused role change fails the save even when the profile was
    // stored: the form stays with the input and the message.
    void refusedRoleChangeKeepsTheForm()
    {
        m_Pane->refresh(m_Alice, m_Alpha, m_AliceInAlpha, true);
        m_Pane->onEditSaveClicked();
        QVERIFY(ui()->lnEditName->isEnabled());
        ui()->cbPermissions->setCurrentText(QStringLiteral("Read"));
        type(ui()->lnEditName, QStringLiteral("Alice in Alpha"));
        CRecordingLog log;
        log.start();
        m_Pane->onEditSaveClicked();
        QVERIFY(m_Pane->isEditing());
        QCOMPARE(ui()->lblUserSubline->fullText(), QStringLiteral("Unable to change user rights."));
        QCOMPARE(ui()->lnEditName->text(), QStringLiteral("Alice in Alpha"));
        QCOMPARE(ui()->cbPermissions->currentText(), QStringLiteral("Read"));
        QCOMPARE(CMemberFixture::user(m_Alpha, m_AliceInAlpha)->getUserRights(), uint(CRightMap::eAllRights));
        QCOMPARE(CMemberFixture::user(m_Alpha, m_AliceInAlpha)->getUserProfile().getName(),
                 QStringLiteral("Alice in Alpha"));
        QCOMPARE(log.count(QStringLiteral("Role change refused")), 1);
        m_Pane->onCancelClicked();
        QCOMPARE(ui()->lblPermissions->text(), QStringLiteral("Administrator"));
    }

    void unchangedSaveStoresNothing()
    {
        m_Pane->refresh(m_Alice, 0, 0, true);
        QSignalSpy stored(sSwitchBoard(), &CSwitchBoard::doProfileChanged);
        m_Pane->onEditSaveClicked();
        QVERIFY(!ui()->lbEditRegEmail->isReadOnly());
        m_Pane->onEditSaveClicked();
        QVERIFY(!m_Pane->isEditing());
        QCOMPARE(stored.count(), 0);
    }

    void ownProfileIsStored()
    {
        m_Pane->refresh(m_Alice, 0, 0, true);
        m_Pane->onEditSaveClicked();
        type(ui()->lnEditTele, QStringLiteral("+49 1"));
        m_Pane->onEditSaveClicked();
        QVERIFY(!m_Pane->isEditing());
        QCOMPARE(sSettings()->getSettingsFile()->getUserProfile().getPhone(), QStringLiteral("+49 1"));
        QCOMPARE(ui()->lnEditTele->fullText(), QStringLiteral("+49 1"));
    }

    // A registration e-mail change that does not go through keeps the form
    // and stores no profile.
    void refusedEmailChangeKeepsTheForm_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::newRow("invalid address") << "a@b.c" << "Email address is invalid.";
        QTest::newRow("no dot after the @") << "alice@example" << "Email address is invalid.";
        QTest::newRow("confirmation cancelled") << "a@b.cd" << "alice";
    }
    void refusedEmailChangeKeepsTheForm()
    {
        QFETCH(QString, email);
        m_Pane->refresh(m_Alice, 0, 0, true);
        m_Pane->onEditSaveClicked();
        ui()->lbEditRegEmail->setText(email);
        type(ui()->lnEditMobile, QStringLiteral("0170"));
        CModalAnswers answers;
        m_Pane->onEditSaveClicked();
        QVERIFY(m_Pane->isEditing());
        QTEST(ui()->lblUserSubline->fullText(), "message");
        QCOMPARE(ui()->lbEditRegEmail->text(), email);
        QVERIFY(sSettings()->getSettingsFile()->getUserProfile().getMobile().isEmpty());
        QCOMPARE(answers.m_Titles.size(), email.size() >= 6 && email.contains('.') ? 1 : 0);
        m_Pane->onCancelClicked();
        QCOMPARE(ui()->lbEditRegEmail->text(), QStringLiteral("alice@example.org"));
    }

    void emailStaysReadOnlyWhenChangesAreOff()
    {
        sSettings()->setSetting(SettingID::EnableChangeEmail, false);
        m_Pane->refresh(m_Alice, 0, 0, true);
        m_Pane->onEditSaveClicked();
        QVERIFY(ui()->lbEditRegEmail->isReadOnly());
        QVERIFY(!ui()->lnEditName->isReadOnly());
        m_Pane->onCancelClicked();
    }

    void registrationChangeRefreshesTheOwnEntryUnlessEditing()
    {
        m_Pane->refresh(m_Alice, 0, 0, true);
        int refreshes = m_Pane->refreshCount();
        emit sSwitchBoard()->doRegEmailChanged(QStringLiteral("new@example.org"));
        QCOMPARE(m_Pane->refreshCount(), ++refreshes);
        m_Pane->onEditSaveClicked();
        emit sSwitchBoard()->doRegistrationChanged();
        QCOMPARE(m_Pane->refreshCount(), refreshes);
        m_Pane->refresh(m_Bob, m_Alpha, m_BobInAlpha, false);
        refreshes = m_Pane->refreshCount();
        emit sSwitchBoard()->doRegistrationChanged();
        QCOMPARE(m_Pane->refreshCount(), refreshes);
    }

    void notesFollowTheirButton()
    {
        ui()->tbShowMisc->setChecked(false);
        m_Pane->onShowMisc();
        QVERIFY(ui()->teEditMisc->isHidden());
        QVERIFY(sameIcon(ui()->tbShowMisc->icon(), 180));
        ui()->tbShowMisc->setChecked(true);
        m_Pane->onShowMisc();
        QVERIFY(!ui()->teEditMisc->isHidden());
        QVERIFY(sameIcon(ui()->tbShowMisc->icon(), 178));
    }
};

ZQ_GUI_TEST_MAIN(CSideWindowMemberTest)
#include "CSideWindowMemberTest.moc"
