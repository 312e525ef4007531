#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSwitchBoard.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogEditProxySettings.h"
#include "gui/dialogs/CDialogProxyCredentials.h"
#include "kernel/CSettings.h"

// The settings panel (each page), the proxy dialog and the proxy
// credentials prompt as they look under Xvfb.
class CSettingsDialogsScreenshotTest : public QObject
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
        QCOMPARE(image.size() / image.devicePixelRatio(), window->size());
    }

private slots:
    void initTestCase()
    {
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        CProxySettings stored;
        stored.type = QNetworkProxy::HttpProxy;
        stored.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128,
                                     QStringLiteral("alice"), QStringLiteral("secret"));
        sSettings()->getSettingsFile()->setProxySettings(stored);
    }

    void settingsPanel()
    {
        CAdminPanel panel;
        panel.show();
        panel.showRegistrationMessage(QStringLiteral("Registration email updated."), false);
        const QList<QPair<const char *, QString>> pages {
            { "tBtnGerneralSettings", "general" }, { "tBtnRegistration", "registration" },
            { "tBtnSpaceSettings", "space" },     { "tBtnBackup", "backup" },
            { "tBtnDepots", "server" },           { "tBtnProxy", "proxy" },
            { "tBtnPermissions", "permissions" }, { "tBtnNotifications", "notifications" },
        };
        for (const auto &page : pages) {
            panel.findChild<QToolButton *>(QLatin1String(page.first))->click();
            keep(&panel, QStringLiteral("gui-settings-panel-") + page.second);
        }
    }

    void proxyDialog()
    {
        CDialogEditProxySettings dialog;
        dialog.show();
        keep(&dialog, QStringLiteral("gui-proxy-dialog"));
    }

    void proxyCredentialsPrompt()
    {
        CDialogProxyCredentials prompt(nullptr,
                                       QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128),
                                       QStringLiteral("Company Proxy"));
        prompt.show();
        keep(&prompt, QStringLiteral("gui-proxy-credentials"));
    }
};

ZQ_GUI_TEST_MAIN(CSettingsDialogsScreenshotTest)
#include "CSettingsDialogsScreenshotTest.moc"
