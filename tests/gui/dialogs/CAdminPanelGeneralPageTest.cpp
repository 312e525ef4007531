/*
 * Drives the real settings panel through its widgets, found by object name, and checks what
 * reaches the settings, the autostart folder and the cache manager. The settings object, the test
 * database and the fake services are shared by all tests, so values stay from one test to the next
 * unless init() or the test resets them. Modal dialogs and the folder chooser are answered by
 * callbacks or prepared lists, which must be in place before the click that opens them. Several
 * tests build a second panel to see that the first one's changes are loaded again.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "../../core/CFakeCoreServices.h"
#include "../../db/CDBTestDatabase.h"
#include "../CModalAnswers.h"
#include "CGuiTest.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"
#include "gui/CElidedLineEdit.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogCleanupVersionCache.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "system/CShellGlobalWindows.h"
#include "sync/CArchiveManager.h"
#include "system/platform/CPlatformVolume.h"

namespace {

using GuiTest::child;
using GuiTest::comboTexts;

// A 64-bit constant, because products such as 10000 * MiB do not fit into 32 bits.
const qint64 MiB = 1024 * 1024;

} // namespace

// The General page of the settings panel: autostart and its delay, the
// version-cache size and clean-up, and the choice of a new data location.
class CAdminPanelGeneralPageTest : public QObject
{
    Q_OBJECT

private:
    // Created first in initTestCase() and, as the first member, destroyed last, so the database
    // outlives the fake services.
    CDBTestDatabase m_Database;
    std::unique_ptr<CFakeCoreServices> m_Services;
    QTemporaryDir m_Dir;
    QString m_DataPath;

    // init() empties this setting before each test, so an empty result means that the panel has
    // stored no new location.
    QString storedNewDataPath() const
    {
        return sSettings()->setting(SettingID::NewDataPath).getStoredValue();
    }

    // The folder is created first because canonicalFilePath() returns an empty string for a path
    // that does not exist. The canonical form resolves symbolic links in the temporary path, so
    // that it can be compared as text. Calling it again for the same folder is fine.
    QString folder(const QString &relative) const
    {
        const QString path = m_Dir.filePath(relative);
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }

    static QString autostartFolder()
    {
        return CShellGlobalWindows::getShellSpecialFolderPath(CShellGlobalWindows::STARTUP).toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Database.create());
        m_Services = std::make_unique<CFakeCoreServices>();
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Dir.isValid());
        // The settings file is opened inside the temporary folder before the first value is set,
        // and the folder has been checked just before.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        m_DataPath = folder(QStringLiteral("Data/Korvalink Data"));
        QVERIFY(sSettings()->setSetting(SettingID::DataPath, m_DataPath));
        // The row "home folder taken as it is" in dataLocation_data() relies on this folder.
        QVERIFY(sSettings()->setSetting(SettingID::KorvalinkHome, folder(QStringLiteral("Home"))));
    }

    // Runs before each test and each data row. These three paths decide how a chosen folder is
    // judged, so a value left by an earlier row would change the result of the next.
    void init()
    {
        QVERIFY(sSettings()->setSetting(SettingID::NewDataPath, QString()));
        QVERIFY(sSettings()->setSetting(SettingID::CleanupDataPath, QString()));
        QVERIFY(sSettings()->setSetting(SettingID::InstallationType, QString()));
    }

    // Runs after each test, failed ones included, so the disk sizes faked by
    // freeSpaceQuestionRepeats() do not reach later tests.
    void cleanup() { CPlatformVolume::setTestDiskSpace(-1, -1); }

    void autostartEntry()
    {
        // Removes the whole autostart folder, so that the box starts unchecked and the entry found
        // below can only come from the click.
        QDir(autostartFolder()).removeRecursively();
        {
            // The block ends the first panel before the folder is read and a second panel is
            // built.
            CAdminPanel panel;
            QCheckBox *box = child<QCheckBox>(&panel, "checkBoxAutoStart");
            QVERIFY(!box->isChecked());
            box->click();
            QVERIFY(child<QWidget>(&panel, "framAutoStartDelay")->isEnabled());
        }
        const QStringList entries = QDir(autostartFolder()).entryList({ QStringLiteral("*.desktop") }, QDir::Files);
        QCOMPARE(entries, QStringList({ QStringLiteral("Launch Korvalink.desktop") }));
        // The new panel has to find the entry by itself: its box is checked without a click, and
        // unchecking it must remove the file again.
        CAdminPanel panel;
        QCheckBox *box = child<QCheckBox>(&panel, "checkBoxAutoStart");
        QVERIFY(box->isChecked());
        box->click();
        QVERIFY(!child<QWidget>(&panel, "framAutoStartDelay")->isEnabled());
        QVERIFY(QDir(autostartFolder()).entryList({ QStringLiteral("*.desktop") }, QDir::Files).isEmpty());
    }

    void autostartDelay()
    {
        // A known start value that differs from the 7 entered below.
        QVERIFY(sSettings()->setSetting(SettingID::AutostartDelay, 1));
        QStringList dialogs;
        // Records any dialog and closes it, so an unexpected one shows up as an entry in the list
        // instead of blocking the test.
        CModalAnswers answers([&dialogs](QDialog &dialog) {
            dialogs << QString::fromLatin1(dialog.metaObject()->className());
            return int(QDialog::Rejected);
        });
        {
            CAdminPanel panel;
            panel.show();
            QComboBox *delay = child<QComboBox>(&panel, "cbbxAutoStartDelay");
            delay->setEditText(QStringLiteral("7"));
            // What Return does in the box; passed on to the panel, it
            // presses none of the panel's buttons.
            emit delay->lineEdit()->returnPressed();
            QTest::keyClick(&panel, Qt::Key_Return);
            QCOMPARE(sSettings()->getInt(SettingID::AutostartDelay), qint64(7));
            QCOMPARE(dialogs, QStringList());
            // The entered 7 is put at its place by value, between 5 and 10, not at the end.
            QCOMPARE(comboTexts(delay), QStringList({ "1", "2", "3", "4", "5", "7", "10", "15" }));

            // A text that is no number stores nothing.
            delay->addItem(QStringLiteral("soon"));
            // The spy has to exist before the index changes, as the text "soon" is expected to
            // raise exactly one assertion.
            CAssertSpy asserts;
            delay->setCurrentIndex(delay->findText(QStringLiteral("soon")));
            QCOMPARE(sSettings()->getInt(SettingID::AutostartDelay), qint64(7));
            QCOMPARE(asserts.count(), 1);
        }
        // The loader of a later panel adds the stored value at its place.
        CAdminPanel panel;
        QComboBox *delay = child<QComboBox>(&panel, "cbbxAutoStartDelay");
        QCOMPARE(delay->currentText(), QStringLiteral("7"));
        QCOMPARE(comboTexts(delay), QStringList({ "1", "2", "3", "4", "5", "7", "10", "15" }));
    }

    void cacheSizes()
    {
        QTemporaryDir cache;
        // The manager is not passed to the panel, which has to find it by itself. It is therefore
        // created before the panel and, being declared earlier, also destroyed after it.
        CArchiveManager manager(CPath(cache.filePath(QStringLiteral("versionCache"))));
        // The value matches no fixed entry, so it gets one of its own: 3000000000 / 1073741824 is
        // about 2.79, shown as "2.8 GB" between 2.0 and 5.0.
        QVERIFY(sSettings()->setSetting(SettingID::VersionCacheSize, qint64(3000000000)));
        CAdminPanel panel;
        QComboBox *sizes = child<QComboBox>(&panel, "cmbBoxArchiveSize");
        QCOMPARE(comboTexts(sizes), QStringList({ "Unlimited", "0 Bytes", "500.0 MB", "1.0 GB", "1.5 GB", "2.0 GB",
                                                  "2.8 GB", "5.0 GB", "10.0 GB" }));
        QCOMPARE(sizes->currentText(), QStringLiteral("2.8 GB"));
        // The text is rounded, but the item data keeps the exact number of bytes.
        QCOMPARE(sizes->currentData().toLongLong(), qint64(3000000000));

        // A smaller limit makes the clean-up recompute what it frees.
        manager.setCacheSize(600000000);
        const int index = sizes->findText(QStringLiteral("500.0 MB"));
        sizes->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt sends only for a choice by the
        // user, so the test sends it itself.
        emit sizes->activated(index);
        QCOMPARE(sSettings()->getInt(SettingID::VersionCacheSize), qint64(524288000));
        // The clean-up aims at 90 percent of the limit. The limit is 500 * 1048576 = 524288000, 90
        // percent of it is 471859200, and 600000000 - 471859200 = 128140800.
        QCOMPARE(manager.getCleanupAmount(), qint64(128140800));
    }

    void cleanupButtonOpensTheDialog()
    {
        QTemporaryDir cache;
        CArchiveManager manager(CPath(cache.filePath(QStringLiteral("versionCache"))));
        bool measuring = false;
        QString title;
        // The callback runs while the dialog is open, the only moment at which the search for junk
        // can be seen active.
        CModalAnswers answers([&](QDialog &dialog) {
            title = dialog.windowTitle();
            measuring = manager.isJunkSearchActive();
            return int(qobject_cast<CDialogCleanupVersionCache *>(&dialog) ? QDialog::Accepted : QDialog::Rejected);
        });
        CAdminPanel panel;
        child<QPushButton>(&panel, "pshBtnCleanUpArchiveCache")->click();
        QCOMPARE(title, QStringLiteral("Cleanup Version Cache"));
        QVERIFY(measuring);
        // The search must end with the dialog, and the panel must not keep the closed dialog as a
        // child.
        QVERIFY(!manager.isJunkSearchActive());
        QVERIFY(panel.findChildren<CDialogCleanupVersionCache *>().isEmpty());
    }

    void dataLocation_data()
    {
        QTest::addColumn<QString>("setUp");   // what the case prepares
        QTest::addColumn<QString>("chosen");  // relative to the temporary folder
        QTest::addColumn<QString>("stored");  // relative; "" when nothing is stored
        QTest::addColumn<QString>("title");   // of the message shown, "" for none
        QTest::addColumn<QString>("text");
        const QString other = QStringLiteral("Please choose a different path");
        // The name of the data folder is appended to the chosen folder, and the stored path ends
        // with a slash.
        QTest::newRow("parent gets the data folder") << "" << "Storage" << "Storage/Korvalink Data/" << "" << "";
        // A folder that already has the right name does not get it a second time. It is empty, so
        // there is no question about overwriting, unlike in nonEmptyFolderAsksToOverwrite().
        QTest::newRow("data folder taken as it is")
            << "" << "Storage/Korvalink Data" << "Storage/Korvalink Data/" << "" << "";
        QTest::newRow("home folder taken as it is") << "" << "Home" << "Home/" << "" << "";
        // The choice is "Old", but with the name appended it becomes the very path that waits for
        // clean-up.
        QTest::newRow("old location awaiting clean-up") << "cleanup" << "Old" << "" << "Error" << other;
        QTest::newRow("inside the data folder") << "" << "Data/Korvalink Data/logs" << "" << "Invalid Path" << other;
        // The target already contains a "logs" folder, which is refused outright; a foreign file
        // there only leads to a question.
        QTest::newRow("holds data items") << "busy" << "Busy" << "" << "Path Already Exists" << other;
        QTest::newRow("path checks fail") << "refused" << "Long" << "" << "Error"
                                          << "The Space path is too long.\nPlease choose a different path";
    }

    void dataLocation()
    {
        QFETCH(QString, setUp);
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QString chosenPath = folder(chosen);
        if (setUp == QLatin1String("cleanup"))
            QVERIFY(sSettings()->setSetting(SettingID::CleanupDataPath, folder(QStringLiteral("Old/Korvalink Data"))));
        if (setUp == QLatin1String("busy"))
            QVERIFY(QDir().mkpath(folder(QStringLiteral("Busy/Korvalink Data")) + QStringLiteral("/logs")));
        if (setUp == QLatin1String("refused")) {
            // Deep enough for no Windows member to hold it.
            chosenPath = folder(chosen + QStringLiteral("/") + QString(60, QLatin1Char('a')) + QStringLiteral("/")
                                + QString(60, QLatin1Char('b')) + QStringLiteral("/") + QString(60, QLatin1Char('c'))
                                + QStringLiteral("/") + QString(60, QLatin1Char('d')));
            // The refused path includes the data folder's name, because the panel appends it
            // before the path is checked.
            m_Services->m_Refused << chosenPath + QStringLiteral("/Korvalink Data");
        }
        CModalAnswers answers;
        answers.m_Folders << chosenPath;
        CAdminPanel panel;
        child<QPushButton>(&panel, "pshBtnChangeDataLocationPath")->click();
        QCOMPARE(answers.m_ChooserCaptions, QStringList({ QStringLiteral("Choose new Cache Path") }));
        QCOMPARE(answers.m_Titles, title.isEmpty() ? QStringList() : QStringList({ title }));
        QCOMPARE(answers.m_Texts, text.isEmpty() ? QStringList() : QStringList({ text }));
        // Built on the canonical temporary path, since folder() returns canonical paths as well.
        const QString expected = stored.isEmpty() ? QString() : QFileInfo(m_Dir.path()).canonicalFilePath() + '/' + stored;
        QCOMPARE(storedNewDataPath(), expected);
        QCOMPARE(child<QLabel>(&panel, "lblDataLocationAdditive")->isHidden(), stored.isEmpty());
        if (!stored.isEmpty()) {
            QCOMPARE(child<QLabel>(&panel, "lblDataLocationAdditive")->text(),
                     QStringLiteral("Data location will be moved on restart."));
            // The field shows a shortened text when space is scarce, so the full text is compared.
            // It has native separators and lacks the final slash of the stored value, which
            // chopped(1) removes.
            QCOMPARE(child<CElidedLineEdit>(&panel, "lnEditDataLocationChangePath")->fullText(),
                     QDir::toNativeSeparators(expected.chopped(1)));
        }
        // The services object lives as long as the test class, so the refused path is taken out
        // again for later tests.
        m_Services->m_Refused.clear();
    }

    // The root folder gets the data folder below it, checked as any other.
    void rootFolderGetsTheDataFolder()
    {
        CModalAnswers answers;
        answers.m_Folders << QStringLiteral("/");
        CAdminPanel panel;
        child<QPushButton>(&panel, "pshBtnChangeDataLocationPath")->click();
        QCOMPARE(answers.m_Texts, QStringList());
        // The root path already ends with a slash, and no second one may appear before the name.
        QCOMPARE(storedNewDataPath(), QStringLiteral("/Korvalink Data/"));
    }

    void currentDataFolderCancelsThePendingMove()
    {
        // Set before the panel is built, so that the panel opens with the notice of a pending
        // move.
        QVERIFY(sSettings()->setSetting(SettingID::NewDataPath, folder(QStringLiteral("Pending")) + '/'));
        CModalAnswers answers;
        answers.m_Folders << m_DataPath;
        CAdminPanel panel;
        QVERIFY(!child<QLabel>(&panel, "lblDataLocationAdditive")->isHidden());
        child<QPushButton>(&panel, "pshBtnChangeDataLocationPath")->click();
        QVERIFY(answers.m_Titles.isEmpty());
        QVERIFY(child<QLabel>(&panel, "lblDataLocationAdditive")->isHidden());
        QCOMPARE(child<CElidedLineEdit>(&panel, "lnEditDataLocationPath")->fullText(),
                 QDir::toNativeSeparators(m_DataPath));
    }

    void nonEmptyFolderAsksToOverwrite_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("overwrite") << int(QMessageBox::Yes);
        QTest::newRow("cancel") << int(QMessageBox::Cancel);
    }

    void nonEmptyFolderAsksToOverwrite()
    {
        QFETCH(int, answer);
        const QString target = folder(QStringLiteral("Full/Korvalink Data"));
        // Opening the file for writing creates it. An empty file is enough to make the folder
        // count as not empty.
        QFile note(target + QStringLiteral("/notes.txt"));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.close();
        CModalAnswers answers;
        answers.m_Folders << target;
        answers.m_Buttons << QMessageBox::StandardButton(answer);
        CAdminPanel panel;
        child<QPushButton>(&panel, "pshBtnChangeDataLocationPath")->click();
        QCOMPARE(answers.m_Titles, QStringList({ QStringLiteral("Path Already Exists") }));
        QCOMPARE(answers.m_Texts, QStringList({ QStringLiteral("This path already exists. Do you want overwrite it?") }));
        // Only Yes stores the target; Cancel leaves the value empty as init() set it.
        QCOMPARE(storedNewDataPath(), answer == QMessageBox::Yes ? target + '/' : QString());
    }

    // 100 MiB free and 500 MiB of packages: 800 MiB are asked for, again on
    // every Retry, until the volume has them.
    void freeSpaceQuestionRepeats()
    {
        CDBAPI api;
        QVERIFY(api.insertPackage(1, QByteArray("PACKAGE500MIB0000000000000000001"), 500 * MiB, 5));
        QFile database(sSettings()->getDatabasePath());
        if (!database.exists()) {
            QVERIFY(database.open(QIODevice::WriteOnly));
            database.close();
        }
        // The first number is the size of the volume, the second the free space, which the message
        // reports as available.
        CPlatformVolume::setTestDiskSpace(10000 * MiB, 100 * MiB);
        QStringList texts;
        // The callbacks refer to local variables, so they are removed below before the function
        // ends. No check stands in between, because a failed one would return at once and leave
        // them installed.
        CModalSeam::setFolderAnswerer([&](const QString &, const QString &) { return folder(QStringLiteral("Roomy")); });
        CModalSeam::setAnswerer([&](QDialog &dialog) {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            if (!box)
                return int(QDialog::Rejected);
            texts << box->windowTitle() + QLatin1Char('|') + box->text();
            // The second Retry finds the room.
            if (texts.size() == 2)
                CPlatformVolume::setTestDiskSpace(10000 * MiB, 900 * MiB);
            // The first Retry still finds 100 MiB and leads to a second question. During that one
            // the free space rises to 900 MiB, which covers the 800 required, so exactly two texts
            // are collected.
            return int(QMessageBox::Retry);
        });
        {
            CAdminPanel panel;
            child<QPushButton>(&panel, "pshBtnChangeDataLocationPath")->click();
        }
        CModalSeam::setAnswerer({});
        CModalSeam::setFolderAnswerer({});
        QCOMPARE(texts.size(), 2);
        // Only the start and the end are compared, as the part between them names the volume and
        // depends on the machine.
        QVERIFY2(texts.first().startsWith(QStringLiteral("Not enough free disk space|There is not enough free disk "
                                                         "space on ")),
                 qPrintable(texts.first()));
        QVERIFY2(texts.first().endsWith(QStringLiteral("\n\nAvailable: 100.000 MB\nRequired: 800.000 MB")),
                 qPrintable(texts.first()));
        QCOMPARE(storedNewDataPath(), folder(QStringLiteral("Roomy")) + QStringLiteral("/Korvalink Data/"));
        // The database is shared by the tests, and the package would raise the space required in
        // any later one.
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_package")));
    }
};

ZQ_GUI_TEST_MAIN(CAdminPanelGeneralPageTest)
#include "CAdminPanelGeneralPageTest.moc"
