#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "../../db/CDBTestDatabase.h"
#include "CProxyTestFixture.h"
#include "CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CSwitchBoard.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogEditSpaceProfile.h"
#include "gui/dialogs/CDialogLogin.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslations.h"

// The login dialog's pages, the profile dialog and the settings panel's
// registration page as they look under Xvfb.
class CLoginDialogsScreenshotTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;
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
        QVERIFY(m_Database.create());
        // The language start-up installs: no translation ships, so English.
        QVERIFY(CTranslations::instance()->setLanguage(QLocale(QString()), QLocale(QLocale::English)));
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        sSettings()->getSettingsFile()->setUserProfile(CUserProfile(QStringLiteral("Ann Example"),
                                                                    QStringLiteral("ann@example.org"),
                                                                    QStringLiteral("+1 555 0100"), QString(),
                                                                    QStringLiteral("Working on Tuesdays.")));
    }

    // Run as the start-up runs it; each page shows its language box filled.
    void loginDialogPages()
    {
        CDialogLogin dialog;
        CModalResponder responder([&dialog](QWidget *modal) {
            if (modal != &dialog)
                return false;
            auto *pages = GuiTest::child<QStackedWidget>(&dialog, "stackedLoginPages");
            const QStringList names { "login", "registration", "activation", "new-password", "user-details" };
            for (int index = 0; index < names.size(); ++index) {
                pages->setCurrentIndex(index);
                keep(&dialog, QStringLiteral("gui-login-dialog-") + names.at(index));
            }
            dialog.reject();
            return true;
        });
        dialog.runLogin();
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

    // Opened from "Settings..." through the main controller; the password
    // fields show their frames before anything is typed.
    void registrationPage()
    {
        CModalResponder responder([](QWidget *modal) {
            auto *panel = qobject_cast<CAdminPanel *>(modal);
            if (!panel)
                return false;
            GuiTest::child<QToolButton>(panel, "tBtnRegistration")->click();
            panel->showRegistrationMessage(QStringLiteral("Your password has been changed."), false);
            keep(panel, QStringLiteral("gui-settings-panel-registration-page"));
            panel->reject();
            return true;
        });
        sMainController()->onAdminPanelShow();
    }
};

ZQ_GUI_TEST_MAIN(CLoginDialogsScreenshotTest)
#include "CLoginDialogsScreenshotTest.moc"
