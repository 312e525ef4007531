#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSwitchBoard.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogEditSpaceProfile.h"
#include "gui/dialogs/CDialogLogin.h"
#include "kernel/CSettings.h"

// The login dialog's pages, the profile dialog and the settings panel's
// registration page as they look under Xvfb.
class CLoginDialogsScreenshotTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;

    static void keep(QWidget *window, const QString &name)
    {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(50);
        const QImage image = GuiTest::keepScreenshot(window, name);
        QVERIFY2(GuiTest::hasDifferentPixels(image), qPrintable(name));
    }

private slots:
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        sSettings()->getSettingsFile()->setUserProfile(CUserProfile(QStringLiteral("Ann Example"),
                                                                    QStringLiteral("ann@example.org"),
                                                                    QStringLiteral("+1 555 0100"), QString(),
                                                                    QStringLiteral("Working on Tuesdays.")));
    }

    void loginDialogPages()
    {
        CDialogLogin dialog;
        dialog.show();
        auto *pages = dialog.findChild<QStackedWidget *>(QStringLiteral("stackedLoginPages"));
        QVERIFY(pages);
        const QStringList names { "login", "registration", "activation", "new-password", "user-details" };
        for (int index = 0; index < names.size(); ++index) {
            pages->setCurrentIndex(index);
            keep(&dialog, QStringLiteral("gui-login-dialog-") + names.at(index));
        }
    }

    void profileDialog()
    {
        CDialogEditSpaceProfile dialog;
        dialog.setProfile(sSettings()->getSettingsFile()->getUserProfile());
        dialog.setSpaceName(QStringLiteral("Team"));
        QTimer::singleShot(0, &dialog, [&dialog] {
            keep(&dialog, QStringLiteral("gui-profile-dialog"));
            dialog.reject();
        });
        dialog.editProfile(false, true);
    }

    void registrationPage()
    {
        CAdminPanel panel;
        panel.show();
        panel.findChild<QToolButton *>(QStringLiteral("tBtnRegistration"))->click();
        panel.showRegistrationMessage(QStringLiteral("Your password has been changed."), false);
        keep(&panel, QStringLiteral("gui-settings-panel-registration-page"));
    }
};

ZQ_GUI_TEST_MAIN(CLoginDialogsScreenshotTest)
#include "CLoginDialogsScreenshotTest.moc"
