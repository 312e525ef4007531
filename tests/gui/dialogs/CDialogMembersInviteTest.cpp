/*
 * Builds the member-invite dialog against Spaces created by the fixture and checks which names its
 * combo box offers and how it closes. Each test creates its Spaces first, loads them, and then
 * constructs the dialog. Accepting the dialog must leave the chosen Space's id in it, while Escape
 * or an empty list must end in rejection.
 */
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "core/CTaskManager.h"
#include "../../spaceWizard/CInviteTestFixture.h"
#include "../../support/CGuiTest.h"
#include "gui/dialogs/CDialogMembersInvite.h"

// The choice of a Space for the member invitation: only Spaces whose
// members alice may invite right now are offered.
class CDialogMembersInviteTest : public QObject
{
    Q_OBJECT

    CInviteTestFixture f;

    static QStringList offered(const CDialogMembersInvite &dialog)
    {
        QStringList names;
        for (int i = 0; i < dialog.ui.comboBox->count(); ++i)
            names << dialog.ui.comboBox->itemText(i);
        return names;
    }

private slots:
    void init() { QVERIFY(f.setUp()); }
    void cleanup() { f.tearDown(); }
    void cleanupTestCase() { sTaskManager()->stop(); }

    void onlyOpenSpacesAreOffered()
    {
        const quint32 open = f.space(QStringLiteral("Open"));
        f.space(QStringLiteral("Archived"), 0x7FF, CSpace::P_ARCHIVED);
        f.space(QStringLiteral("Joining"), 0x7FF, CSpace::P_JOINING);
        f.space(QStringLiteral("ReadOnly"), 0x1);
        // Created with the same call as "Open", so it can drop out of the list through the pause
        // set after loading.
        const quint32 paused = f.space(QStringLiteral("Paused"));
        CMemberFixture::loadSpaces();
        QVERIFY(sSpaceManager()->setTransferEnabled(false, paused));

        CDialogMembersInvite dialog;
        QCOMPARE(offered(dialog), QStringList{ "Open" });
        QVERIFY(dialog.ui.pshBtnNext->isEnabled());
        dialog.ui.pshBtnNext->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.m_SpaceID, open);

        // The setting changes before a second dialog is constructed, so the empty list is checked
        // on a fresh dialog.
        sSettings()->setSetting(SettingID::Online, false);
        CDialogMembersInvite offline;
        QVERIFY(offered(offline).isEmpty());
        QVERIFY(!offline.ui.pshBtnNext->isEnabled());
        // Calls the slot directly because click() does nothing on a disabled button; the slot
        // itself must not accept without a Space.
        offline.onNextClicked();
        QCOMPARE(offline.result(), int(QDialog::Rejected));
    }

    void escapeCancels()
    {
        f.space(QStringLiteral("Open"));
        CMemberFixture::loadSpaces();
        CDialogMembersInvite dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }
};

ZQ_GUI_TEST_MAIN(CDialogMembersInviteTest)
#include "CDialogMembersInviteTest.moc"
