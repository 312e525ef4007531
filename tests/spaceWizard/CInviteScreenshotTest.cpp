/*
 * Shows the Space chooser and the invite dialog with prepared data, keeps a screenshot of each and
 * checks that the picture isn't uniform. The fixture supplies the database, the login and a lookup
 * requester that merely records phrases, so the test plays the search service itself by emitting
 * its answers on the switchboard. Rows must be added before those answers are emitted, since an
 * answer refers to a row by its text.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "core/CTaskManager.h"
#include "../support/CGuiTest.h"
#include "CInviteTestFixture.h"
#include "core/CSwitchBoard.h"
#include "gui/dialogs/CDialogMembersInvite.h"
#include "spaceWizard/CInviteListItem.h"
#include "ZQ2DataModules/CThemeIcons.h"
#include "spaceWizard/MemberInviteWizard.h"

// The Space chooser and the invite dialog with rows in each state, seen
// once under Xvfb.
class CInviteScreenshotTest : public QObject
{
    Q_OBJECT

    CInviteTestFixture f;

private slots:
    void initTestCase() { QVERIFY(f.setUp()); }
    void cleanupTestCase()
    {
        f.tearDown();
        sTaskManager()->stop();
    }

    void chooserAndInviteDialog()
    {
        const quint32 team = f.space(QStringLiteral("Team"));
        f.space(QStringLiteral("Photos"));
        CMemberFixture::address(QStringLiteral("bob"), QStringLiteral("bob@example.org"));
        // Loading comes after the rows were inserted straight into the database, so that the
        // dialogs find both Spaces.
        CMemberFixture::loadSpaces();

        CDialogMembersInvite chooser;
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        QVERIFY(GuiTest::hasDifferentPixels(GuiTest::keepScreenshot(&chooser, QStringLiteral("spaceWizard-space-chooser"))));
        chooser.hide();

        MemberInviteWizard wizard;
        wizard.setSpace(team);
        wizard.addInviteItem(QStringLiteral("bob"), CUserAddress(), false);
        wizard.addInviteItem(QStringLiteral("alice"), CUserAddress(), false);
        wizard.addInviteItem(QStringLiteral("searching@example.org"), CUserAddress(), false);
        wizard.addInviteItem(QStringLiteral("nobody@example.org"), CUserAddress(), false);
        wizard.addInviteItem(QStringLiteral("erin"), CUserAddress(), false);
        wizard.addInviteItem(QStringLiteral("frank"), CUserAddress(), false);
        emit sSwitchBoard()->doInviteUserSearchDone(QStringLiteral("nobody@example.org"), QString(), {});
        emit sSwitchBoard()->doInviteUserSearchDone(QStringLiteral("erin"), QStringLiteral("Timeout."), {});
        emit sSwitchBoard()->doInviteUserSearchDone(
            QStringLiteral("frank"), QString(),
            { CInviteMember(QStringLiteral("frank"), QStringLiteral("frank@example.org"), QStringLiteral("KorvalinkMaster")),
              CInviteMember(QStringLiteral("frank2"), QStringLiteral("frank@example.org"), QStringLiteral("KorvalinkMaster")) });
        wizard.ui.checkBoxPassword->setChecked(true);
        wizard.ui.lnEditPassword->setText(QStringLiteral("secret"));
        wizard.resize(760, 600);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        // Handles events still pending after the window was exposed, so they are reflected in the
        // screenshot.
        QCoreApplication::processEvents();
        QVERIFY(GuiTest::hasDifferentPixels(GuiTest::keepScreenshot(&wizard, QStringLiteral("spaceWizard-invite-dialog"))));
        // The header's and the password's pictures come from the desktop theme.
        const QImage top = wizard.ui.lblTopIcon->pixmap(Qt::ReturnByValue).toImage();
        // Scaled to 32 x 32 so that a mere difference in size doesn't decide the comparison below.
        const QImage own = QPixmap(QStringLiteral(":/toolbar/icons/buttons/toolbar/invite.png"))
                               .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               .toImage();
        QVERIFY(!Icons::CThemeIcons::iconOfImage(QStringLiteral(":/toolbar/icons/buttons/toolbar/invite.png")).isNull());
        // QImage treats images of different formats as unequal, so both are converted to one
        // format first; otherwise the check could pass with identical pictures.
        QVERIFY(top.convertToFormat(QImage::Format_ARGB32) != own.convertToFormat(QImage::Format_ARGB32));
        wizard.hide();
    }
};

ZQ_GUI_TEST_MAIN(CInviteScreenshotTest)
#include "CInviteScreenshotTest.moc"
