/*
 * Drives the personal server dialog through the servers page of the settings panel and checks its
 * form rules, the ping it sends and the server records it stores. Tests hand a lambda to runToAdd
 * or runToEdit, which receives the open dialog and works on its child widgets by object name. The
 * pings go to a host server process that is started once for the run, while the database, the core
 * services and the space manager are made anew around each test. Replies are bent by faults, which
 * have to be registered with the host process before the test button is clicked. Servers come out
 * of the space manager locked, so code that looks one up has to release it through
 * CServerUnlocker.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <functional>

#include "../../core/CFakeCoreServices.h"
#include "../../db/CDBTestDatabase.h"
#include "../CModalAnswers.h"
#include "CGuiTest.h"
#include "CServerDialogInput.h"
#include "CTestHostServerProcess.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CServerUnlocker.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "cryptography/CSAESWrapper.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogEditZQPSDepot.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "transfer/ATransfer.h"
#include "transfer/CHTTPImpl.h"

using namespace ServerDialogInput;

namespace {

// The host process and the dialog have to use this same text, or the ping cannot be decrypted. The
// blank and the non-ASCII letter make encoding errors show up in the URL, the key and the log
// check.
const QString Password = QStringLiteral("pässwort 1");

} // namespace

// Qt Test calls init() and cleanup() around each data row, not just around each function, so rows
// of one table share no records. A slot with the suffix _data fills the table for the slot of the
// same name.
class CDialogEditZQPSDepotTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    // Has to exist before the manager is made and to outlive it; init() and cleanup() keep that
    // order.
    std::unique_ptr<CFakeCoreServices> m_Services;
    std::unique_ptr<CSpaceManager> m_Manager;
    // Lives for the whole run. It records requests, so init() clears it, and a test can count on
    // seeing just its own.
    CTestHostServerProcess m_Server;
    QTemporaryDir m_Dir;

    QString info(QWidget *dialog) { return child<QLabel>(dialog, "lblInfo")->text(); }
    QPushButton *testButton(QWidget *dialog) { return child<QPushButton>(dialog, "pshBtnNext"); }

    // The settings panel whose servers page opens the dialog, as the
    // program opens it; made at the first opening of a test.
    std::unique_ptr<CAdminPanel> m_Panel;

    using Body = std::function<void(CDialogEditZQPSDepot &)>;

    // The button's object name decides between adding and editing; the server name is empty when
    // adding. A failed check inside the body returns from the lambda only, so statements of the
    // test after this call still run.
    void runFromPanel(const char *button, const QString &serverName, const Body &body)
    {
        QVERIFY2(runFromServersPage(m_Panel, button, serverName, body), "the servers page opened no personal server dialog");
    }
    void runToAdd(const Body &body) { runFromPanel("pshBtnCreateZQPS", QString(), body); }
    void runToEdit(const QString &name, const Body &body)
    {
        runFromPanel("pshBtnEditZQPSDepot", name, body);
    }

    // The URL goes in without a port because the dialog refuses one there. The port is set with
    // setText, which a validator does not filter, so a value such as 65536 reaches the dialog's
    // own check.
    void fill(CDialogEditZQPSDepot &dialog, const QString &name, const QString &port, const QString &password)
    {
        type(child<QLineEdit>(&dialog, "lnEditZQPSDepotName"), name);
        type(child<QLineEdit>(&dialog, "lnEditZQPSUrl"), QStringLiteral("http://127.0.0.1"));
        child<QLineEdit>(&dialog, "lnEditZQPSPort")->setText(port);
        type(child<QLineEdit>(&dialog, "lnEditZQPSPassword"), password);
    }

    // Runs the test button's test to its end.
    void runTest(CDialogEditZQPSDepot &dialog)
    {
        // Clicking a disabled button does nothing, and the wait below would then pass at once
        // without a test having run.
        QVERIFY(testButton(&dialog)->isEnabled());
        testButton(&dialog)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isTestRunning(), 30000);
    }

    // Collects the names of the stored servers in iterator order. The iterator hands out each
    // server locked, and the unlocker releases it at the end of its round, before the next one is
    // fetched.
    QStringList serverNames()
    {
        QStringList names;
        CServerIterator servers = m_Manager->getServerIterator(false);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            CServerUnlocker unlocker(server);
            names << server->getServerName();
        }
        return names;
    }

    // A personal-server URL on 127.0.0.1; a port of 0 or less names none.
    // Built by parts: the password may hold blanks and non-ASCII letters.
    static CTransferUrl zqpUrl(const QString &password, int port)
    {
        QUrl url;
        url.setScheme(QStringLiteral("zqp"));
        url.setHost(QStringLiteral("127.0.0.1"));
        // Without this guard a port of 0 would be written into the URL as a port. Left unset, QUrl
        // reports -1, which is what the editing test expects to see in the port field.
        if (port > 0)
            url.setPort(port);
        url.setPassword(password);
        return CTransferUrl(url);
    }

    // Stores a record directly through the manager, with no dialog and no ping, and returns its
    // id. It stops the program with qFatal on failure because QVERIFY returns without a value and
    // cannot be used in a function that returns one.
    quint32 addServer(const QString &name, int port, const QString &password)
    {
        quint32 id = 0;
        const CTransferUrl url = zqpUrl(password, port);
        if (!m_Manager->createServer(id, name, url, 2000))
            qFatal("cannot create server");
        return id;
    }

    // The server comes back locked, and the caller has to release it with CServerUnlocker.
    QSharedPointer<CServer> server(const QString &name) { return m_Manager->getServerByName(name); }

    // No lookup of the dialog kept a server locked.
    void verifyAllReleased()
    {
        CServerIterator servers = m_Manager->getServerIterator(false);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            CServerUnlocker unlocker(server);
            // The iterator holds one lock on the server it has just handed out, so 1 means nobody
            // else holds any. A lookup that forgot its release would make this 2.
            QCOMPARE(server->getLockCount(), 1);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        // The process gets its password here for all tests; a test that wants a wrong key has to
        // use a fault, or send another password from the dialog.
        QVERIFY(m_Server.start(m_Dir.path(), Password));
    }

    // The task manager serves the whole run, so it is stopped once here and not in cleanup(),
    // where later tests would still need it.
    void cleanupTestCase() { sTaskManager()->stop(); }

    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = std::make_unique<CFakeCoreServices>();
        // Called for its effect alone; the result is not used.
        CSwitchBoard::instance();
        m_Manager = std::make_unique<CSpaceManager>();
        m_Manager->init();
        sSettings()->setSetting(SettingID::EnableZqps, true);
        // Tests that close the dialog after a store write "Home" here. Starting from an empty
        // value lets leavingAfterAStore tell an untouched default from a written one.
        sSettings()->setSetting(SettingID::DefaultServer, QString());
        QVERIFY(m_Server.clear());
    }

    void cleanup()
    {
        // The timeout is static and would carry over from the tests that shorten it to 1500.
        CHTTPImpl::setInactivityTimeout(0);
        // The panel goes before the manager whose servers it shows, and the manager before the
        // services it was built on.
        m_Panel.reset();
        m_Manager.reset();
        m_Services.reset();
        // Lets events that are still posted be handled now rather than in the middle of the next
        // test.
        QCoreApplication::processEvents();
    }

    void addingOpensWithDefaults()
    {
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditZQPSDepotName")->text(), QStringLiteral("My Personal Server"));
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditZQPSUrl")->text(), QStringLiteral("http://"));
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditZQPSPort")->text(), QStringLiteral("37655"));
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditZQPSPassword")->text(), QString());
            QVERIFY(child<QCheckBox>(&dialog, "chkBoxMakeDefault")->isChecked());
            // The button is enabled on opening although the password is still empty. It is typing
            // into the form that brings the checks of testButtonFollowsTheForm into play, where an
            // empty password disables it.
            QVERIFY(testButton(&dialog)->isEnabled());
        });
    }

    void testButtonFollowsTheForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        // The rows below change a single field of this one, so the expected state hangs on that
        // field alone.
        QTest::newRow("complete") << "Home" << "http://host" << "pw" << true;
        QTest::newRow("empty name") << "" << "http://host" << "pw" << false;
        QTest::newRow("invalid name") << "a/b" << "http://host" << "pw" << false;
        QTest::newRow("empty password") << "Home" << "http://host" << "" << false;
        QTest::newRow("empty URL") << "Home" << "" << "pw" << false;
        // Only "Office" is stored, and "office" is accepted beside it: names are compared with
        // regard to case.
        QTest::newRow("name differs in case") << "office" << "http://host" << "pw" << true;
        QTest::newRow("name used") << "Office" << "http://host" << "pw" << false;
    }

    void testButtonFollowsTheForm()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        addServer(QStringLiteral("Office"), 1, QStringLiteral("x"));
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            type(child<QLineEdit>(&dialog, "lnEditZQPSDepotName"), name);
            type(child<QLineEdit>(&dialog, "lnEditZQPSUrl"), url);
            type(child<QLineEdit>(&dialog, "lnEditZQPSPassword"), password);
            QCOMPARE(testButton(&dialog)->isEnabled(), enabled);
            if (name == QLatin1String("Office"))
                QCOMPARE(info(&dialog), QStringLiteral("A server with this name already exists."));
            // Checking the typed name against the stored ones must not leave "Office" locked.
            verifyAllReleased();
        });
    }

    // What is typed into the URL field stays there; a refused text marks the
    // field, and the info strip and the test button say why.
    void refusedUrlsStayAndSayWhy_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("problem");
        // QUrl turns a host into lower case, so the capital H would be lost if the dialog wrote
        // the parsed URL back into the field. An empty problem means that the URL is accepted.
        QTest::newRow("host") << "http://Host-1.example" << "";
        QTest::newRow("port in the URL") << "http://host:8080" << "Enter the port in the Port field.";
        QTest::newRow("path") << "http://host/path" << "The server URL is invalid.";
        QTest::newRow("other scheme") << "ftp://host" << "The server URL is invalid.";
    }

    void refusedUrlsStayAndSayWhy()
    {
        QFETCH(QString, url);
        QFETCH(QString, problem);
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            // Name and password are made valid first, so only the URL can disable the button.
            type(child<QLineEdit>(&dialog, "lnEditZQPSDepotName"), QStringLiteral("Home"));
            type(child<QLineEdit>(&dialog, "lnEditZQPSPassword"), QStringLiteral("pw"));
            QLineEdit *field = child<QLineEdit>(&dialog, "lnEditZQPSUrl");
            type(field, url);
            QCOMPARE(field->text(), url);
            QCOMPARE(testButton(&dialog)->isEnabled(), problem.isEmpty());
            QCOMPARE(testButton(&dialog)->toolTip(), problem);
            // The field's own tooltip is checked just for being there, while the button's has to
            // match the text exactly.
            QCOMPARE(field->toolTip().isEmpty(), problem.isEmpty());
            if (!problem.isEmpty())
                QCOMPARE(info(&dialog), problem);
        });
    }

    // A port beyond 65535 is refused before anything is sent; 0 names none.
    void portRange_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("refused");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("65535") << "65535" << false;
        QTest::newRow("65536") << "65536" << true;
        QTest::newRow("99999") << "99999" << true;
    }

    void portRange()
    {
        QFETCH(QString, port);
        QFETCH(bool, refused);
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), port, Password);
            // The accepted ports 0 and 65535 do start a request, which is not expected to succeed;
            // the short timeout keeps an unanswered one well inside the 30 seconds waited below.
            CHTTPImpl::setInactivityTimeout(1500);
            testButton(&dialog)->click();
            // Read straight after the click, with no event loop in between, so a refusal has to be
            // decided within the click itself.
            QCOMPARE(dialog.isTestRunning(), !refused);
            if (refused) {
                QCOMPARE(info(&dialog), QStringLiteral("The server URL is invalid."));
                QVERIFY(!child<QLineEdit>(&dialog, "lnEditZQPSPort")->toolTip().isEmpty());
            }
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isTestRunning(), 30000);
            // Holds for both kinds of row: a refused port sends nothing, and an accepted one gets
            // no valid answer to its ping.
            QVERIFY(!dialog.isSaved());
            QVERIFY(serverNames().isEmpty());
        });
    }

    // The ping as the server sees it, and the record stored from it.
    void pingStoresTheTestedAccess()
    {
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), QString::number(m_Server.port()), Password);
            runTest(dialog);
            QCOMPARE(info(&dialog), QStringLiteral("Personal Server successfully added."));
            QVERIFY(dialog.isSaved());
            // After a store the Close button takes the place of the test button.
            QVERIFY(!testButton(&dialog)->isVisible());
            QVERIFY(child<QPushButton>(&dialog, "pshBtnClose")->isVisible());

            const QJsonArray requests = m_Server.requests();
            QCOMPARE(requests.size(), 1);
            const QJsonObject request = requests.first().toObject();
            QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
            const QJsonObject headers = request.value("headers").toObject();
            QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/octet-stream"));
            QVERIFY(!headers.contains("authorization"));
            const QString target = request.value("target").toString();
            // The password may leave only as the key of the body. An '@' would show that the user
            // part of the URL was sent along.
            QVERIFY2(!target.contains(QUrl::toPercentEncoding(Password)) && !target.contains('@'), qPrintable(target));
            const QString cookie = QUrlQuery(QUrl(target)).queryItemValue(QStringLiteral("kx-id"));
            QVERIFY2(cookie.startsWith(QLatin1String("tt")) && cookie.size() <= 32, qPrintable(cookie));

            // The process reports the binary body as Base64 so that it fits into JSON.
            const QByteArray body = QByteArray::fromBase64(request.value("body").toString().toLatin1());
            QCOMPARE(body.at(0), char(0x01));
            QByteArray plain;
            QVERIFY(CSAESWrapper::decryptWithPassword(Password, body, plain));
            // Encryption adds a fixed 22 bytes and no padding that depends on the length: 100
            // bytes of plain text give a body of 122.
            QCOMPARE(body.size(), plain.size() + 22);
            // 13 is the length of the tag "<requesttime>", and the 23 below that of a time such as
            // "2000-01-02 03:04:05.678".
            const int from = plain.indexOf("<requesttime>") + 13;
            const QString time = QString::fromLatin1(plain.mid(from, 23));
            QVERIFY(QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).isValid());
            // The time differs from run to run, so the expected document is rebuilt from the time
            // just read; everything else has to match byte for byte.
            QCOMPARE(plain, CDialogEditZQPSDepot::pingDocument(time));

            QSharedPointer<CServer> stored = server(QStringLiteral("Home"));
            QVERIFY(stored);
            {
                // The block releases the lock before verifyAllReleased() below, which would
                // otherwise count 2.
                CServerUnlocker unlocker(stored);
                QCOMPARE(stored->getServerURL().getType(), CTransferUrl::eZQP);
                QCOMPARE(stored->getServerURL().getPassword(), Password);
                QCOMPARE(stored->getServerURL().getPort(), int(m_Server.port()));
                QCOMPARE(stored->getServerURL().getUserName(), QString());
            }
            // The password must not show up in the log, even after a successful test.
            QVERIFY(m_Database.log().lines().filter(Password).isEmpty());
            QSignalSpy finished(&dialog, &QDialog::finished);
            child<QPushButton>(&dialog, "pshBtnClose")->click();
            // If the signal did not come, value() yields an empty variant and this compares 0 with
            // 1 instead of reading past the end.
            QCOMPARE(finished.value(0).value(0).toInt(), 1);
            // Make Default is checked from the start, so closing after the store writes the new
            // name.
            QCOMPARE(sSettings()->getString(SettingID::DefaultServer), QStringLiteral("Home"));
            verifyAllReleased();
        });
    }

    void pingFailures_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty body") << QByteArray(R"({"method":"PING","kind":"empty"})")
                                    << "Server response is empty. Check ZQPS log file.";
        QTest::newRow("other key") << QByteArray(R"({"method":"PING","kind":"otherkey"})")
                                   << "Error: failed to decrypt request from the ZQPS server.";
        // The right key alone is not enough: a reply in the echoing form also has to carry the
        // time of this request, and a different one is reported like a wrong key.
        QTest::newRow("other request time") << QByteArray(R"({"method":"PING","kind":"othertime"})")
                                            << "Error: failed to decrypt request from the ZQPS server.";
        // With no expected text, pingFailures() skips the exact comparison and only checks that
        // success is not reported.
        QTest::newRow("html page") << QByteArray(
            R"({"method":"POST","kind":"status","status":200,"contentType":"text/html","body":"<html><body>proxy</body></html>"})")
                                   << QString();
        // The HTTP status is 200, so the failure has to be read from the error code in the
        // document.
        QTest::newRow("status document")
            << QByteArray(R"({"method":"POST","kind":"error","status":200,"errorcode":-25012})")
            << ATransfer::getErrorText(-25012);
        QTest::newRow("no answer") << QByteArray(R"({"method":"POST","kind":"stall","count":4})") << "Timeout";
    }

    // A failure stores nothing and leaves the dialog ready to test again.
    void pingFailures()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, text);
        QVERIFY(m_Server.addFault(QJsonDocument::fromJson(fault).object()));
        // The row without an answer ends only through this timeout. It has to stay well below the
        // 30 seconds runTest() waits, or the wait would fail instead of the dialog showing
        // "Timeout".
        CHTTPImpl::setInactivityTimeout(1500);
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), QString::number(m_Server.port()), Password);
            runTest(dialog);
            if (!text.isEmpty())
                QCOMPARE(info(&dialog), text);
            QVERIFY(info(&dialog) != QStringLiteral("Personal Server successfully added."));
            QVERIFY(!dialog.isSaved());
            QVERIFY(serverNames().isEmpty());
            QVERIFY(testButton(&dialog)->isEnabled());
            QVERIFY(child<QLineEdit>(&dialog, "lnEditZQPSPassword")->isEnabled());
        });
    }

    // A reply that decrypts but is not the echoing document still proves
    // the key.
    void replyOfAnotherFormCounts()
    {
        QVERIFY(m_Server.addFault(QJsonObject { { "method", "PING" }, { "kind", "plain" } }));
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), QString::number(m_Server.port()), Password);
            runTest(dialog);
            // Differs from the row "other request time" above: there the reply has the echoing
            // form with a wrong time and is refused.
            QCOMPARE(info(&dialog), QStringLiteral("Personal Server successfully added."));
        });
    }

    void duplicates_data()
    {
        QTest::addColumn<bool>("samePort");
        QTest::newRow("differs only by password") << true;
        QTest::newRow("differs by port") << false;
    }

    void duplicates()
    {
        QFETCH(bool, samePort);
        // Host and user are the same as in the dialog, and the password always differs. With
        // samePort the record counts as a duplicate all the same; with the port one higher it does
        // not.
        addServer(QStringLiteral("Office"), samePort ? m_Server.port() : m_Server.port() + 1, QStringLiteral("other"));
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            // After open(): its own answerer goes when it returns.
            CModalAnswers answers;
            // One answer for the message box expected with samePort. In the other row no box may
            // appear, which the empty title list confirms.
            answers.m_Buttons << QMessageBox::Ok;
            fill(dialog, QStringLiteral("Home"), QString::number(m_Server.port()), Password);
            testButton(&dialog)->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isTestRunning(), 30000);
            if (samePort) {
                QCOMPARE(info(&dialog), QStringLiteral("Duplicate Personal Server access parameters."));
                QCOMPARE(answers.m_Titles, QStringList { "Duplicate Personal Server Access" });
                QCOMPARE(answers.m_Texts,
                         QStringList { "The access parameters: Office, reference the same Personal Server." });
                QCOMPARE(serverNames(), QStringList { "Office" });
            } else {
                QCOMPARE(info(&dialog), QStringLiteral("Personal Server successfully added."));
                QVERIFY(answers.m_Titles.isEmpty());
            }
        });
    }

    void portlessAccessAndEditing_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("empty") << QString();
        QTest::newRow("zero") << QStringLiteral("0");
    }

    // No port stores the URL without one; editing shows -1, only a changed
    // password enables the test again, and the edit keeps the record's name.
    void portlessAccessAndEditing()
    {
        QFETCH(QString, port);
        const quint32 id = addServer(QStringLiteral("Office"), 1, Password);
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), port, Password);
            CHTTPImpl::setInactivityTimeout(1500);
            testButton(&dialog)->click();
            // Port 80 is not served here: the request fails, but what was sent
            // names no port.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isTestRunning(), 30000);
            QVERIFY(!dialog.isSaved());

            // Looked up by id and returned locked. The record was made with port 1 and now gets a
            // URL without a port, ready for the editing part below.
            QSharedPointer<CServer> office = m_Manager->getServer(id, __FILE__, __LINE__);
            QVERIFY(office);
            QVERIFY(office->setServerParameters(QStringLiteral("Office"), zqpUrl(Password, 0), false));
            {
                // The block is empty on purpose: the unlocker is there only to release the lock
                // taken by getServer(), so that the check during editing finds a count of 1.
                CServerUnlocker unlocker(office);
            }
        });
        runToEdit(QStringLiteral("Office"), [&](CDialogEditZQPSDepot &dialog) {
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditZQPSPort")->text(), QStringLiteral("-1"));
            QCOMPARE(child<QLineEdit>(&dialog, "lnEditZQPSUrl")->text(), QStringLiteral("http://127.0.0.1"));
            QVERIFY(!child<QLineEdit>(&dialog, "lnEditZQPSDepotName")->isEnabled());
            // Typing the stored password again is no change, so there is nothing to test and the
            // button stays disabled.
            type(child<QLineEdit>(&dialog, "lnEditZQPSPassword"), Password);
            QVERIFY(!testButton(&dialog)->isEnabled());
            verifyAllReleased();

            child<QLineEdit>(&dialog, "lnEditZQPSPort")->setText(QString::number(m_Server.port()));
            type(child<QLineEdit>(&dialog, "lnEditZQPSPassword"), Password + QLatin1Char('x'));
            QVERIFY(testButton(&dialog)->isEnabled());
            type(child<QLineEdit>(&dialog, "lnEditZQPSPassword"), Password);
            // The password is back at its stored value, yet the button stays enabled; by now the
            // port differs from the stored record, which has none.
            QVERIFY(testButton(&dialog)->isEnabled());
            runTest(dialog);
            QCOMPARE(info(&dialog), QStringLiteral("Personal Server successfully updated."));
            const QSharedPointer<CServer> office = m_Manager->getServer(id, __FILE__, __LINE__);
            CServerUnlocker unlocker(office);
            QCOMPARE(office->getServerURL().getPort(), int(m_Server.port()));
            QCOMPARE(office->getServerName(), QStringLiteral("Office"));
        });
    }

    void recordDeletedBeforeTheUpdate()
    {
        // The stored password differs from the one typed below, which is what enables the test
        // button.
        const quint32 id = addServer(QStringLiteral("Office"), m_Server.port(), QStringLiteral("old"));
        runToEdit(QStringLiteral("Office"), [&](CDialogEditZQPSDepot &dialog) {
            type(child<QLineEdit>(&dialog, "lnEditZQPSPassword"), Password);
            testButton(&dialog)->click();
            // The record goes right after the click, before the test waits for the reply. The ping
            // itself succeeds, and only the update finds nothing to write to.
            QVERIFY(m_Manager->deleteServer(id));
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isTestRunning(), 30000);
            QCOMPARE(info(&dialog), QStringLiteral("Error: unable to update Personal Server."));
            QVERIFY(serverNames().isEmpty());
        });
    }

    // Cancel during a test keeps the dialog open; Escape and closing end
    // the test too: a reply that comes later stores nothing.
    void leavingDuringATest_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close") << "close";
    }

    void leavingDuringATest()
    {
        QFETCH(QString, how);
        // The stalled reply keeps the test running for as long as the checks below need; a quick
        // answer could store the record first.
        QVERIFY(m_Server.addFault(QJsonObject { { "method", "POST" }, { "kind", "stall" } }));
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), QString::number(m_Server.port()), Password);
            testButton(&dialog)->click();
            QVERIFY(dialog.isTestRunning());
            QVERIFY(!child<QLineEdit>(&dialog, "lnEditZQPSPassword")->isEnabled());
            // Waits until the request has reached the process, so that leaving interrupts a
            // request under way and not one still to be sent.
            QTRY_COMPARE(m_Server.requests().size(), 1);
            QSignalSpy finished(&dialog, &QDialog::finished);
            if (how == QLatin1String("cancel")) {
                child<QPushButton>(&dialog, "pshBtnDecline")->click();
                QCOMPARE(info(&dialog), QStringLiteral("Error: aborted."));
                QVERIFY(dialog.isVisible());
            } else if (how == QLatin1String("escape")) {
                // QDialog turns Escape into a rejection, a different path from the Cancel button,
                // which keeps the dialog open here.
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else {
                dialog.close();
                QVERIFY(!dialog.isVisible());
                QCOMPARE(dialog.result(), int(QDialog::Rejected));
            }
            QVERIFY(!dialog.isTestRunning());
            // Gives a late reply time to arrive, so that the checks below would notice a record
            // stored by it.
            QTest::qWait(200);
            QVERIFY(serverNames().isEmpty());
            QVERIFY(!dialog.isSaved());
        });
    }

    // After a store, Cancel leaves with 0 and without Make Default, closing
    // the window with 1 and with it; clearState readies the kept dialog.
    void leavingAfterAStore_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("cancel") << false;
        QTest::newRow("close") << true;
    }

    void leavingAfterAStore()
    {
        QFETCH(bool, close);
        runToAdd([&](CDialogEditZQPSDepot &dialog) {
            fill(dialog, QStringLiteral("Home"), QString::number(m_Server.port()), Password);
            runTest(dialog);
            QVERIFY(dialog.isSaved());
            if (close)
                dialog.close();
            else
                child<QPushButton>(&dialog, "pshBtnDecline")->click();
            // A plain QDialog would give 0 for both ways of leaving; here closing the window after
            // a store counts as accepting it.
            QCOMPARE(dialog.result(), close ? 1 : 0);
            QCOMPARE(sSettings()->getString(SettingID::DefaultServer),
                     close ? QStringLiteral("Home") : QString());
            // The saved flag and the name outlast the closing, so whoever opened the dialog can
            // still read them. They hold until clearState() is called.
            QVERIFY(dialog.isSaved());
            QCOMPARE(dialog.getServerName(), QStringLiteral("Home"));
            dialog.clearState();
            QVERIFY(!dialog.isSaved());
            QVERIFY(!dialog.isTestRunning());
        });
    }
};

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
ZQ_GUI_TEST_MAIN(CDialogEditZQPSDepotTest)
#include "CDialogEditZQPSDepotTest.moc"
