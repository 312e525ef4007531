/*
 * Drives the Space and Backup pages of CAdminPanel through their buttons and checks what ends up
 * in the settings, on disk and in the message boxes. A test that leads to a dialog sets up its
 * answers first, then builds the panel and clicks, so that no modal dialog is left waiting for a
 * user. Settings file, folders and backups share one temporary directory that initTestCase()
 * prepares. init() puts back only the Spaces path, so any other setting a test stores is still in
 * force for the tests that run after it.
 */
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "../../core/CFakeCoreServices.h"
#include "../../db/CDBTestDatabase.h"
#include "../CModalAnswers.h"
#include "CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "app/CChangeSpacePath.h"
#include "core/CSwitchBoard.h"
#include "gui/CElidedLineEdit.h"
#include "gui/dialogs/CAdminPanel.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "system/CFolderDecorationWin.h"
#include "system/platform/CPlatformShell.h"

namespace {

using GuiTest::child;

} // namespace

// The Space and Backup pages of the settings panel.
class CAdminPanelSpacePagesTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order: the temporary directory goes first, then the
    // services, and the database last, so the services never outlive the database they were
    // created after.
    CDBTestDatabase m_Database;
    std::unique_ptr<CFakeCoreServices> m_Services;
    QTemporaryDir m_Dir;

    // The folder is made first because canonicalFilePath() returns an empty string for a path that
    // does not exist. The canonical form matters when the temporary directory is reached through a
    // link. The result has no trailing slash, so callers add one before comparing it with a stored
    // path.
    QString folder(const QString &relative) const
    {
        const QString path = m_Dir.filePath(relative);
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }

    // Returns the setting as text, so that comparisons cover the trailing slash too.
    static QString stored(int id) { return sSettings()->setting(id).getStoredValue(); }

    // Unlike folder(), this creates nothing: a missing folder gives an empty list, just like a
    // folder without backups.
    QStringList backups(const QString &relative) const
    {
        return QDir(m_Dir.filePath(relative)).entryList({ QStringLiteral("*.zqbk") }, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        m_Services = std::make_unique<CFakeCoreServices>();
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        // The settings file is opened inside the temporary directory, so the directory has to be
        // valid by now.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        // The icon the Spaces folder is decorated with.
        const QString icon = CFolderDecorationWin::iconPath(CFolderDecorationWin::SpacesFolder).toString();
        QVERIFY(QDir().mkpath(QFileInfo(icon).path()));
        QFile file(icon);
        // The short circuit leaves an existing icon alone; open() with WriteOnly would empty it.
        QVERIFY(file.exists() || file.open(QIODevice::WriteOnly));
    }

    // Runs before each test function and each data row, so a row that moved the Spaces path does
    // not affect the next one.
    void init() { QVERIFY(sSettings()->setSetting(SettingID::SpacesPath, folder(QStringLiteral("Current")) + '/')); }

    // Choosing "Data" stores "Data/Spaces/", with the dialog's box enabled and checked. Choosing
    // "Other/Spaces" stores that folder itself, with the box disabled and unchecked.
    void defaultSpacesFolder_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("boxOffered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("parent gets a Spaces folder") << "Data" << true << "Data/Spaces/";
        QTest::newRow("a Spaces folder is taken") << "Other/Spaces" << false << "Other/Spaces/";
    }

    void defaultSpacesFolder()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, boxOffered);
        QFETCH(QString, expected);
        // Both flags start as the opposite of what the row expects. If the confirmation never
        // opens, they keep these values and the comparisons below fail instead of passing by
        // accident.
        bool enabled = !boxOffered;
        bool checked = !boxOffered;
        CModalAnswers answers([&](QDialog &dialog) {
            auto *confirm = qobject_cast<CChangeSpacePath *>(&dialog);
            if (!confirm)
                return int(QDialog::Rejected);
            enabled = confirm->ui.chkBoxCreateSpaceFolder->isEnabled();
            checked = confirm->ui.chkBoxCreateSpaceFolder->isChecked();
            return int(QDialog::Accepted);
        });
        // The chooser's answer has to be in place before the click, because the click runs the
        // whole exchange before it returns.
        answers.m_Folders << folder(chosen);
        CAdminPanel panel;
        child<QPushButton>(&panel, "pshBtnChangeSpacePath")->click();
        QCOMPARE(answers.m_ChooserCaptions, QStringList({ QStringLiteral("Please select a directory for new Spaces.") }));
        QCOMPARE(enabled, boxOffered);
        QCOMPARE(checked, boxOffered);
        // The stored path is compared in canonical form, so the root has to be resolved in the
        // same way as in folder().
        const QString root = QFileInfo(m_Dir.path()).canonicalFilePath() + '/';
        QCOMPARE(stored(SettingID::SpacesPath), root + expected);
        QVERIFY(QFileInfo(root + expected).isDir());
        if (boxOffered)
            QVERIFY(QFileInfo::exists(root + expected + CPlatformShell::directoryFileName()));
        // The line edit shows native separators and no trailing slash: "Data/Spaces/" loses its
        // last character through chopped(1).
        QCOMPARE(child<CElidedLineEdit>(&panel, "lnEditSpacePath")->fullText(),
                 QDir::toNativeSeparators(root + expected.chopped(1)));
        QVERIFY(answers.m_Titles.isEmpty());
    }

    void sameFolderOpensNothing()
    {
        int dialogs = 0;
        CModalAnswers answers([&](QDialog &) {
            ++dialogs;
            return int(QDialog::Accepted);
        });
        // This is the folder init() has just stored, so the choice changes nothing and neither a
        // confirmation nor a message may appear.
        answers.m_Folders << folder(QStringLiteral("Current"));
        CAdminPanel panel;
        child<QPushButton>(&panel, "pshBtnChangeSpacePath")->click();
        QCOMPARE(dialogs, 0);
        QVERIFY(answers.m_Titles.isEmpty());
        QCOMPARE(stored(SettingID::SpacesPath), folder(QStringLiteral("Current")) + '/');
    }

    // A "Spaces" that is a file: the folder cannot be made; the error names
    // it and the setting stays.
    void uncreatableSpacesFolderIsReported()
    {
        // The chosen folder is "Blocked", so the panel has to add "Spaces" itself, and that name
        // is already taken by this empty file.
        QFile blocker(folder(QStringLiteral("Blocked")) + QStringLiteral("/Spaces"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        CModalAnswers answers([](QDialog &) { return int(QDialog::Accepted); });
        answers.m_Folders << folder(QStringLiteral("Blocked"));
        CAdminPanel panel;
        child<QPushButton>(&panel, "pshBtnChangeSpacePath")->click();
        QCOMPARE(answers.m_Titles, QStringList({ QStringLiteral("Error") }));
        QVERIFY2(answers.m_Texts.value(0).contains(QDir::toNativeSeparators(blocker.fileName())),
                 qPrintable(answers.m_Texts.value(0)));
        QCOMPARE(stored(SettingID::SpacesPath), folder(QStringLiteral("Current")) + '/');
    }

    void scanAndDetectionSettings()
    {
        // Both settings start opposite to what the first clicks store. The check box works
        // inversely: clicking "disable" turns ScanEnabled from true to false.
        QVERIFY(sSettings()->setSetting(SettingID::ScanEnabled, true));
        QVERIFY(sSettings()->setSetting(SettingID::HashCompareFiles, false));
        CAdminPanel panel;
        child<QCheckBox>(&panel, "ckbxDisableScanOnStartup")->click();
        QCOMPARE(sSettings()->getBool(SettingID::ScanEnabled), false);
        child<QRadioButton>(&panel, "rabnHashCompareFiles")->click();
        QCOMPARE(sSettings()->getBool(SettingID::HashCompareFiles), true);
        child<QRadioButton>(&panel, "rabnNoHashCompareFiles")->click();
        QCOMPARE(sSettings()->getBool(SettingID::HashCompareFiles), false);
    }

    void backupPage()
    {
        // PerformBackup is on while the path is empty. Opening the page has to resolve this by
        // turning the setting off and highlighting the empty path field.
        QVERIFY(sSettings()->setSetting(SettingID::BackupPath, QString()));
        QVERIFY(sSettings()->setSetting(SettingID::PerformBackup, true));
        CModalAnswers answers;
        CAdminPanel panel;
        child<QToolButton>(&panel, "tBtnBackup")->click();
        // No automatic backup without a folder.
        QVERIFY(!child<QPushButton>(&panel, "pshBtnBackupNow")->isEnabled());
        QCOMPARE(child<QLineEdit>(&panel, "lnEditDepotFilesPath")->property("highlight").toBool(), true);
        QCOMPARE(sSettings()->getBool(SettingID::PerformBackup), false);

        // Choosing a folder reverses all of that: the path is stored with a slash, PerformBackup
        // goes back on, the highlight goes and a backup becomes pending.
        const QString target = folder(QStringLiteral("Backups"));
        answers.m_Folders << target;
        child<QPushButton>(&panel, "pshBtnChangeDepotPath")->click();
        QCOMPARE(stored(SettingID::BackupPath), target + '/');
        QVERIFY(sSettings()->getBool(SettingID::PerformBackup));
        QVERIFY(child<QCheckBox>(&panel, "checkBoxDoBackup")->isChecked());
        QVERIFY(child<QPushButton>(&panel, "pshBtnBackupNow")->isEnabled());
        QCOMPARE(child<QLineEdit>(&panel, "lnEditDepotFilesPath")->property("highlight").toBool(), false);
        QVERIFY(panel.isBackupPending());

        // A successful manual backup writes one file and ends the pending state, so closing has
        // nothing left to write.
        child<QPushButton>(&panel, "pshBtnBackupNow")->click();
        QCOMPARE(backups(QStringLiteral("Backups")).size(), 1);
        QVERIFY(!panel.isBackupPending());

        // The same folder again still leaves a backup for the closing.
        answers.m_Folders << target;
        child<QPushButton>(&panel, "pshBtnChangeDepotPath")->click();
        QVERIFY(panel.isBackupPending());
        QVERIFY(answers.m_Titles.isEmpty());
    }

    // A folder below a file cannot take the backup: the message says to
    // check the path, and the panel tries again when it closes.
    void failedBackupNow()
    {
        QFile file(folder(QStringLiteral("Plain")) + QStringLiteral("/file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The path runs through a regular file, so no directory can be made there.
        QVERIFY(sSettings()->setSetting(SettingID::BackupPath, file.fileName() + QStringLiteral("/Backups/")));
        CModalAnswers answers;
        CAdminPanel panel;
        child<QPushButton>(&panel, "pshBtnBackupNow")->click();
        QCOMPARE(answers.m_Titles, QStringList({ QStringLiteral("Error creating backup") }));
        QCOMPARE(answers.m_Texts, QStringList({ QStringLiteral("Please check the specified backup path") }));
        QVERIFY(panel.isBackupPending());
    }

    void cancelledImportOpensNothing()
    {
        int dialogs = 0;
        CModalAnswers answers([&](QDialog &) {
            ++dialogs;
            return int(QDialog::Accepted);
        });
        QStringList captions;
        // Returning an empty list stands for a cancelled file chooser; the caption is recorded to
        // prove that the chooser was opened at all.
        CModalSeam::setFilesAnswerer([&](const QString &caption, const QString &) {
            captions << caption;
            return QStringList();
        });
        CAdminPanel panel;
        child<QPushButton>(&panel, "pshBtnImportPSS")->click();
        // The answerer holds references to locals of this test, so it is removed before the
        // checks: a failing QCOMPARE returns at once and would leave it installed.
        CModalSeam::setFilesAnswerer({});
        QCOMPARE(captions, QStringList({ QStringLiteral("Please select one or more Backup files to be imported.") }));
        QCOMPARE(dialogs, 0);
    }
};

// The Q_OBJECT class is defined in a source file and not in a header, so its moc output has to be
// included after it.
ZQ_GUI_TEST_MAIN(CAdminPanelSpacePagesTest)
#include "CAdminPanelSpacePagesTest.moc"
