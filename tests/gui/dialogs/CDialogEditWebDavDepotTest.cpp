/*
 * Tests adding and editing WebDAV servers by opening the dialog from the settings panel, filling
 * its form and letting its run go against a local Apache, a closed port or a port that never
 * answers. A body passed to runToAdd or runToEdit works on the open dialog; runTest clicks OK and
 * gathers the progress texts, and modal questions are answered by a responder the body sets up
 * beforehand. Results are then checked in the info strip, the server records, the settings and on
 * the server's disk. init() builds database, services and manager anew for each test row, while
 * Apache and the settings file last for the whole class.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "../../core/CFakeCoreServices.h"
#include "../../db/CDBTestDatabase.h"
#include "../CModalAnswers.h"
#include "CApacheDavServer.h"
#include "CGuiTest.h"
#include "CServerDialogInput.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CServerUnlocker.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogEditWebDavDepot.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CServerTrustStore.h"

using namespace ServerDialogInput;

class CDialogEditWebDavDepotTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // Made before the manager and released after it; cleanup() keeps that order.
    std::unique_ptr<CFakeCoreServices> m_Services;
    std::unique_ptr<CSpaceManager> m_Manager;
    // One plain http server for the whole class. Folders made by one test stay on it, which is why
    // rows that create a root folder use names of their own.
    CApacheDavServer m_Dav;
    QTemporaryDir m_Dir;

    static QString info(QWidget *dialog) { return child<QLabel>(dialog, "lblInfo")->text(); }
    static QPushButton *testButton(QWidget *dialog) { return child<QPushButton>(dialog, "pshBtnNext"); }
    static QComboBox *depth(QWidget *dialog) { return child<QComboBox>(dialog, "cmbBoxObjectDepth"); }

    // The settings panel whose servers page opens the dialog, as the
    // program opens it; made at the first opening of a test.
    std::unique_ptr<CAdminPanel> m_Panel;

    using Body = std::function<void(CDialogEditWebDavDepot &)>;

    // A failed check in here, or in the body, returns from that function only. The calling test
    // goes on, though QtTest has recorded the failure.
    void runFromPanel(const char *button, const QString &serverName, const Body &body)
    {
        QVERIFY2(runFromServersPage(m_Panel, button, serverName, body), "the servers page opened no WebDAV dialog");
    }
    void runToAdd(const Body &body) { runFromPanel("pshBtnCreateWebDav", QString(), body); }
    void runToEdit(quint32 id, const Body &body)
    {
        QString name;
        {
            // The inner block lets the unlocker release the record before the dialog opens. A lock
            // still held here would show up in a body that calls verifyAllReleased.
            const QSharedPointer<CServer> record = server(id);
            CServerUnlocker unlocker(record);
            name = record->getServerName();
        }
        runFromPanel("pshBtnEditWebDavDepot", name, body);
    }

    // Without a port this is the Apache server; a test passes a port to reach a closed or silent
    // one instead. The result has no slash at its end, so callers add "/" and the root themselves.
    QString base(int port = 0) const
    {
        return QStringLiteral("http://127.0.0.1:%1/dav").arg(port ? port : m_Dav.port());
    }

    // Enters the texts field by field, as a user would, so the dialog's checks see partly filled
    // states on the way. What the tests look at is the state after the last field.
    void fill(CDialogEditWebDavDepot &dialog, const QString &name, const QString &url, const QString &user,
              const QString &password, const QString &root = QStringLiteral("korvalink2"))
    {
        type(child<QLineEdit>(&dialog, "lnEditWebDavDepotName"), name);
        type(child<QLineEdit>(&dialog, "lnEditWebDavUserName"), user);
        type(child<QLineEdit>(&dialog, "lnEditWebDavPassword"), password);
        type(child<QLineEdit>(&dialog, "lnEditWebDavUrl"), url);
        type(child<QLineEdit>(&dialog, "lnEditWebDavStartDir"), root);
    }

    // Clicks "OK" and waits for the run's end; the texts the info strip
    // showed on the way, each once.
    static QStringList runTest(CDialogEditWebDavDepot &dialog)
    {
        QStringList texts;
        // A text is added only if it differs from the last one noted, so polling the same step
        // many times gives one entry.
        const auto note = [&] {
            if (texts.isEmpty() || texts.last() != info(&dialog))
                texts << info(&dialog);
        };
        testButton(&dialog)->click();
        QElapsedTimer timer;
        timer.start();
        // The run goes on in the event loop, which qWait keeps turning. After 90 seconds the loop
        // gives up, so a run that hangs fails the caller's comparison instead of blocking the test
        // program.
        while (dialog.isTestRunning() && timer.elapsed() < 90000) {
            note();
            QTest::qWait(5);
        }
        // Takes the final text, which may have been set during the last wait. It also covers a run
        // that was refused within the click, so the list is never empty and callers may use
        // first() and last().
        note();
        return texts;
    }

    QStringList serverNames()
    {
        QStringList names;
        CServerIterator servers = m_Manager->getServerIterator(false);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            // The iterator hands out locked servers; the unlocker releases each at the end of its
            // loop pass, also if the body is left early.
            CServerUnlocker unlocker(server);
            names << server->getServerName();
        }
        return names;
    }

    // Writes a record straight through the manager, without the dialog and without contacting the
    // server. The root folder therefore need not exist on disk.
    quint32 addServer(const QString &name, const QString &user, const QString &password,
                      const QString &root = QStringLiteral("korvalink2"), int logPageSize = 2000)
    {
        QUrl url(base() + QStringLiteral("/%1/").arg(root));
        url.setScheme(QStringLiteral("dav"));
        url.setUserName(user);
        url.setPassword(password);
        quint32 id = 0;
        // The QtTest macros return without a value, so they cannot be used in a function that
        // returns an id; qFatal ends the program instead.
        if (!m_Manager->createServer(id, name, CTransferUrl(url), logPageSize))
            qFatal("cannot create server");
        return id;
    }

    QSharedPointer<CServer> server(quint32 id) { return m_Manager->getServer(id, __FILE__, __LINE__); }

    // No lookup of the dialog kept a server locked.
    void verifyAllReleased()
    {
        CServerIterator servers = m_Manager->getServerIterator(false);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            CServerUnlocker unlocker(server);
            // The iterator's own lock accounts for the 1. A higher count means that some earlier
            // lookup has not released the server.
            QCOMPARE(server->getLockCount(), 1);
        }
    }

private slots:
    void initTestCase()
    {
        // Skipping in initTestCase skips all tests of the class, so a machine without Apache
        // reports a skip and no failures.
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
    }

    void cleanupTestCase() { sTaskManager()->stop(); }

    // Called before each data row as well as each plain test, so every row starts without servers.
    // The settings outlive this set-up and are put back one by one.
    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = std::make_unique<CFakeCoreServices>();
        CSwitchBoard::instance();
        m_Manager = std::make_unique<CSpaceManager>();
        m_Manager->init();
        // The trust store keeps the user's answers in the settings file.
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        sSettings()->setSetting(SettingID::EnableWebdav, true);
        // A test that adds a server may leave its name here as the default, so it is emptied
        // before the next one.
        sSettings()->setSetting(SettingID::DefaultServer, QString());
        // An accepted origin is remembered in the settings file. Without this, a test that expects
        // the plain http question would not get it once an earlier test had accepted the same
        // server.
        CServerTrustStore::forgetPlainHttp(QUrl(m_Dav.baseUrl()));
        // The rules are static and would otherwise carry over from providerRules into later tests.
        CDialogEditWebDavDepot::setProviderRules({});
    }

    void cleanup()
    {
        CHTTPImpl::setInactivityTimeout(0);
        // Taken down in the reverse order of their making: first the panel that opened the
        // dialogs, then the manager, then the services. Events still queued are handled
        // afterwards, before the next set-up.
        m_Panel.reset();
        m_Manager.reset();
        m_Services.reset();
        QCoreApplication::processEvents();
    }

    void addingOpensWithDefaults()
    {
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditWebDavDepotName")->text(), QStringLiteral("My WebDAV Server"));
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditWebDavUrl")->text(), QStringLiteral("https://"));
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditWebDavStartDir")->text(), QStringLiteral("korvalink2"));
            QCOMPARE(depth(&dialog)->currentText(), QStringLiteral("default (2000)"));
            QVERIFY(depth(&dialog)->isEnabled());
            QVERIFY(child<QCheckBox>(&dialog, "chkBoxMakeDefault")->isChecked());
            QVERIFY(testButton(&dialog)->isEnabled());
        });
    }

    void okFollowsTheForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("complete") << "Home" << "someone" << "pw" << "root" << true;
        // User and password are not treated alike: a user alone is complete, since a password may
        // be empty, but a password without a user is refused.
        QTest::newRow("user without password") << "Home" << "someone" << "" << "root" << true;
        QTest::newRow("password without user") << "Home" << "" << "pw" << "root" << false;
        QTest::newRow("empty name") << "" << "someone" << "pw" << "root" << false;
        QTest::newRow("invalid name") << "a/b" << "someone" << "pw" << "root" << false;
        QTest::newRow("empty root") << "Home" << "someone" << "pw" << "" << false;
        // Names are compared with case, so "office" is free while "Office" is taken by the record
        // the test adds.
        QTest::newRow("name differs in case") << "office" << "someone" << "pw" << "root" << true;
        QTest::newRow("name used") << "Office" << "someone" << "pw" << "root" << false;
    }

    void okFollowsTheForm()
    {
        QFETCH(QString, name);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, root);
        QFETCH(bool, enabled);
        // The stored server has another user, root and host than the form, so the name is the only
        // thing that can clash.
        addServer(QStringLiteral("Office"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("other"));
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            fill(dialog, name, QStringLiteral("https://host"), user, password, root);
            QCOMPARE(testButton(&dialog)->isEnabled(), enabled);
            if (name == QLatin1String("Office"))
                QCOMPARE(info(&dialog), QStringLiteral("A server with this name already exists."));
            // Checking the name for duplicates looks at the stored servers while the user types;
            // none of these lookups may leave a lock behind.
            verifyAllReleased();
        });
    }

    // What is typed into the URL and root directory fields stays there; a
    // refused text marks its field, the info strip and the OK button say
    // why, and OK refuses it before anything is sent.
    void refusedInputStaysAndSaysWhy_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("problem");
        QTest::newRow("port") << "http://host:8080/dav" << "root" << "";
        QTest::newRow("IPv6 address") << "http://[::1]:8080/dav/" << "root" << "";
        // 65536 is one above the highest TCP port, 65535.
        QTest::newRow("port out of range") << "http://host:65536/dav" << "root" << "The server URL is invalid.";
        // The form has its own field for the user, so one inside the URL is refused instead of
        // being taken over or dropped.
        QTest::newRow("user in the URL") << "http://me@host/dav" << "root" << "The server URL is invalid.";
        QTest::newRow("no scheme") << "host/dav" << "root" << "The server URL is invalid.";
        QTest::newRow("root: dot") << "http://host/dav" << "." << "The root directory must be a folder name, not \".\".";
        QTest::newRow("root: dot dot") << "http://host/dav" << ".." << "The root directory must be a folder name, not \"..\".";
        // A single blank is refused, though blanks within a name are allowed, as in "My Files
        // +@~-" below. Dots follow the same pattern: "." and ".." are refused, "...a." is
        // accepted.
        QTest::newRow("root: blank") << "http://host/dav" << " " << "The root directory must be a folder name, not \" \".";
        // Signs that would end the URL's path or start an escape in it: the
        // requests would reach the URL's folder, not the root.
        const QString signs = QStringLiteral(
            "The root directory is one folder name of letters, digits, blanks and the signs - . ~ @ +.");
        QTest::newRow("root: path") << "http://host/dav" << "a/../b" << signs;
        QTest::newRow("root: fragment") << "http://host/dav" << "#frag" << signs;
        QTest::newRow("root: fragment inside") << "http://host/dav/" << "a#b" << signs;
        QTest::newRow("root: query") << "http://host/dav" << "a?b" << signs;
        // Read as an escape, "%41" would mean the folder "A", not the one typed; a lone "%" is
        // refused with the same text.
        QTest::newRow("root: escape") << "http://host/dav" << "%41" << signs;
        QTest::newRow("root: percent") << "http://host/dav" << "50%" << signs;
        QTest::newRow("root: blanks and signs") << "http://host/dav" << "My Files +@~-" << "";
        QTest::newRow("root: dots") << "http://host/dav" << "...a." << "";
        QTest::newRow("root: letters") << "http://host/dav" << "Ablage_ü" << "";
    }

    void refusedInputStaysAndSaysWhy()
    {
        QFETCH(QString, url);
        QFETCH(QString, root);
        QFETCH(QString, problem);
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), url, QStringLiteral("someone"), QStringLiteral("pw"), root);
            QLineEdit *urlField = child<QLineEdit>(&dialog, "lnEditWebDavUrl");
            QLineEdit *rootField = child<QLineEdit>(&dialog, "lnEditWebDavStartDir");
            QCOMPARE(urlField->text(), url);
            QCOMPARE(rootField->text(), root);
            // An empty problem stands for accepted input. One column thus gives the button's
            // state, its tool tip and whether one of the two fields is marked.
            QCOMPARE(testButton(&dialog)->isEnabled(), problem.isEmpty());
            QCOMPARE(testButton(&dialog)->toolTip(), problem);
            QCOMPARE(urlField->toolTip().isEmpty() && rootField->toolTip().isEmpty(), problem.isEmpty());
            // Accepted rows stop here: clicking OK would start a run against the made-up host.
            if (problem.isEmpty())
                return;
            QCOMPARE(info(&dialog), problem);
            // OK, enabled again as on opening, still refuses.
            testButton(&dialog)->setEnabled(true);
            // The button was disabled by the form, so it is enabled by hand to reach the second
            // check behind the click. No run may start, and the same reason must still be shown.
            testButton(&dialog)->click();
            QVERIFY(!dialog.isTestRunning());
            QCOMPARE(info(&dialog), problem);
        });
    }

    // The whole run against Apache: the plain-http question (No stops before
    // anything is sent, Yes is asked once per origin), the root folder, the
    // tests, the record, and Make Default on OK.
    void addsTheTestedAccess_data()
    {
        QTest::addColumn<int>("depthIndex");
        QTest::addColumn<int>("logPageSize");
        QTest::addColumn<QString>("root");
        // Each row pairs an entry of the depth box with the log page size to be stored: index 0
        // gives 2000, 1 gives 999 and 2 gives 500. The roots differ because the folders remain on
        // the server between rows.
        QTest::newRow("default") << 0 << 2000 << "root2000";
        QTest::newRow("999") << 1 << 999 << "root999";
        QTest::newRow("500") << 2 << 500 << "root500";
        QTest::newRow("blanks and signs in the root") << 0 << 2000 << "My Root +@~.";
    }

    void addsTheTestedAccess()
    {
        QFETCH(int, depthIndex);
        QFETCH(int, logPageSize);
        QFETCH(QString, root);
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), base(), m_Dav.user(), m_Dav.password(), root);
            depth(&dialog)->setCurrentIndex(depthIndex);
            {
                CModalAnswers refuse;
                refuse.m_Buttons << QMessageBox::No;
                // The number of requests logged so far is the baseline; after the answer No it
                // must be unchanged, which shows that not even a first request was sent.
                const int requests = m_Dav.requestLog().size();
                runTest(dialog);
                QCOMPARE(refuse.m_Titles, QStringList { "Unencrypted Connection" });
                QCOMPARE(m_Dav.requestLog().size(), requests);
                QVERIFY(serverNames().isEmpty());
            }
            // Made only after the block above has destroyed the refusing responder, so each
            // question meets one set of answers. The dialog and its filled form are the same,
            // which also shows that a refusal can be followed by a new try.
            CModalAnswers answers;
            answers.m_Buttons << QMessageBox::Yes;
            const QStringList texts = runTest(dialog);
            QCOMPARE(answers.m_Titles, QStringList { "Unencrypted Connection" });
            QCOMPARE(texts.first(), QStringLiteral("Creating root directory on WebDAV Server..."));
            // Some progress texts may pass between two polls, so the test asks for at least one of
            // the form "Test 3 of 9 ..." and not for a full sequence.
            QVERIFY2(texts.filter(QRegularExpression(QStringLiteral("^Test [1-9][0-9]* of [1-9][0-9]* \\.\\.\\.$"))).size() > 0,
                     qPrintable(texts.join(QLatin1Char('|'))));
            QCOMPARE(texts.last(), QStringLiteral("WebDAV Server successfully added."));
            // Looks at the shared folder on disk, independent of what the dialog reports. For "My
            // Root +@~." it also shows that the name arrived unchanged through the URL's encoding.
            QVERIFY(QFileInfo(m_Dav.shareFolder() + QLatin1Char('/') + root).isDir());
            QVERIFY(dialog.isSaved());
            QVERIFY(child<QPushButton>(&dialog, "pshBtnClose")->isVisible());
            // After saving, the dialog only reports: Close has taken the place of OK and the
            // fields are locked, so the stored access cannot be changed from here.
            QVERIFY(!testButton(&dialog)->isVisible());
            QVERIFY(!child<QLineEdit>(&dialog, "lnEditWebDavPassword")->isEnabled());

            const QSharedPointer<CServer> stored = m_Manager->getServerByName(QStringLiteral("Home"));
            QVERIFY(stored);
            {
                CServerUnlocker unlocker(stored);
                const CTransferUrl url = stored->getServerURL();
                QCOMPARE(url.getType(), CTransferUrl::eDAV);
                // User and password are removed because they are compared on their own below. Full
                // decoding turns "%20" back into a blank, so the root can be compared as it was
                // typed.
                QCOMPARE(url.getUrl().adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyDecoded),
                         base() + QStringLiteral("/%1/").arg(root));
                QCOMPARE(url.getUserName(), m_Dav.user());
                QCOMPARE(url.getPassword(), m_Dav.password());
                QCOMPARE(stored->getLogPageSize(), logPageSize);
            }
            // The dialog ends as accepted, and because the Make Default box starts checked, the
            // new server's name is now in the settings.
            child<QPushButton>(&dialog, "pshBtnClose")->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(sSettings()->getString(SettingID::DefaultServer), QStringLiteral("Home"));

            const QStringList logged = m_Database.log().lines();
            QVERIFY(!logged.filter(QStringLiteral("createRootDirectory")).isEmpty());
            // The log must contain the root folder step but in none of its lines the password.
            QVERIFY(logged.filter(m_Dav.password()).isEmpty());

            // A second access on the same origin is not asked about again.
        });
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            // The added "b" gives the second access a root of its own. With the same URL and root
            // it would be taken for the same server, whatever its name.
            fill(dialog, QStringLiteral("Second"), base(), m_Dav.user(), m_Dav.password(), root + QLatin1Char('b'));
            CModalAnswers none;
            QCOMPARE(runTest(dialog).last(), QStringLiteral("WebDAV Server successfully added."));
            // The responder has no answers to give; its empty title list shows that the Yes from
            // the first dialog still holds for this origin.
            QVERIFY(none.m_Titles.isEmpty());
            verifyAllReleased();
        });
    }

    // Editing shows the stored access, enables OK only for a change, checks
    // the existing root folder and keeps name and log page size.
    void editsTheAccess()
    {
        // Accepted beforehand, so the run meets no question and the test needs no responder.
        CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        // A file inside the root makes the folder exist on the server, which editing expects to
        // find; adding the record does not create it.
        QVERIFY(m_Dav.seed(QStringLiteral("korvalink2/.keep"), "x"));
        const quint32 id = addServer(QStringLiteral("Office"), m_Dav.user(), QStringLiteral("wrong"),
                                     QStringLiteral("korvalink2"), 999);
        runToEdit(id, [&](CDialogEditWebDavDepot &dialog) {
            verifyAllReleased();
            // The stored URL is split for the form: the last folder goes to the root field and the
            // rest, with its closing slash, to the URL field.
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditWebDavUrl")->text(), base() + QLatin1Char('/'));
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditWebDavUserName")->text(), m_Dav.user());
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditWebDavStartDir")->text(), QStringLiteral("korvalink2"));
            QCOMPARE(depth(&dialog)->currentText(), QStringLiteral("999"));
            QVERIFY(!depth(&dialog)->isEnabled());
            QVERIFY(!child<QLineEdit>(&dialog, "lnEditWebDavDepotName")->isEnabled());
            // OK is enabled on opening, before anything has changed. The lines below show that it
            // then follows the comparison with the record: "other" differs and enables it, the
            // stored "wrong" disables it again.
            QVERIFY(testButton(&dialog)->isEnabled());

            QLineEdit *password = child<QLineEdit>(&dialog, "lnEditWebDavPassword");
            type(password, QStringLiteral("other"));
            QVERIFY(testButton(&dialog)->isEnabled());
            type(password, QStringLiteral("wrong"));
            QVERIFY(!testButton(&dialog)->isEnabled());
            type(password, m_Dav.password());
            const QStringList texts = runTest(dialog);
            QCOMPARE(texts.first(), QStringLiteral("Checking root directory on WebDAV Server..."));
            QCOMPARE(texts.last(), QStringLiteral("WebDAV Server successfully updated."));
            const QSharedPointer<CServer> office = server(id);
            CServerUnlocker unlocker(office);
            // Only the password may have changed in the record; the name and the log page size are
            // expected as they were stored.
            QCOMPARE(office->getServerURL().getPassword(), m_Dav.password());
            QCOMPARE(office->getServerName(), QStringLiteral("Office"));
            QCOMPARE(office->getLogPageSize(), 999);
        });
    }

    void recordDeletedWhileTheDialogIsOpen()
    {
        const quint32 id = addServer(QStringLiteral("Office"), QStringLiteral("someone"), QStringLiteral("p"));
        runToEdit(id, [&](CDialogEditWebDavDepot &dialog) {
            // The record goes away behind the dialog's back. The next typed text makes the dialog
            // look at it again, report the deletion and disable OK.
            QVERIFY(m_Manager->deleteServer(id));
            type(child<QLineEdit>(&dialog, "lnEditWebDavPassword"), QStringLiteral("q"));
            QCOMPARE(info(&dialog), QStringLiteral("The server access information has been deleted."));
            QVERIFY(!testButton(&dialog)->isEnabled());
        });
    }

    void editModeShowsTheObjectDepth_data()
    {
        QTest::addColumn<int>("logPageSize");
        QTest::addColumn<QString>("entry");
        QTest::newRow("2000") << 2000 << "default (2000)";
        // A stored size of 1000 has no entry of its own in the box and is expected to show as
        // "999".
        QTest::newRow("1000") << 1000 << "999";
        QTest::newRow("500") << 500 << "500";
    }

    void editModeShowsTheObjectDepth()
    {
        QFETCH(int, logPageSize);
        QFETCH(QString, entry);
        const quint32 id = addServer(QStringLiteral("Office"), QStringLiteral("u"), QStringLiteral("p"),
                                     QStringLiteral("korvalink2"), logPageSize);
        runToEdit(id, [&](CDialogEditWebDavDepot &dialog) {
            QCOMPARE(depth(&dialog)->currentText(), entry);
        });
    }

    // Every failure ends in the info strip and stores nothing.
    void failuresStoreNothing_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("wrong password") << "password";
        QTest::newRow("read-only tree") << "readonly";
        QTest::newRow("closed port") << "port";
    }

    void failuresStoreNothing()
    {
        QFETCH(QString, what);
        // Accepted for all rows, so that a missing answer to the plain http question cannot be the
        // reason for a failure.
        CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        QString url = base();
        QString password = m_Dav.password();
        if (what == QLatin1String("password")) {
            password = QStringLiteral("wrong");
        } else if (what == QLatin1String("readonly")) {
            url += QStringLiteral("/readonly");
        } else {
            // Listening gives a port that is free at this moment; the server object ends with this
            // block, so a later connection to that port is refused. The port makes it another
            // origin, which has to be accepted separately.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url = base(closed.serverPort());
            CServerTrustStore::acceptPlainHttp(QUrl(url));
        }
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), url, m_Dav.user(), password);
            const QString text = runTest(dialog).last();
            // The failure may be reported in one of two forms, depending on where the run ends, so
            // both are allowed.
            QVERIFY2(text.startsWith(QLatin1String("Failed to create Depot: ")) || text == "Could not test 127.0.0.1.",
                     qPrintable(text));
            QVERIFY(!text.contains(password));
            QVERIFY(!dialog.isSaved());
            QVERIFY(serverNames().isEmpty());
            // After a failure the form can be used again, so the user may correct the input and
            // retry in the same dialog.
            QVERIFY(testButton(&dialog)->isEnabled());
            QVERIFY(child<QLineEdit>(&dialog, "lnEditWebDavPassword")->isEnabled());
            if (what == QLatin1String("readonly"))
                QVERIFY(!QFileInfo::exists(m_Dav.shareFolder() + QStringLiteral("/readonly/korvalink2")));
        });
    }

    void duplicateServer()
    {
        addServer(QStringLiteral("Office"), QStringLiteral("someone"), QStringLiteral("p"));
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            // Another name, user and password do not make another server: URL and root match the
            // record of "Office". The record holds a dav URL and the form an http one, so the
            // scheme does not set them apart either.
            fill(dialog, QStringLiteral("Home"), base(), QStringLiteral("another"), QStringLiteral("q"));
            CModalAnswers answers;
            answers.m_Buttons << QMessageBox::Ok;
            // A direct click is enough, since the message is answered within it and no run
            // follows.
            testButton(&dialog)->click();
            QCOMPARE(info(&dialog), QStringLiteral("Duplicate WebDAV Server Name"));
            QCOMPARE(answers.m_Titles, QStringList { "Duplicate WebDAV Server Name" });
            QCOMPARE(answers.m_Texts, QStringList { "The access parameters: Office, reference the same WebDAV Server." });
            QVERIFY(!dialog.isTestRunning());
            QCOMPARE(serverNames(), QStringList { "Office" });
        });
    }

    // The rules with this test's patterns; a run they let through goes to a
    // closed port and fails there.
    void providerRules_data()
    {
        // The number is cast to the rule's kind. As the rows show, 0 refuses over https only, 1
        // refuses over http as well, and 2 asks about the file limit and goes on after OK.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("depthBefore");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("depthAfter");
        const QString failed = QStringLiteral("Failed to create Depot: ");
        QTest::newRow("refused over https") << 0 << "https" << 0 << int(QMessageBox::NoButton)
                                            << "Provider X (via https) is not yet supported." << 0;
        QTest::newRow("https rule over http") << 0 << "http" << 0 << int(QMessageBox::NoButton) << failed << 0;
        QTest::newRow("refused") << 1 << "http" << 0 << int(QMessageBox::NoButton)
                                 << "Provider X WebDAV is not yet supported." << 0;
        // OK lowers the depth from index 0, 2000, to index 1, 999, which stays below the 1000
        // files. Index 2, 500, is already lower and is kept, and Cancel leaves the choice as it
        // was.
        QTest::newRow("file limit, OK") << 2 << "http" << 0 << int(QMessageBox::Ok) << failed << 1;
        QTest::newRow("file limit, OK keeps 500") << 2 << "http" << 2 << int(QMessageBox::Ok) << failed << 2;
        QTest::newRow("file limit, Cancel") << 2 << "http" << 0 << int(QMessageBox::Cancel) << QString() << 0;
    }

    void providerRules()
    {
        QFETCH(int, kind);
        QFETCH(QString, scheme);
        QFETCH(int, depthBefore);
        QFETCH(int, answer);
        QFETCH(QString, text);
        QFETCH(int, depthAfter);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The rule's pattern includes the port, so it applies to this closed port on the local
        // machine. The number is read before close(), after which it would be 0.
        const QString host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        CDialogEditWebDavDepot::setProviderRules(
            { { host, QStringLiteral("Provider X"), CDialogEditWebDavDepot::ProviderRule::Kind(kind) } });
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            // Neither user nor password is given, and the http rows expect no question about the
            // unencrypted connection; the file limit is the only title checked for.
            fill(dialog, QStringLiteral("Home"), scheme + QStringLiteral("://") + host + QStringLiteral("/dav"),
                 QString(), QString());
            depth(&dialog)->setCurrentIndex(depthBefore);
            CModalAnswers answers;
            if (answer != QMessageBox::NoButton)
                answers.m_Buttons << QMessageBox::StandardButton(answer);
            const QString shown = runTest(dialog).last();
            // A text ending in ": " is only the start of the message, as the rest depends on the
            // network error. An empty text means that the info strip must be hidden.
            if (text.endsWith(QLatin1String(": ")))
                QVERIFY2(shown.startsWith(text), qPrintable(shown));
            else if (!text.isEmpty())
                QCOMPARE(shown, text);
            else
                QVERIFY(!child<QFrame>(&dialog, "frameInfo")->isVisible());
            if (answer != QMessageBox::NoButton) {
                QCOMPARE(answers.m_Titles, QStringList { "1000 File Limit" });
                QCOMPARE(answers.m_Texts, QStringList { "Note: Provider X only supports 1000 files per directory. Spaces "
                                                        "will be limited to 1000 files and versions in total!" });
            }
            QCOMPARE(depth(&dialog)->currentIndex(), depthAfter);
            QVERIFY(serverNames().isEmpty());
        });
    }

    // Cancel while the root folder is being made keeps the dialog open;
    // Escape and the close button end the run too. A server that never
    // answers holds the request.
    void leavingDuringTheRootStep_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close") << "close";
    }

    void leavingDuringTheRootStep()
    {
        QFETCH(QString, how);
        // The system completes the connection for a listening socket, but nobody reads from it or
        // replies, so the request stays open until the dialog ends it.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), base(silent.serverPort()), QString(), QString());
            testButton(&dialog)->click();
            // The click returns while the run is still going, with the form locked. Each way of
            // leaving is therefore tried on a live run.
            QVERIFY(dialog.isTestRunning());
            QVERIFY(!child<QLineEdit>(&dialog, "lnEditWebDavUrl")->isEnabled());
            // Waits until the connection has really arrived, so that leaving interrupts a request
            // on its way and not one that has yet to start.
            QTRY_VERIFY(silent.hasPendingConnections());
            if (how == QLatin1String("cancel")) {
                child<QPushButton>(&dialog, "pshBtnDecline")->click();
                QCOMPARE(info(&dialog), QStringLiteral("Error: aborted."));
                QVERIFY(dialog.isVisible());
                QVERIFY(testButton(&dialog)->isEnabled());
            } else if (how == QLatin1String("escape")) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
                QVERIFY(!dialog.isVisible());
            } else {
                dialog.close();
                // Closing the window counts as a rejection. In all three cases the run has ended
                // by the time the call returns, without further waiting.
                QCOMPARE(dialog.result(), int(QDialog::Rejected));
            }
            QVERIFY(!dialog.isTestRunning());
            QVERIFY(serverNames().isEmpty());
        });
    }

    // Cancel while the tests run closes the dialog: nothing is stored, also
    // not when the tests would have passed.
    void cancelDuringTheTests()
    {
        CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), base(), m_Dav.user(), m_Dav.password());
            QSignalSpy finished(&dialog, &QDialog::finished);
            testButton(&dialog)->click();
            // A text starting with "Test" means that the root folder step is over. From here on
            // Cancel closes the dialog, while during the root step it only stops the run.
            QTRY_VERIFY_WITH_TIMEOUT(info(&dialog).startsWith(QLatin1String("Test")), 30000);
            child<QPushButton>(&dialog, "pshBtnDecline")->click();
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
            QVERIFY(!dialog.isTestRunning());
            // Keeps the event loop turning for a while, so that a late result of the tests would
            // have the chance to store a server before the list is checked.
            QTest::qWait(300);
            QVERIFY(serverNames().isEmpty());
            QVERIFY(!dialog.isSaved());
        });
    }

    void recordDeletedBeforeTheUpdate()
    {
        CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        const quint32 id = addServer(QStringLiteral("Office"), m_Dav.user(), QStringLiteral("old"));
        runToEdit(id, [&](CDialogEditWebDavDepot &dialog) {
            type(child<QLineEdit>(&dialog, "lnEditWebDavPassword"), m_Dav.password());
            testButton(&dialog)->click();
            // Deleted right after the click, before the event loop has carried the run on. The
            // access itself is valid, so the tests can pass and it is the update of the record
            // that fails.
            QVERIFY(m_Manager->deleteServer(id));
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isTestRunning(), 60000);
            QCOMPARE(info(&dialog), QStringLiteral("Error: unable to update WebDAV Server."));
            QVERIFY(serverNames().isEmpty());
        });
    }

    // Over https the untrusted certificate is shown and asked about: no ends
    // the run, yes trusts it for that host and port and the run passes.
    void httpsAsksToTrustTheCertificate()
    {
        // A second Apache of its own with TLS, as the shared one speaks plain http. Its
        // certificate is not trusted at the start.
        CApacheDavServer tls(true);
        QVERIFY2(tls.start(), qPrintable(tls.errorText()));
        const QString url = tls.baseUrl() + QStringLiteral("/dav");
        runToAdd([&](CDialogEditWebDavDepot &dialog) {
            fill(dialog, QStringLiteral("Secure"), url, tls.user(), tls.password());
            {
                CModalAnswers refuse;
                refuse.m_Buttons << QMessageBox::No;
                QVERIFY(runTest(dialog).last().startsWith(QLatin1String("Failed to create Depot: ")));
                QCOMPARE(refuse.m_Titles, QStringList { "Untrusted Certificate" });
                // The first byte of the SHA-256 digest as two capital hex digits. Followed by a
                // colon, as in "3F:", it must appear in the question, so the user can compare the
                // fingerprint.
                const QString fingerprint = QString::fromLatin1(
                    tls.certificate().digest(QCryptographicHash::Sha256).toHex().toUpper().left(2));
                QVERIFY2(refuse.m_Texts.first().contains(QStringLiteral("127.0.0.1, port %1").arg(tls.port())),
                         qPrintable(refuse.m_Texts.first()));
                QVERIFY(refuse.m_Texts.first().contains(fingerprint + QLatin1Char(':')));
                QVERIFY(serverNames().isEmpty());
            }
            // The same form is run again. The title is expected once more, so the No before was
            // not remembered as an answer for this server.
            CModalAnswers answers;
            answers.m_Buttons << QMessageBox::Yes;
            QCOMPARE(runTest(dialog).last(), QStringLiteral("WebDAV Server successfully added."));
            QCOMPARE(answers.m_Titles, QStringList { "Untrusted Certificate" });
            QVERIFY(CServerTrustStore::isCertificateTrusted(QStringLiteral("127.0.0.1"), tls.port(), tls.certificate()));
            // The trust is kept in the settings file that all tests share, so it is taken back
            // here, after it has been checked for this host, port and certificate.
            CServerTrustStore::forgetCertificate(QStringLiteral("127.0.0.1"), tls.port());
        });
    }
};

ZQ_GUI_TEST_MAIN(CDialogEditWebDavDepotTest)
#include "CDialogEditWebDavDepotTest.moc"
