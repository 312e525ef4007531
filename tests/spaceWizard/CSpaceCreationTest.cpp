/*
 * Drives the Space wizard through its real pages and checks what a creation leaves on the server,
 * in the database, in the queue of invitations and on the summary page. The two servers start once
 * in initTestCase(), while init() builds a new fixture, dialog answers and controller for each
 * test and cleanup() takes them down in reverse. Some tests click through the pages with
 * createNew() or createFromFolder(); others hand the request to the controller and show the
 * summary page, which starts the creation. That call returns when the creation has ended, so
 * results are checked right after it.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "../core/CSpaceTestSupport.h"
#include "../support/CGuiTest.h"
#include "CApacheDavServer.h"
#include "CModalAnswers.h"
#include "CTestHostServerProcess.h"
#include "CWizardFixture.h"
#include "RegServerCom/CInvitationMessage.h"
#include "cryptography/CUserDataCrypter.h"
#include "core/CTaskManager.h"
#include "db/CDBConnection.h"
#include "gui/CController.h"
#include "spaceWizard/CSpaceCreateNew.h"
#include "spaceWizard/CSpaceExistingChoose.h"
#include "spaceWizard/CSpaceSummaryExisting.h"
#include "spaceWizard/CSpaceSummaryNew.h"
#include "spaceWizard/CSpaceWizType.h"
#include "spaceWizard/ZQSpaceWizard.h"
#include "transfer/CServerTrustStore.h"

namespace {

// Starts the host server and also goes into the URL of the server record, so both sides have to
// use this one constant.
const QString HostPassword = QStringLiteral("70617373");

} // namespace

// The creation of a Space from the wizard against real servers on
// 127.0.0.1 (Apache with mod_dav, the test host server), the summary pages
// that show it, and the failures on the way.
class CSpaceCreationTest : public QObject
{
    Q_OBJECT

    CWizardFixture f;
    CApacheDavServer m_Dav { false };
    CTestHostServerProcess m_Host;
    QTemporaryDir m_HostRoot;
    QScopedPointer<CModalAnswers> m_Answers;
    QScopedPointer<CController> m_Controller;
    // The servers keep their folders for the whole run, so each test that creates a Space takes a
    // new number for its name and doesn't meet a collection made earlier.
    int m_Counter = 0;

    // The wizard belongs to the controller, so this pointer and the page pointers below are valid
    // until cleanup() resets it.
    ZQSpaceWizard *wizard() const { return m_Controller->wizard(); }
    // The cast isn't checked at run time: the page number and the class must be kept in step with
    // the wizard's page order.
    CSpaceSummaryNew *summaryNew() const { return static_cast<CSpaceSummaryNew *>(wizard()->page(4)); }
    CSpaceSummaryExisting *summaryExisting() const { return static_cast<CSpaceSummaryExisting *>(wizard()->page(5)); }

    quint32 davServer() const
    {
        return f.server(QStringLiteral("Apache"), QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")));
    }

    static int spaceRows() { return dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_space")).toInt(); }

    // Page 1 filled and left with Next: the summary page creates the Space.
    void createNew(const QString &name, const QString &versions, bool allDevices)
    {
        static_cast<CSpaceWizType *>(wizard()->page(0))->ui.tBtnNewSpace->click();
        auto *page = static_cast<CSpaceCreateNew *>(wizard()->page(1));
        page->ui.lnEditSpaceName->setText(name);
        page->ui.cmbBoxVersions->setEditText(versions);
        page->ui.chkBxInviteAllDevices->setChecked(allDevices);
        // Called directly so that the state of the Next button reflects the three values just set.
        page->validateInput();
        // Inside a helper a failed QVERIFY leaves only the helper; the test that called it carries
        // on, though it is marked as failed.
        QVERIFY(page->ui.pshBtnNext->isEnabled());
        page->ui.pshBtnNext->click();
    }

    void createFromFolder(const QString &folder, bool allDevices)
    {
        static_cast<CSpaceWizType *>(wizard()->page(0))->ui.tBtnExistingFolder->click();
        auto *page = static_cast<CSpaceExistingChoose *>(wizard()->page(6));
        // The answer must be queued before the click, because the folder dialog is opened and
        // answered within it.
        m_Answers->m_Folders << folder;
        page->ui.pshBtnChoosePath->click();
        page->ui.chkBxInviteAllDevices->setChecked(allDevices);
        QVERIFY(page->ui.pshBtnNext->isEnabled());
        page->ui.pshBtnNext->click();
    }

private slots:
    void initTestCase()
    {
        // Tasks of the created Spaces do not run here.
        sTaskManager()->stop();
        // The C locale uses a comma as group separator, which is what lets the typed "7,000" be
        // read as 7000. It is set before init() creates any widgets.
        QLocale::setDefault(QLocale::c());
        // A skip in initTestCase() skips all test functions, and the host server isn't started
        // then.
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
        QVERIFY(m_Host.start(m_HostRoot.path(), HostPassword));
    }

    void init()
    {
        QVERIFY(f.setUpWizard());
        // The user accepted credentials in clear text for the servers here.
        CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        CServerTrustStore::acceptPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_Host.port())));
        // The fixture object lives as long as the test class, so jobs queued by an earlier test
        // would be counted in this one.
        f.m_RegServer.m_QueuedJobs.clear();
        f.m_RegServer.m_QueueResult = true;
        m_Answers.reset(new CModalAnswers);
        m_Controller.reset(new CController);
        m_Controller->showSpaceWizard();
    }

    void cleanup()
    {
        // The controller goes first, since its wizard works with the database and login that the
        // fixture takes down last.
        m_Controller.reset();
        m_Answers.reset();
        f.tearDownWizard();
    }

    void createOnWebDav_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("allDevices");
        QTest::addColumn<int>("phase");
        QTest::newRow("new Space") << false << true << 5;
        QTest::newRow("existing folder, own devices unchecked") << true << false << 23;
    }

    void createOnWebDav()
    {
        QFETCH(bool, existing);
        QFETCH(bool, allDevices);
        QFETCH(int, phase);
        // Neither helper chooses a server, so the record has to exist before the pages are filled.
        davServer();
        const QString name = QStringLiteral("Docs%1").arg(++m_Counter);
        CSpaceSummaryPageBase *summary = nullptr;
        QString location;
        if (existing) {
            location = f.path(QStringLiteral("work"));
            // Creates the folder along with a file in it, so the existing folder isn't empty.
            QVERIFY(f.touch(location + QLatin1Char('/') + name + QStringLiteral("/kept.txt")));
            createFromFolder(location + QLatin1Char('/') + name, allDevices);
            summary = summaryExisting();
            QCOMPARE(summaryExisting()->ui.lblHostConnection->text(), QString("<b>Space has been successfully created</b>"));
        } else {
            location = f.path(QStringLiteral("spaces"));
            // Typed with a group separator of the program's locale.
            createNew(name, QStringLiteral("7,000"), allDevices);
            summary = summaryNew();
            // The two summary pages word this differently: here the sentence ends with a period,
            // on the page for existing folders it doesn't.
            QCOMPARE(summaryNew()->ui.lblHostConnection->text(), QString("<b>Space has been successfully created.</b>"));
        }
        QCOMPARE(wizard()->currentPage(), summary);
        // isHidden() is true only for a widget hidden explicitly, whereas isVisible() would also
        // be false because of a parent that isn't shown.
        QCOMPARE(summary->getBackButton()->isHidden(), true);
        QCOMPARE(summary->getNextButton()->text(), QString("OK"));
        QVERIFY(summary->getNextButton()->isEnabled());
        QVERIFY(summary->getCancelButton()->isEnabled());
        QVERIFY(!summary->isProgressRunning());

        // The server's collection.
        const QString remote = QDir(m_Dav.shareFolder()).filePath(name);
        // Looks at the folder behind the share directly on disk, independent of the program's own
        // WebDAV code.
        QVERIFY(QFileInfo(remote + QStringLiteral("/log")).isDir());
        QVERIFY(QFileInfo(remote + QStringLiteral("/data")).isDir());

        // The local record.
        QCOMPARE(spaceRows(), 1);
        // The query has no WHERE clause and depends on the single row confirmed just before.
        const quint32 id = dbtest::scalar(QStringLiteral("SELECT ID FROM tbl_space")).toUInt();
        // Only the low 16 bits are compared: a stored 0x10005 would count as 5.
        QCOMPARE(spaceColumn(id, QStringLiteral("Phase")).toInt() & 0xFFFF, phase);
        const QVariant localUser = spaceColumn(id, QStringLiteral("LocalUser"));
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT UserRights FROM tbl_user WHERE ID = %1").arg(localUser.toUInt())).toInt(),
                 0x7FF);
        // An existing folder gets 4294967295, which is -1 as an unsigned 32-bit number, the same
        // -1 the other tests pass to setSpaceRequest(). The new Space gets the typed 7000.
        QCOMPARE(spaceColumn(id, QStringLiteral("ServerVersionCount")).toUInt(), existing ? 4294967295U : 7000U);
        QByteArray key;
        QVERIFY(CUserDataCrypter(QStringLiteral("alice")).decrypt(spaceColumn(id, QStringLiteral("SpaceKey")).toByteArray(), key));
        // 32 key bytes in Base64 take 11 groups of 4 characters, the last one padded, which makes
        // 44.
        QCOMPARE(key.size(), 44);
        QCOMPARE(QByteArray::fromBase64(key).size(), 32);

        // The user's own devices are invited.
        QCOMPARE(f.m_RegServer.m_QueuedJobs.size(), 1);
        // dynamicCast() yields a null pointer for any other message type, so the next check also
        // verifies the type.
        auto invitation = f.m_RegServer.m_QueuedJobs.first().dynamicCast<CInvitationMessage>();
        QVERIFY(invitation);
        QVERIFY(invitation->invOwnInvitation);
        // The check box affects only the devices already registered. With it cleared, the
        // invitation is still sent and still covers future devices.
        QCOMPARE(invitation->invRegisteredDevices, allDevices);
        QVERIFY(invitation->invFutureDevices);
        // For a new Space the page holds the parent folder and the name is appended to it; for an
        // existing folder the chosen path is itself the root. Both give location/name.
        QCOMPARE(spaceColumn(id, QStringLiteral("SpaceRoot")).toString(), location + QLatin1Char('/') + name);
    }

    void summaryTexts()
    {
        const quint32 id = f.server(QStringLiteral("My Server"), QStringLiteral("dav://u:p@127.0.0.1:1/x/"));
        m_Controller->setSpaceRequest(QStringLiteral("Photos"), CPath(f.path(QStringLiteral("spaces"))), id, true, -1, true);
        // setSpaceData() alone fills both summary pages. The page isn't shown through showPage(),
        // which is the step that starts a creation.
        wizard()->setSpaceData(QStringLiteral("Photos"), CPath(f.path(QStringLiteral("spaces"))), int(id));
        QCOMPARE(summaryNew()->ui.lblSubline->text(), QString("Step: 3/3     Space: Photos"));
        QCOMPARE(summaryNew()->ui.txtEditServer->toPlainText(), QString("My Server"));
        QCOMPARE(summaryNew()->ui.lbSpaceName->text(), QString("Photos"));
        QCOMPARE(summaryNew()->ui.txtEditPath->toPlainText(), f.path(QStringLiteral("spaces")));
        QCOMPARE(summaryExisting()->ui.lblHostConnection->text(), QString("<b>Connecting to Server</b>"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("shown");
        QTest::newRow("record deleted") << "deleted" << "<b>An error has occurred:</b> Error creating Space ...";
        // An empty text means that only the common beginning of the message is checked, since the
        // rest depends on what the connection reports.
        QTest::newRow("no server answers") << "closed" << QString();
        QTest::newRow("server refuses") << "refuses" << QString();
        QTest::newRow("local creation fails") << "local" << "<b>An error has occurred:</b> A database error occurred when creating the Space.";
    }

    void failures()
    {
        QFETCH(QString, record);
        QFETCH(QString, shown);
        quint32 id = 0;
        if (record == QLatin1String("deleted")) {
            id = f.server(QStringLiteral("Gone"), QStringLiteral("dav://u:p@127.0.0.1:1/x/"));
            // The id stays in use after its record is gone, as if the server had been deleted
            // while the wizard was open.
            QVERIFY(sSpaceManager()->deleteServer(id));
        } else if (record == QLatin1String("closed")) {
            QTcpServer probe;
            // Listening without a port number lets the system pick a free one. Once the probe is
            // closed nothing listens there, so a connection is refused quickly instead of timing
            // out.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            id = f.server(QStringLiteral("Closed"), QStringLiteral("dav://u:p@127.0.0.1:%1/x/").arg(port));
            CServerTrustStore::acceptPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        } else if (record == QLatin1String("refuses")) {
            // The collection cannot be made below a parent that is missing.
            id = f.server(QStringLiteral("Refuses"), QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav"))
                                                        + QStringLiteral("missing/parent/"));
        } else {
            id = davServer();
            // The server side can succeed here; what fails is the insertion of the local record.
            CDBConnection::current()->faultInjection().failExecution(QStringLiteral("INSERT INTO tbl_space"));
        }
        m_Controller->setSpaceRequest(QStringLiteral("Failing%1").arg(++m_Counter), CPath(f.path(QStringLiteral("spaces"))),
                                      id, true, -1, true);
        wizard()->showPage(summaryNew(), true);
        // Cleared before the first check, because a failing check leaves the function and the
        // fault would then hit later statements.
        CDBConnection::current()->faultInjection().clear();
        QCOMPARE(summaryNew()->ui.lblHeadline->text(), QString("<b>Space creation failed</b>"));
        const QString text = summaryNew()->ui.lblHostConnection->text();
        QVERIFY2(text.startsWith(QLatin1String("<b>An error has occurred:</b> ")), qPrintable(text));
        if (!shown.isEmpty())
            QCOMPARE(text, shown);
        QVERIFY(summaryNew()->ui.lblHostConnection->wordWrap());
        QCOMPARE(summaryNew()->ui.lblHostConnection->width(), 400);
        QVERIFY(summaryNew()->ui.pshBtnNext->isEnabled());
        QVERIFY(!summaryNew()->ui.pshBtnInviteMembers->isEnabled());
        QVERIFY(!m_Controller->isCreationRunning());
        // No failure may leave half a Space behind: neither a local row nor an invitation for the
        // user's devices.
        QCOMPARE(spaceRows(), 0);
        QVERIFY(f.m_RegServer.m_QueuedJobs.isEmpty());

        // OK closes the wizard; the next opening restores the label's width.
        QTest::keyClick(summaryNew(), Qt::Key_Return);
        // No current page is how the wizard shows that it has been closed.
        QVERIFY(!wizard()->currentPage());
        m_Controller->showSpaceWizard();
        wizard()->setSpaceData(QStringLiteral("Again"), CPath(f.path(QStringLiteral("spaces"))), int(id));
        QCOMPARE(summaryNew()->ui.lblHostConnection->maximumWidth(), QWIDGETSIZE_MAX);
        QCOMPARE(summaryNew()->ui.lblHostConnection->minimumWidth(), 0);
    }

    // The server's text is shown, never interpreted.
    void errorTextIsEscaped()
    {
        wizard()->setCreationResult(false, QStringLiteral("<img src=x> & more"));
        QCOMPARE(summaryNew()->ui.lblHostConnection->text(),
                 QString("<b>An error has occurred:</b> &lt;img src=x&gt; &amp; more"));
        wizard()->setCreationResult(false, QString());
        // Without an error text only the fixed beginning remains, including its trailing space.
        QCOMPARE(summaryNew()->ui.lblHostConnection->text(), QString("<b>An error has occurred:</b> "));
    }

    void invalidServerUrl()
    {
        const quint32 id = f.server(QStringLiteral("Broken"), QStringLiteral("dav://"));
        // The record is accepted although its URL has no host, so the fault comes to light when
        // the Space is created.
        QVERIFY(id);
        m_Controller->setSpaceRequest(QStringLiteral("Broken"), CPath(f.path(QStringLiteral("spaces"))), id, true, -1, true);
        wizard()->showPage(summaryNew(), true);
        QCOMPARE(summaryNew()->ui.lblHostConnection->text(),
                 QString("<b>An error has occurred:</b> Invalid URL in server parameters."));
    }

    // While the server is contacted the creation counts as running, OK and
    // Return do nothing and the dots grow; the flag is cleared afterwards.
    void whileConnecting()
    {
        QTcpServer silent;
        // Connections are accepted by the system while the server sends no reply, which keeps the
        // creation waiting for as long as the test needs.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const quint32 id = f.server(QStringLiteral("Silent"), QStringLiteral("dav://u:p@127.0.0.1:%1/x/").arg(silent.serverPort()));
        CServerTrustStore::acceptPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())));
        m_Controller->setSpaceRequest(QStringLiteral("Slow"), CPath(f.path(QStringLiteral("spaces"))), id, true, -1, true);
        // The three flags start with the opposite of what is expected, so the checks below fail if
        // the timer's function never gets to its end.
        bool running = false;
        bool okEnabled = true;
        bool stillShown = false;
        QString dots;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            const QString now = summaryNew()->ui.lblHostConnectionProgress->text();
            // Waits for the second dot, which proves that the display is moving and not just set
            // once.
            if (now.size() < 2)
                return;
            // Stopped before the key press, so the function can't run again while that event is
            // handled.
            probe.stop();
            running = m_Controller->isCreationRunning();
            okEnabled = summaryNew()->ui.pshBtnNext->isEnabled();
            QTest::keyClick(summaryNew(), Qt::Key_Return);
            stillShown = wizard()->currentPage() == summaryNew();
            dots = now;
            // The server never answers: end its connections.
            while (QTcpSocket *socket = silent.nextPendingConnection())
                socket->abort();
            // Closing the server as well makes another attempt fail at once; otherwise showPage()
            // would keep waiting.
            silent.close();
        });
        probe.start(50);
        // Blocks until the creation has failed, but timers run meanwhile, which is why the probe
        // has to be started beforehand.
        wizard()->showPage(summaryNew(), true);
        QVERIFY(running);
        QVERIFY(!okEnabled);
        QVERIFY(stillShown);
        QCOMPARE(dots, QString(".."));
        QVERIFY(!m_Controller->isCreationRunning());
        QCOMPARE(summaryNew()->ui.lblHeadline->text(), QString("<b>Space creation failed</b>"));
    }

    void dotsStartAgainAfterTwentyOne()
    {
        summaryNew()->initPage();
        // 21 dots are the longest display: the next tick starts again with one instead of adding a
        // 22nd. Setting the text directly spares waiting for 21 ticks.
        summaryNew()->ui.lblHostConnectionProgress->setText(QString(21, QLatin1Char('.')));
        QTRY_COMPARE(summaryNew()->ui.lblHostConnectionProgress->text(), QString("."));
        QTRY_COMPARE(summaryNew()->ui.lblHostConnectionProgress->text(), QString(".."));
        wizard()->setCreationResult(true, QString());
        QVERIFY(!summaryNew()->isProgressRunning());
        QVERIFY(summaryNew()->ui.lblHostConnectionProgress->text().isEmpty());
    }

    void personalServerWithOtherAddress_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("announced");
        // This row already contains the real port, while the next one keeps its %1 for the test to
        // fill in. The host server is running by now, as initTestCase() comes before the data
        // functions.
        QTest::newRow("other host") << "otherhost" << QStringLiteral("localhost:%1").arg(m_Host.port());
        QTest::newRow("other port") << "otherport" << "127.0.0.1:%1";
    }

    void personalServerWithOtherAddress()
    {
        QFETCH(QString, variant);
        QFETCH(QString, announced);
        const QString recordUrl = m_Host.url(QStringLiteral("zqp"), QStringLiteral("s42"), HostPassword, QStringLiteral("/spaces"));
        const quint32 id = f.server(QStringLiteral("Home"), recordUrl);
        // Makes the host server announce an address that differs from the local record in its
        // answer to NEWSPACE.
        QVERIFY(m_Host.addFault({ { "method", "NEWSPACE" }, { "path", "" }, { "kind", variant } }));
        createNew(QStringLiteral("Home%1").arg(++m_Counter), QStringLiteral("unlimited"), true);
        QCOMPARE(summaryNew()->ui.lblHeadline->text(), QString("<b>Space successfully created</b>"));
        QCOMPARE(m_Answers->m_Titles, QStringList({ "Warning: URL's Differ" }));
        const QString record = QStringLiteral("127.0.0.1:%1").arg(m_Host.port());
        QCOMPARE(m_Answers->m_Texts.first(),
                 QStringLiteral("The URL in the ZQPS server configuration: %1, differs from the URL specified locally "
                                "in the Server (Home) information: %2. The locally specified URL, %2, will be used.")
                     .arg(announced.contains(QLatin1String("%1")) ? announced.arg(m_Host.port() + 1) : announced, record));
        const quint32 spaceID = dbtest::scalar(QStringLiteral("SELECT ID FROM tbl_space")).toUInt();
        QSharedPointer<CSpace> space = CMemberFixture::space(spaceID);
        QVERIFY(space);
        const CTransferUrl url = space->getSpaceURL();
        // The URL is copied out and the Space unlocked before the comparisons, since a failing one
        // would leave the function with the lock still held.
        space->unlock();
        QCOMPARE(url.getType(), CTransferUrl::eZQP);
        QCOMPARE(url.getHost(), QString("127.0.0.1"));
        // Host and port come from the local record, not from the server's announcement, as the
        // warning said.
        QCOMPARE(url.getPort(), int(m_Host.port()));
        QCOMPARE(url.getUserName(), QString("s42"));
        QCOMPARE(url.getPassword(), HostPassword);
        Q_UNUSED(id);
    }
};

ZQ_GUI_TEST_MAIN(CSpaceCreationTest)
#include "CSpaceCreationTest.moc"
