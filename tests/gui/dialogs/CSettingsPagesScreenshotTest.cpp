#include <QAbstractItemView>
#include <QComboBox>
#include <QFutureInterface>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include "../../core/CLifeCycleTestSupport.h"
#include "CGuiTest.h"
#include "core/CAppDataManager.h"
#include "core/CTaskManager.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CUserDataCrypter.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogChangeArchivePath.h"
#include "gui/dialogs/CDialogCleanupVersionCache.h"
#include "gui/dialogs/CDialogImportBackups.h"
#include "sync/CArchiveManager.h"

// The settings panel's general, Space, backup and notifications pages, the
// data move dialog during and after a move, the version-cache clean-up
// while it cleans and the import dialog with a listed backup, under Xvfb.
class CSettingsPagesScreenshotTest : public QObject
{
    Q_OBJECT

    CLifeCycleFixture f;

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
        sTaskManager()->stop();
        QVERIFY(f.setUpLifeCycle());
    }

    void cleanupTestCase() { f.tearDownLifeCycle(); }

    void settingsPages()
    {
        QVERIFY(sSettings()->setSetting(SettingID::NewDataPath, f.path(QStringLiteral("Storage/Korvalink Data/"))));
        QVERIFY(sSettings()->setSetting(SettingID::NotificationDisplayDuration, 45));
        CAdminPanel panel;
        panel.show();
        const QList<QPair<const char *, QString>> pages {
            { "tBtnGerneralSettings", "general" },
            { "tBtnSpaceSettings", "space" },
            { "tBtnBackup", "backup" },
            { "tBtnNotifications", "notifications" },
        };
        for (const auto &page : pages) {
            panel.findChild<QToolButton *>(QLatin1String(page.first))->click();
            keep(&panel, QStringLiteral("gui-settings-pages-") + page.second);
        }
        QVERIFY(sSettings()->setSetting(SettingID::NewDataPath, QString()));
    }

    // The language list is wide enough for its names: none is cut.
    void languageList()
    {
        CAdminPanel panel;
        panel.show();
        panel.findChild<QToolButton *>(QStringLiteral("tBtnGerneralSettings"))->click();
        auto *box = panel.findChild<QComboBox *>(QStringLiteral("cmbBoxLanguage"));
        QVERIFY(box && box->count() > 0);
        box->showPopup();
        QAbstractItemView *list = box->view();
        keep(list->window(), QStringLiteral("gui-settings-pages-language-list"));
        for (int row = 0; row < box->count(); ++row) {
            const QModelIndex index = list->model()->index(row, box->modelColumn(), list->rootIndex());
            const int needed = list->sizeHintForIndex(index).width();
            QVERIFY2(list->viewport()->width() >= needed,
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(box->itemText(row)).arg(list->viewport()->width()).arg(needed)));
        }
        box->hidePopup();
    }

    void moveDialog()
    {
        QVERIFY(sSettings()->setSetting(SettingID::NewDataPath, f.path(QStringLiteral("Storage/Korvalink Data/"))));
        CDialogChangeArchivePath dialog;
        QFutureInterface<QString> job;
        job.reportStarted();
        dialog.setFuture(job.future());
        emit sAppDataManager()->moveProgress(2, 4);
        dialog.show();
        keep(&dialog, QStringLiteral("gui-data-move-running"));
        QVERIFY(sSettings()->setSetting(SettingID::DataPath, f.path(QStringLiteral("Storage/Korvalink Data"))));
        job.reportResult(QString());
        job.reportFinished();
        QTRY_VERIFY(dialog.isFinished());
        keep(&dialog, QStringLiteral("gui-data-move-done"));
        QVERIFY(sSettings()->setSetting(SettingID::NewDataPath, QString()));
    }

    void cleanupDialog()
    {
        CArchiveManager manager(f.cpath(QStringLiteral("versionCache")));
        manager.setCacheSize(700 * 1024 * 1024);
        QVERIFY(sSettings()->setSetting(SettingID::VersionCacheSize, qint64(524288000)));
        CDialogCleanupVersionCache dialog(nullptr);
        dialog.initDialog();
        dialog.show();
        dialog.ui.pshBtnStart->click();
        // Outstanding junk keeps it cleaning while the picture is taken.
        manager.setJunkAmount(200 * 1024 * 1024);
        QCoreApplication::processEvents(); // the progress the start queued
        emit CSwitchBoard::instance()->doVersionCacheCleanupProgress(120 * 1024 * 1024, 400 * 1024 * 1024);
        QTimerEvent tick(dialog.pointsTimerId());
        for (int n = 0; n < 7; ++n)
            QCoreApplication::sendEvent(&dialog, &tick);
        keep(&dialog, QStringLiteral("gui-version-cache-cleanup"));
        dialog.ui.pshBtnCancel->click();
        manager.setJunkAmount(0);
    }

    void importDialog()
    {
        const QString file = f.path(QStringLiteral("screenshot.zqbk"));
        const QByteArray xml
            = "<?xml version=\"1.0\"?><document><ServerList/><SpaceList>"
              "<Space><GlobalSpaceID>G-1</GlobalSpaceID><SpaceURL>zq2s://host.example.org/s</SpaceURL>"
              "<SpaceName>Projects</SpaceName><CreatorUserDisplayName>Alice</CreatorUserDisplayName>"
              "<CreationTime>2026-03-01T10:00:00Z</CreationTime><SpaceKey>a2V5</SpaceKey></Space>"
              "<Space><GlobalSpaceID>G-2</GlobalSpaceID><SpaceURL>zq2s://host.example.org/t</SpaceURL>"
              "<SpaceName>holidays</SpaceName><CreatorUserDisplayName>Bob</CreatorUserDisplayName>"
              "<SpaceKey>a2V5</SpaceKey></Space></SpaceList><UserList/></document>";
        CUserDataCrypter crypter(QStringLiteral("alice"));
        CEncryptedXMLWriter writer(&crypter);
        writer.device()->write(xml);
        QVERIFY(writer.writeFileEncrypted(&crypter, CPath::fromLocalPath(file)));
        bool shown = false;
        CModalSeam::setAnswerer([&](QDialog &dialog) {
            auto *import = qobject_cast<CDialogImportBackups *>(&dialog);
            if (!import)
                return int(QDialog::Rejected);
            dialog.show();
            keep(&dialog, QStringLiteral("gui-import-backups"));
            shown = import->uiDialogImportBackups.tblWidgetSpaces->rowCount() == 3;
            return int(QDialog::Accepted);
        });
        // Opened as the program opens it: "Import from Backups..." with the
        // file chosen.
        CModalSeam::setFilesAnswerer([&](const QString &, const QString &) { return QStringList { file }; });
        {
            CAdminPanel panel;
            GuiTest::child<QPushButton>(&panel, "pshBtnImportPSS")->click();
        }
        CModalSeam::setFilesAnswerer({});
        CModalSeam::setAnswerer({});
        QVERIFY(shown);
    }
};

ZQ_GUI_TEST_MAIN(CSettingsPagesScreenshotTest)
#include "CSettingsPagesScreenshotTest.moc"
