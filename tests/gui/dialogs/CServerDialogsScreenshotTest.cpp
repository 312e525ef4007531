#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "../../core/CFakeCoreServices.h"
#include "../../db/CDBTestDatabase.h"
#include "CApacheDavServer.h"
#include "CGuiTest.h"
#include "CServerDialogInput.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogEditWebDavDepot.h"
#include "gui/dialogs/CDialogEditZQPSDepot.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "transfer/CServerTrustStore.h"

using namespace ServerDialogInput;

// The two server access dialogs (the WebDAV one during its run), their
// plain-http and certificate questions and the servers page of the settings
// panel, as they look under Xvfb.
class CServerDialogsScreenshotTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    std::unique_ptr<CFakeCoreServices> m_Services;
    std::unique_ptr<CSpaceManager> m_Manager;
    QTemporaryDir m_Dir;

    static bool keep(QWidget *window, const QString &name)
    {
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        QTest::qWait(50);
        const QImage image = GuiTest::keepScreenshot(window, name);
        return GuiTest::hasDifferentPixels(image);
    }

    // Message boxes are shown, kept under the name and answered No; their
    // titles go to kept.
    static void keepQuestions(QStringList &kept, const QString &name)
    {
        CModalSeam::setAnswerer([&kept, name](QDialog &dialog) {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            if (!box)
                return int(QDialog::Rejected);
            box->show();
            if (keep(box, name))
                kept << box->windowTitle();
            box->button(QMessageBox::No)->click();
            return int(QMessageBox::No);
        });
    }

    void addServer(const QString &name, const QString &text)
    {
        quint32 id = 0;
        QVERIFY(m_Manager->createServer(id, name, CTransferUrl(text), 2000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        QVERIFY(m_Database.create());
        m_Services = std::make_unique<CFakeCoreServices>();
        CSwitchBoard::instance();
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        for (int id : { SettingID::EnableEnterpriseServer, SettingID::EnableWebdav, SettingID::EnableZqps })
            QVERIFY(sSettings()->setSetting(id, true));
        m_Manager = std::make_unique<CSpaceManager>();
        m_Manager->init();
    }

    void cleanupTestCase()
    {
        CModalSeam::setAnswerer({});
        m_Manager.reset();
        sTaskManager()->stop();
    }

    void personalServerDialog()
    {
        std::unique_ptr<CAdminPanel> panel;
        QVERIFY(runFromServersPage<CDialogEditZQPSDepot>(
            panel, "pshBtnCreateZQPS", QString(), [this](CDialogEditZQPSDepot &dialog) {
            QVERIFY(keep(&dialog, QStringLiteral("gui-personal-server-dialog")));
        }));
    }

    // During the root-folder step (a server that never answers) and at the
    // plain-http question before it.
    void webDavDialog()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        std::unique_ptr<CAdminPanel> panel;
        QVERIFY(runFromServersPage<CDialogEditWebDavDepot>(
            panel, "pshBtnCreateWebDav", QString(), [&](CDialogEditWebDavDepot &dialog) {
            type(child<QLineEdit>(&dialog, "lnEditWebDavDepotName"), QStringLiteral("Team Storage"));
            type(child<QLineEdit>(&dialog, "lnEditWebDavUserName"), QStringLiteral("someone"));
            type(child<QLineEdit>(&dialog, "lnEditWebDavPassword"), QStringLiteral("secret"));
            type(child<QLineEdit>(&dialog, "lnEditWebDavUrl"),
                 QStringLiteral("http://127.0.0.1:%1/dav").arg(silent.serverPort()));
            QVERIFY(keep(&dialog, QStringLiteral("gui-webdav-dialog")));

            QStringList asked;
            keepQuestions(asked, QStringLiteral("gui-webdav-plain-http-question"));
            child<QPushButton>(&dialog, "pshBtnNext")->click();
            QCOMPARE(asked, QStringList { "Unencrypted Connection" });

            CModalSeam::setAnswerer({});
            CServerTrustStore::acceptPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
            child<QPushButton>(&dialog, "pshBtnNext")->click();
            QTRY_VERIFY(child<QLabel>(&dialog, "lblInfoProgress")->text().size() >= 3);
            QVERIFY(keep(&dialog, QStringLiteral("gui-webdav-dialog-running")));
            child<QPushButton>(&dialog, "pshBtnDecline")->click();
        }));
    }

    void certificateQuestion()
    {
        CApacheDavServer tls(true);
        if (!tls.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(tls.start(), qPrintable(tls.errorText()));
        std::unique_ptr<CAdminPanel> panel;
        QVERIFY(runFromServersPage<CDialogEditWebDavDepot>(
            panel, "pshBtnCreateWebDav", QString(), [&](CDialogEditWebDavDepot &dialog) {
            type(child<QLineEdit>(&dialog, "lnEditWebDavUserName"), tls.user());
            type(child<QLineEdit>(&dialog, "lnEditWebDavPassword"), tls.password());
            type(child<QLineEdit>(&dialog, "lnEditWebDavUrl"), tls.baseUrl() + QStringLiteral("/dav"));
            QStringList asked;
            keepQuestions(asked, QStringLiteral("gui-webdav-certificate-question"));
            child<QPushButton>(&dialog, "pshBtnNext")->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isTestRunning(), 30000);
            QCOMPARE(asked, QStringList { "Untrusted Certificate" });
            CModalSeam::setAnswerer({});
        }));
    }

    void serversPage()
    {
        addServer(QStringLiteral("Team Storage"), QStringLiteral("dav://someone:secret@dav.example:8443/dav/korvalink2/"));
        addServer(QStringLiteral("Office"), QStringLiteral("zqp://:secret@office.example:37655"));
        sSettings()->setSetting(SettingID::DefaultServer, QStringLiteral("Office"));
        CAdminPanel panel;
        panel.show();
        panel.findChild<QToolButton *>(QStringLiteral("tBtnDepots"))->click();
        QVERIFY(keep(&panel, QStringLiteral("gui-settings-panel-servers")));
    }
};

ZQ_GUI_TEST_MAIN(CServerDialogsScreenshotTest)
#include "CServerDialogsScreenshotTest.moc"
