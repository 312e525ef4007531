/*
 * Checks the servers page of the settings panel against a real space manager and a test database.
 * Each test first stores servers through the manager, then builds a CAdminPanel on them, works its
 * list and buttons, and compares the widgets with the manager, the settings and the files on disk.
 * Dialogs and file choosers are answered from queues or callbacks in CModalAnswers, which are used
 * up in the order the page asks. Servers come out of the manager locked, so every access here
 * releases its lock and several tests end by checking that the page did the same.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "../../core/CFakeCoreServices.h"
#include "../../db/CDBTestDatabase.h"
#include "../../db/CDBTestSupport.h"
#include "../CModalAnswers.h"
#include "CGuiTest.h"
#include "CServerDialogInput.h"
#include "CTestHostServerProcess.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CServerUnlocker.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogEditZQPSDepot.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

using namespace ServerDialogInput;

namespace {

// Used for every server that addServer() creates and for the personal server process. Being known,
// it can be searched for in texts that must not show it.
const QString Password = QStringLiteral("secret");

// The panel's own widget of that name, not one of a dialog it owns.
template <class T>
T *own(QWidget *window, const char *name)
{
    // findChildren() also descends into dialogs whose parent is the panel, and these may use the
    // same object names. For a widget inside such a dialog window() returns the dialog, so it is
    // skipped.
    for (T *widget : window->findChildren<T *>(QLatin1String(name))) {
        if (widget->window() == window)
            return widget;
    }
    // Ends the process, so the return below is not reached and callers need not check for null.
    qFatal("no widget %s", name);
    return nullptr;
}

} // namespace

class CAdminPanelServersPageTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // Must outlive m_Manager, which is why cleanup() resets the manager first.
    std::unique_ptr<CFakeCoreServices> m_Services;
    std::unique_ptr<CSpaceManager> m_Manager;
    QTemporaryDir m_Dir;

    static QComboBox *list(CAdminPanel &panel) { return own<QComboBox>(&panel, "cmbBoxDepot"); }
    static QCheckBox *defaultBox(CAdminPanel &panel) { return own<QCheckBox>(&panel, "chkBoxDefaultDepot"); }
    static QString label(CAdminPanel &panel, const char *name) { return own<QLabel>(&panel, name)->text(); }

    // The visible texts in list order, with the kind and the default mark, as in "Dav (WebDAV
    // Server) - default". The plain server name is in the item data instead.
    static QStringList entries(CAdminPanel &panel)
    {
        QStringList texts;
        for (int row = 0; row < list(panel)->count(); ++row)
            texts << list(panel)->itemText(row);
        return texts;
    }

    quint32 addServer(const QString &name, const QString &scheme, const QString &user, int port,
                      const QString &path)
    {
        QUrl url;
        url.setScheme(scheme);
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(port);
        url.setUserName(user);
        url.setPassword(Password);
        url.setPath(path);
        quint32 id = 0;
        // QVERIFY returns without a value and cannot be used in a function that returns an ID, so
        // a failure ends the run here.
        if (!m_Manager->createServer(id, name, CTransferUrl(url), 2000))
            qFatal("cannot create server");
        return id;
    }

    void addThreeKinds()
    {
        // The tests rely on the resulting rows: Cloud is 0, Dav is 1 and Office is 2. Another name
        // or a further server could shift them.
        addServer(QStringLiteral("Cloud"), QStringLiteral("zq2"), QString(), 8443, QStringLiteral("/"));
        addServer(QStringLiteral("Dav"), QStringLiteral("dav"), QStringLiteral("someone"), 8080,
                  QStringLiteral("/dav/korvalink2/"));
        addServer(QStringLiteral("Office"), QStringLiteral("zqp"), QString(), 37655, QString());
    }

    QStringList serverNames()
    {
        QStringList names;
        CServerIterator servers = m_Manager->getServerIterator(false);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            // The iterator hands out a locked server. The unlocker gives the lock back at the end
            // of each round; without it this helper itself would make verifyAllReleased() fail.
            CServerUnlocker unlocker(server);
            names << server->getServerName();
        }
        return names;
    }

    // No step of the page kept a server locked.
    void verifyAllReleased()
    {
        CServerIterator servers = m_Manager->getServerIterator(false);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            CServerUnlocker unlocker(server);
            // The one lock is the iterator's own, so a lock left behind by the page would show as
            // 2. A failing QCOMPARE leaves only this helper: the test is marked as failed, but its
            // remaining lines still run.
            QCOMPARE(server->getLockCount(), 1);
        }
    }

    QString spacesFile(const QString &name) const { return sSettings()->getSpacesPath().toString() + '/' + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        CSwitchBoard::registerMetaTypes();
    }

    void cleanupTestCase() { sTaskManager()->stop(); }

    void init()
    {
        // Runs before each test and data row. The tests count servers from zero, so database,
        // services and manager are set up again each time.
        QVERIFY(m_Database.create());
        m_Services = std::make_unique<CFakeCoreServices>();
        CSwitchBoard::instance();
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        // All three kinds are switched on again because listsTheServersWithTheirDetails() turns
        // WebDAV off. The default server is cleared below for the same reason: it is kept in the
        // settings file, which all tests share.
        for (int id : { SettingID::EnableEnterpriseServer, SettingID::EnableWebdav, SettingID::EnableZqps })
            QVERIFY(sSettings()->setSetting(id, true));
        sSettings()->setSetting(SettingID::DefaultServer, QString());
        QVERIFY(QDir().mkpath(sSettings()->getSpacesPath().toString()));
        // Created only after the database, the services and the settings are in place.
        m_Manager = std::make_unique<CSpaceManager>();
        m_Manager->init();
    }

    void cleanup()
    {
        // The source is static and would otherwise stay in force: the "right button" row would
        // make every later export look like one made with the right button.
        CAdminPanel::setMouseButtonsSource({});
        m_Manager.reset();
        m_Services.reset();
        QCoreApplication::processEvents();
    }

    // The entries by kind, the default server shown first, and the details
    // of each kind without user information.
    void listsTheServersWithTheirDetails()
    {
        addThreeKinds();
        // Set before the panel is built, which then opens with row 2 instead of the first row.
        sSettings()->setSetting(SettingID::DefaultServer, QStringLiteral("Office"));
        CAdminPanel panel;
        QCOMPARE(entries(panel), QStringList({ "Cloud (Korvalink Cloud)", "Dav (WebDAV Server)",
                                               "Office (Korvalink Personal Server ZQPS) - default" }));
        QCOMPARE(list(panel)->currentText(), QStringLiteral("Office (Korvalink Personal Server ZQPS) - default"));
        QVERIFY(defaultBox(panel)->isChecked());
        // The default server's box is ticked and locked. The default can be moved by ticking
        // another server, but not simply taken away.
        QVERIFY(!defaultBox(panel)->isEnabled());
        QCOMPARE(own<QStackedWidget>(&panel, "stackedWidgetDepot")->currentIndex(), 2);
        // The address is shown with http in place of the stored zqp scheme, and without the
        // password.
        QCOMPARE(label(panel, "lblZQPSUrlInfo"), QStringLiteral("http://127.0.0.1:37655"));
        QCOMPARE(label(panel, "lblZQPSPasswordInfo"), QStringLiteral("******"));
        QVERIFY(own<QPushButton>(&panel, "pshBtnEditZQPSDepot")->isEnabled());
        // Only the edit button of the kind on display is enabled; it changes together with the
        // stacked page.
        QVERIFY(!own<QPushButton>(&panel, "pshBtnEditWebDavDepot")->isEnabled());

        list(panel)->setCurrentIndex(1);
        QCOMPARE(own<QStackedWidget>(&panel, "stackedWidgetDepot")->currentIndex(), 1);
        QCOMPARE(label(panel, "lblWebDavUrlInfo"), QStringLiteral("http://127.0.0.1:8080"));
        QCOMPARE(label(panel, "lblWebDavUserNameInfo"), QStringLiteral("someone"));
        QCOMPARE(label(panel, "lblWebDavPasswordInfo"), QStringLiteral("******"));
        QCOMPARE(label(panel, "lblWebDavStartDirInfo"), QStringLiteral("/dav/korvalink2/"));
        QVERIFY(own<QPushButton>(&panel, "pshBtnEditWebDavDepot")->isEnabled());
        QVERIFY(!defaultBox(panel)->isChecked());
        QVERIFY(defaultBox(panel)->isEnabled());

        list(panel)->setCurrentIndex(0);
        QCOMPARE(own<QStackedWidget>(&panel, "stackedWidgetDepot")->currentIndex(), 0);
        QCOMPARE(label(panel, "lblHttpDepotNameInfo"), QStringLiteral("Cloud"));
        QVERIFY(!label(panel, "lblHttpServerUrlInfo").contains(Password));
        verifyAllReleased();

        sSettings()->setSetting(SettingID::EnableWebdav, false);
        // A second panel is built to pick up the setting. Dav was not deleted, its entry is merely
        // left out, and Office keeps its default mark.
        CAdminPanel withoutWebDav;
        QCOMPARE(entries(withoutWebDav), QStringList({ "Cloud (Korvalink Cloud)",
                                                       "Office (Korvalink Personal Server ZQPS) - default" }));
    }

    void withoutServers()
    {
        CAdminPanel panel;
        QCOMPARE(list(panel)->count(), 0);
        // With nothing to show the page falls back to the WebDAV details, with empty labels.
        QCOMPARE(own<QStackedWidget>(&panel, "stackedWidgetDepot")->currentIndex(), 1);
        QCOMPARE(label(panel, "lblWebDavDepotNameInfo"), QString());
        for (const char *name : { "pshBtnEditWebDavDepot", "pshBtnEditZQPSDepot", "pshBtnDeleteHttpKey" })
            QVERIFY2(!own<QPushButton>(&panel, name)->isEnabled(), name);
        QVERIFY(!defaultBox(panel)->isEnabled());
        CModalAnswers answers;
        // Whether the button is disabled or finds no server, the click must end without a
        // question.
        own<QPushButton>(&panel, "pshBtnDeleteWebDavKey")->click();
        QVERIFY(answers.m_Titles.isEmpty());
    }

    void defaultMakesTheShownServerTheDefault()
    {
        addThreeKinds();
        CAdminPanel panel;
        // No default is set, so the first row is shown and its box can be ticked.
        QCOMPARE(list(panel)->currentIndex(), 0);
        QVERIFY(!defaultBox(panel)->isChecked());
        QVERIFY(defaultBox(panel)->isEnabled());
        list(panel)->setCurrentIndex(1);
        defaultBox(panel)->click();
        // The setting stores the plain name, while the list text below gains the mark. The box
        // locks itself once its server is the default.
        QCOMPARE(sSettings()->getString(SettingID::DefaultServer), QStringLiteral("Dav"));
        QCOMPARE(list(panel)->currentText(), QStringLiteral("Dav (WebDAV Server) - default"));
        QVERIFY(defaultBox(panel)->isChecked());
        QVERIFY(!defaultBox(panel)->isEnabled());
        verifyAllReleased();
    }

    void removeAsksFirst()
    {
        addThreeKinds();
        CAdminPanel panel;
        list(panel)->setCurrentIndex(2);
        CModalAnswers answers;
        // One answer for each click: Cancel must leave all three servers in place, Yes removes
        // Office. The titles are compared after the first click and so hold a single entry.
        answers.m_Buttons << QMessageBox::Cancel << QMessageBox::Yes;
        own<QPushButton>(&panel, "pshBtnDeleteZqpsKey")->click();
        QCOMPARE(answers.m_Titles, QStringList { "Remove Server" });
        QCOMPARE(answers.m_Texts, QStringList { "The server access parameters will be deleted. Spaces on the server "
                                                "will not be affected.\nDo you wish to remove this server?" });
        QCOMPARE(serverNames().size(), 3);
        own<QPushButton>(&panel, "pshBtnDeleteZqpsKey")->click();
        QCOMPARE(serverNames(), QStringList({ "Cloud", "Dav" }));
        QCOMPARE(entries(panel).size(), 2);
        verifyAllReleased();
    }

    // Export writes the file owner-only; importing it next to the server
    // it came from selects the free name the Space manager chose. Office
    // is no company server here: its file is for this user only, and
    // nothing is asked.
    void exportAndImport()
    {
        addThreeKinds();
        // Clears the flags directly in the table, past the running manager. The manager is
        // therefore replaced before the panel is built, so that the server is loaded with its new
        // flags; the old one is destroyed first and the two never exist together.
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_server SET ServerFlags = 0 WHERE ServerName = 'Office'")));
        m_Manager.reset();
        m_Manager = std::make_unique<CSpaceManager>();
        m_Manager->init();
        CAdminPanel panel;
        list(panel)->setCurrentIndex(2);
        const QString file = spacesFile(QStringLiteral("Office.zqsv"));
        CModalAnswers answers;
        answers.m_Folders << file;
        own<QPushButton>(&panel, "pshBtnExportServer")->click();
        // The folder answers are what the chooser returns, this list is what it was offered: the
        // page proposes the server's name with the zqsv ending in the spaces directory.
        QCOMPARE(answers.m_ChooserFolders, QStringList { file });
        QVERIFY(QFile::exists(file));
        // Qt may report the rights of the current user beside those of the owner, so these bits
        // are masked out. What is left must be exactly read and write for the owner, with nothing
        // for the group or others.
        QCOMPARE(QFileInfo(file).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(answers.m_Titles.isEmpty());

        // Another server named Office by now: the import takes a free name.
        quint32 officeID = 0;
        {
            // The block ends before deleteServer(), so the lock taken here is released by then and
            // only the ID is carried over.
            const QSharedPointer<CServer> office = m_Manager->getServerByName(QStringLiteral("Office"));
            CServerUnlocker unlocker(office);
            officeID = office->getID();
        }
        QVERIFY(m_Manager->deleteServer(officeID));
        // The new Office listens on 37656 instead of 37655, so it is a different server under the
        // same name. The import then has to become Office-2, which makes four servers with Cloud
        // and Dav.
        addServer(QStringLiteral("Office"), QStringLiteral("zqp"), QString(), 37656, QString());
        answers.m_Folders << file;
        own<QPushButton>(&panel, "pshBtnImportDepot")->click();
        QCOMPARE(list(panel)->currentData().toString(), QStringLiteral("Office-2"));
        QCOMPARE(serverNames().size(), 4);
        verifyAllReleased();
    }

    // The shareable form only after the confirmation that anyone with the
    // file can open it: asked for with the right button, or always for a
    // company server (as a server added through a dialog is).
    void shareableExportIsConfirmed_data()
    {
        QTest::addColumn<bool>("rightButton");
        QTest::newRow("right button") << true;
        QTest::newRow("company server") << false;
    }

    void shareableExportIsConfirmed()
    {
        QFETCH(bool, rightButton);
        addThreeKinds();
        // Only this row replaces the mouse state. The other one exports in the ordinary way and is
        // asked because of the server's own flags.
        if (rightButton)
            CAdminPanel::setMouseButtonsSource([] { return Qt::MouseButtons(Qt::RightButton); });
        CAdminPanel panel;
        list(panel)->setCurrentIndex(2);
        const QString file = spacesFile(QStringLiteral("Shared.zqsv"));
        // Both rows use the same name, so a file left by the first would spoil the check that No
        // writes nothing.
        QFile::remove(file);
        CModalAnswers answers;
        // Two rounds are queued: the first is refused with No and must leave no file, the second
        // is confirmed with Yes and must write it.
        answers.m_Folders << file << file;
        answers.m_Buttons << QMessageBox::No << QMessageBox::Yes;
        own<QPushButton>(&panel, "pshBtnExportServer")->click();
        QCOMPARE(answers.m_Titles, QStringList { "Shareable Server Access File" });
        QVERIFY(!QFile::exists(file));
        own<QPushButton>(&panel, "pshBtnExportServer")->click();
        QVERIFY(QFile::exists(file));
    }

    void failedImportAndExportAreShown()
    {
        addThreeKinds();
        CAdminPanel panel;
        const QString corrupt = m_Dir.filePath(QStringLiteral("Corrupt.zqsv"));
        {
            QFile out(corrupt);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("not a server access file");
        }
        // A folder that cannot hold the file: its parent is a file.
        const QString unwritable = corrupt + QStringLiteral("/Office.zqsv");
        CModalAnswers answers;
        answers.m_Folders << corrupt;
        // The answers follow the titles checked below: Ok closes the import error, Yes confirms
        // the shareable export, and Ok closes the export error.
        answers.m_Buttons << QMessageBox::Ok << QMessageBox::Yes << QMessageBox::Ok;
        own<QPushButton>(&panel, "pshBtnImportDepot")->click();
        // A failed import must not leave a half-made server behind.
        QCOMPARE(serverNames().size(), 3);
        answers.m_Folders << unwritable;
        own<QPushButton>(&panel, "pshBtnExportServer")->click();
        QCOMPARE(answers.m_Titles, QStringList({ "Import Server", "Shareable Server Access File", "Export Server" }));
        // value() gives an empty string if a message is missing, so the test fails with a report
        // instead of reading past the list. The paths are compared in native form, as the messages
        // show them.
        QVERIFY2(answers.m_Texts.value(0).contains(QDir::toNativeSeparators(corrupt)), qPrintable(answers.m_Texts.value(0)));
        QVERIFY2(answers.m_Texts.value(2).contains(QDir::toNativeSeparators(unwritable)), qPrintable(answers.m_Texts.value(2)));
    }

    // A personal server stored during the dialog's run and left with Cancel
    // still appears, selected.
    void cancelAfterAStoreRefreshesTheList()
    {
        CTestHostServerProcess host;
        QVERIFY(host.start(m_Dir.path(), Password));
        CAdminPanel panel;
        // Runs in place of the user for each dialog the page opens. Any dialog other than the
        // personal server's is turned away at once.
        CModalAnswers answers([&](QDialog &dialog) {
            auto *personal = qobject_cast<CDialogEditZQPSDepot *>(&dialog);
            if (!personal)
                return int(QDialog::Rejected);
            dialog.show();
            type(child<QLineEdit>(&dialog, "lnEditZQPSDepotName"), QStringLiteral("Home"));
            type(child<QLineEdit>(&dialog, "lnEditZQPSUrl"), QStringLiteral("http://127.0.0.1"));
            child<QLineEdit>(&dialog, "lnEditZQPSPort")->setText(QString::number(host.port()));
            type(child<QLineEdit>(&dialog, "lnEditZQPSPassword"), Password);
            child<QPushButton>(&dialog, "pshBtnNext")->click();
            // Storing involves the real host process, so up to 30 seconds are allowed. QVERIFY
            // cannot be used in a lambda that returns a number; a timeout only warns here, and the
            // comparison of the entries then fails.
            if (!QTest::qWaitFor([personal] { return personal->isSaved(); }, 30000))
                qWarning("the personal server was not stored");
            // Cancel comes after the server was stored. The dialog's result alone would suggest
            // that nothing had changed, yet the list has to be read again.
            child<QPushButton>(&dialog, "pshBtnDecline")->click();
            return dialog.result();
        });
        own<QPushButton>(&panel, "pshBtnCreateZQPS")->click();
        QCOMPARE(entries(panel), QStringList { "Home (Korvalink Personal Server ZQPS)" });
        QCOMPARE(list(panel)->currentData().toString(), QStringLiteral("Home"));
        // Storing a server does not make it the default, not even as the only one, hence no mark
        // in the entry above.
        QCOMPARE(sSettings()->getString(SettingID::DefaultServer), QString());
        verifyAllReleased();
    }

    // "Import from Backups..." refills the list and keeps the server shown.
    void importFromBackupsKeepsTheShownServer()
    {
        addThreeKinds();
        // Default and shown server differ on purpose. If refilling the list fell back to the
        // default, Cloud would be selected and the last check would fail.
        QVERIFY(sSettings()->setSetting(SettingID::DefaultServer, QStringLiteral("Cloud")));
        CModalAnswers answers([](QDialog &) { return int(QDialog::Rejected); });
        // Names a file that the test does not create. Dialogs are rejected as well, so no server
        // is added and only the refill of the list counts.
        CModalSeam::setFilesAnswerer([this](const QString &, const QString &) {
            return QStringList({ m_Dir.filePath(QStringLiteral("none.zqbk")) });
        });
        CAdminPanel panel;
        list(panel)->setCurrentIndex(list(panel)->findData(QStringLiteral("Office")));
        own<QPushButton>(&panel, "pshBtnImportPSS")->click();
        // The answerer is static and captures this, so it is removed before the test ends.
        CModalSeam::setFilesAnswerer({});
        QCOMPARE(list(panel)->currentData().toString(), QStringLiteral("Office"));
    }
};

// The class is declared in a source file, so its generated meta-object code has to be included by
// hand after it.
ZQ_GUI_TEST_MAIN(CAdminPanelServersPageTest)
#include "CAdminPanelServersPageTest.moc"
