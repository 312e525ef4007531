/*
 * Tests CDialogEditProxySettings with a real tinyproxy, a local ping server and a settings file in
 * a temporary folder, all provided by CProxyTestFixture. OK either stores the choice at once or
 * first requests ping.xml through the chosen proxy; only a good answer stores and accepts, while a
 * failure shows a message and leaves the stored group alone. The tests watch this in the widgets,
 * the stored group, the server's request count and the proxy's log. These and the application
 * proxy are shared, so init and cleanup reset settings and proxy around each row, and counts are
 * compared with a value taken before.
 */
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTcpServer>
#include <QtTest>

#include "CGuiTest.h"
#include "CProxyTestFixture.h"
#include "CServerDialogInput.h"
#include "gui/dialogs/CDialogEditProxySettings.h"
#include "transfer/ATransfer.h"
#include "transfer/CPacScript.h"

namespace {

// Finds a widget by its object name and its class; the right name on another class counts as
// missing. qFatal then ends the whole test program, so callers may use the pointer without a
// check.
template <class T>
T *child(QObject *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Returned in place of a message when the wait runs out, so the comparison in the test fails with
// a readable text.
const char *const TestTimeout = "no result in time";

} // namespace

// Catches the ping URL that a test handing an HTML reply opens in the
// desktop's browser.
class CUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> m_Urls;

public slots:
    // Has to stay a slot: QDesktopServices finds it through the meta-object by the name given to
    // setUrlHandler.
    void openUrl(const QUrl &url) { m_Urls.append(url); }
};

class CDialogEditProxySettingsTest : public QObject
{
    Q_OBJECT

private:
    CProxyTestFixture m_Fixture;
    CUrlCatcher m_UrlCatcher;
    // Built by init and destroyed by cleanup for each row. Declared last, so it is also the first
    // member to go if the test object is destroyed with a dialog still in it.
    std::unique_ptr<CDialogEditProxySettings> m_Dialog;

    QString pingUrl() const { return m_Fixture.m_RegServer.url() + QStringLiteral("ping.xml"); }
    // Looked up again on each call, because init replaces the dialog and a kept pointer would
    // dangle.
    QLabel *message() { return child<QLabel>(m_Dialog.get(), "lblErrorsText"); }
    QPushButton *okButton()
    {
        return child<QDialogButtonBox>(m_Dialog.get(), "dbbSubNavi")->button(QDialogButtonBox::Ok);
    }
    QPushButton *cancelButton()
    {
        return child<QDialogButtonBox>(m_Dialog.get(), "dbbSubNavi")->button(QDialogButtonBox::Cancel);
    }

    // click() sends the same signals as a user's choice, so the dialog updates its fields.
    void choose(const char *button) { child<QRadioButton>(m_Dialog.get(), button)->click(); }

    // Typed key by key (non-ASCII letters too); emptied even while disabled.
    void typeHost(const QString &host)
    {
        QLineEdit *edit = child<QLineEdit>(m_Dialog.get(), "lnEditHttpProxy");
        edit->clear();
        if (!host.isEmpty())
            ServerDialogInput::type(edit, host);
    }

    // The button comes first, because the host field takes typed keys only while it is enabled.
    void chooseManual(const QString &host, int port)
    {
        choose("rdBtnManualProxy");
        typeHost(host);
        child<QSpinBox>(m_Dialog.get(), "spinBPortHttp")->setValue(port);
    }

    // Presses OK; true when the dialog accepted within the time.
    bool pressOkAndWaitForAccept()
    {
        // The spy is connected before the click, since the dialog may accept within the click
        // itself. Then the count is already 1, and wait() would look for a second signal in vain.
        QSignalSpy accepted(m_Dialog.get(), &QDialog::accepted);
        okButton()->click();
        return accepted.count() == 1 || accepted.wait(30000);
    }

    // Presses OK and waits for the test to end with a message.
    QString pressOkAndWaitForMessage()
    {
        okButton()->click();
        // Needs both a finished test and a text. The condition is checked before any waiting, so a
        // refusal within the click returns at once.
        if (!QTest::qWaitFor([this] { return !m_Dialog->isTestRunning() && !message()->text().isEmpty(); }, 30000))
            return QString::fromLatin1(TestTimeout);
        return message()->text();
    }

    // Writes the script into the fixture's folder and returns its path, or an empty string when
    // the file cannot be opened. The QFile closes on return, so the script is complete on disk
    // before the dialog reads it. A second call with the same name replaces the first script.
    QString pacFile(const QString &name, const QString &script)
    {
        const QString path = m_Fixture.m_Dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(script.toUtf8());
        return path;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips all tests of this class.
        if (!CTinyProxy::isAvailable())
            QSKIP("tinyproxy is not installed");
        QVERIFY(m_Fixture.setUp());
        // From here on http links given to QDesktopServices end up in m_UrlCatcher, and no browser
        // starts.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_UrlCatcher, "openUrl");
    }

    void cleanupTestCase()
    {
        // The handler is registered for the whole process, so it is taken out while m_UrlCatcher
        // still exists.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        CProxyTestFixture::resetApplicationProxy();
    }

    void init()
    {
        // Both values are static and outlive a dialog. Single tests change them to 200, so they go
        // back to 0 before each row.
        CDialogEditProxySettings::setTimeLineDuration(0);
        CPacScript::setTimeLimit(0);
        QVERIFY(m_Fixture.servePing(QStringLiteral("pong")));
        // Written empty first, so keys such as PacFile or the credentials of an earlier row do not
        // reach this one.
        m_Fixture.settingsFile()->writeGroup(QStringLiteral("ProxySettings"), QVariantMap());
        // NoProxy has the value 2 in QNetworkProxy. The later checks that Type is still 2
        // therefore prove that nothing was stored.
        CProxyTestFixture::store(QNetworkProxy::NoProxy);
        CProxyTestFixture::resetApplicationProxy();
        m_UrlCatcher.m_Urls.clear();
        // Built only after the settings are in place, because the dialog loads them when it is
        // constructed.
        m_Dialog = std::make_unique<CDialogEditProxySettings>();
        m_Dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_Dialog.get()));
    }

    void cleanup()
    {
        m_Dialog.reset();
        // Set by automaticProxyStoresTheSystemProxy. Removing it here works even if that test
        // stops halfway.
        qunsetenv("http_proxy");
        CProxyTestFixture::resetApplicationProxy();
    }

    void noProxyIsStoredWithoutATest()
    {
        // Starts from a stored HTTP proxy, so the Type of 2 at the end must come from this OK and
        // not from init.
        CProxyTestFixture::store(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_Fixture.m_Proxy.port());
        m_Dialog->loadSettings();
        const int requests = m_Fixture.pingRequests();
        choose("rdBtnNoProxy");
        QVERIFY(pressOkAndWaitForAccept());
        QCOMPARE(CProxyTestFixture::storedGroup().value(QStringLiteral("Type")).toInt(), 2);
        // The same count as before shows that no ping was sent.
        QCOMPARE(m_Fixture.pingRequests(), requests);
    }

    // The host is stored and applied without the blanks typed around it.
    void manualProxyIsTestedStoredAndApplied()
    {
        chooseManual(QStringLiteral(" 127.0.0.1 "), m_Fixture.m_Proxy.port());
        QTest::keyClicks(child<QLineEdit>(m_Dialog.get(), "lnEditUsername"), QStringLiteral("alice"));
        QTest::keyClicks(child<QLineEdit>(m_Dialog.get(), "lnEditPassword"), QStringLiteral("s3cret-word"));
        QVERIFY(pressOkAndWaitForAccept());

        // The entry in the log proves that the ping went through tinyproxy and not straight to the
        // server.
        QVERIFY2(m_Fixture.m_Proxy.log().contains(QLatin1String("/reg/ping.xml")), qPrintable(m_Fixture.m_Proxy.log()));
        const QVariantMap group = CProxyTestFixture::storedGroup();
        QCOMPARE(group.value(QStringLiteral("Host")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(group.value(QStringLiteral("Port")).toUInt(), uint(m_Fixture.m_Proxy.port()));
        // 3 is QNetworkProxy::HttpProxy.
        QCOMPARE(group.value(QStringLiteral("Type")).toInt(), 3);
        // The credentials reach the file only encrypted.
        QVERIFY(group.contains(QStringLiteral("EncryptedUserName")));
        QVERIFY(group.contains(QStringLiteral("EncryptedPassword")));
        QVERIFY(!group.contains(QStringLiteral("UserName")));
        QVERIFY(!group.contains(QStringLiteral("Password")));
        // Writes pending settings to disk. Without it the raw file might lack the group, and the
        // search for the password would pass without proving anything.
        m_Fixture.settingsFile()->sync();
        QFile file(m_Fixture.m_Dir.filePath(QStringLiteral("korvalink.settings")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Base64 is searched for as well, since a merely encoded password would not show up as
        // plain text.
        QVERIFY(!text.contains("s3cret-word") && !text.contains(QByteArray("s3cret-word").toBase64()));
        // The password must come back readable through the settings object; otherwise a dialog
        // that simply dropped it would pass the checks above.
        QCOMPARE(m_Fixture.settingsFile()->getProxySettings().proxy.password(), QStringLiteral("s3cret-word"));

        // An accepted proxy takes effect for the whole application at once, not only after the
        // next start.
        const QNetworkProxy applied = QNetworkProxy::applicationProxy();
        QCOMPARE(applied.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(applied.hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(applied.port(), m_Fixture.m_Proxy.port());
    }

    // reply is what the ping server answers, closedPort aims the dialog at a port without a
    // listener, and opensBrowser tells whether the ping URL is to be opened. The first row has no
    // expected text, because the test checks only the form of a connection error.
    void failedTestsStoreNothing_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("opensBrowser");
        QTest::newRow("closed port") << QString() << true << QString() << false;
        QTest::newRow("html page") << QStringLiteral("<html><body>Please log in</body></html>") << false
                                   << QStringLiteral("Korvalink has been redirected to an unknown website") << true;
        const qint32 code = ATransfer::eHostServerErrorFileOrDirNotFound;
        QTest::newRow("error code")
            << QStringLiteral("<?xml version='1.0'?><ostrasharing><status>0</status><errorcode>%1</errorcode>"
                              "</ostrasharing>")
                   .arg(code)
            << false << QStringLiteral("Error: ") + ATransfer::getErrorText(code) << false;
        // The row before has status 0 with an error code, this one status 1 with error code 0. So
        // either field alone must be enough to fail the test.
        QTest::newRow("status")
            << QStringLiteral("<?xml version='1.0'?><ostrasharing><status>1</status><errorcode>0</errorcode>"
                              "</ostrasharing>")
            << false << QStringLiteral("Error: ") + ATransfer::getStatusText(1) << false;
    }

    void failedTestsStoreNothing()
    {
        QFETCH(QString, reply);
        QFETCH(bool, closedPort);
        QFETCH(QString, expected);
        QFETCH(bool, opensBrowser);
        // Without a reply of its own a row keeps the "pong" that init serves.
        if (!reply.isEmpty())
            QVERIFY(m_Fixture.servePing(reply));
        quint16 port = m_Fixture.m_Proxy.port();
        if (closedPort) {
            // Listening without a port number makes the system pick a free one. Once the probe is
            // closed nothing listens there, and a connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
            probe.close();
        }
        chooseManual(QStringLiteral("127.0.0.1"), port);
        QSignalSpy accepted(m_Dialog.get(), &QDialog::accepted);
        const QString shown = pressOkAndWaitForMessage();
        if (closedPort) {
            QVERIFY2(shown.startsWith(QLatin1String("Error: ")), qPrintable(shown));
            // "Error: " has 7 characters, so a longer text means that a reason follows it.
            QVERIFY2(shown != QLatin1String("Error: Unknown Error") && shown.size() > 7, qPrintable(shown));
        } else {
            QCOMPARE(shown, expected);
        }
        QCOMPARE(accepted.count(), 0);
        // The user must be able to correct the input and try again.
        QVERIFY(okButton()->isEnabled());
        QCOMPARE(CProxyTestFixture::storedGroup().value(QStringLiteral("Type")).toInt(), 2);
        if (opensBrowser) {
            QCOMPARE(m_UrlCatcher.m_Urls.size(), 1);
            // The query is left out of the comparison, since pingUrl() has none.
            QCOMPARE(m_UrlCatcher.m_Urls.first().toString(QUrl::RemoveQuery), pingUrl());
        } else {
            QVERIFY(m_UrlCatcher.m_Urls.isEmpty());
        }
    }

    void scriptIsTestedThroughItsProxy()
    {
        // The script names the test proxy for any URL, so a ping in the proxy's log shows that the
        // script's answer was used.
        const QString path = pacFile(QStringLiteral("proxy.pac"),
                                     QStringLiteral("function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:%1'; }")
                                         .arg(m_Fixture.m_Proxy.port()));
        choose("rdBtnAutomaticProxyURI");
        QVERIFY(child<QLineEdit>(m_Dialog.get(), "lnEditAutomaticProxyURI")->isEnabled());
        child<QLineEdit>(m_Dialog.get(), "lnEditAutomaticProxyURI")->setText(path);
        // The log keeps growing from test to test, so only the difference counts: exactly one more
        // ping.
        const int seen = m_Fixture.m_Proxy.log().count(QLatin1String("/reg/ping.xml"));
        QVERIFY(pressOkAndWaitForAccept());
        QCOMPARE(m_Fixture.m_Proxy.log().count(QLatin1String("/reg/ping.xml")), seen + 1);
        const QVariantMap group = CProxyTestFixture::storedGroup();
        // 6 lies beyond the types of QNetworkProxy, which end at 5, and stands for the script
        // choice; its location is kept under PacFile.
        QCOMPARE(group.value(QStringLiteral("Type")).toInt(), 6);
        QCOMPARE(group.value(QStringLiteral("PacFile")).toString(), path);
    }

    // Two refusals are told apart. A script that can be read but yields no proxy gives the message
    // with the host it was asked about; a location that cannot be read gives the other one.
    void badScriptsAreRefused_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");
        const QString failed = QStringLiteral("Failes to request proxy for host '127.0.0.1'");
        const QString unreadable = QStringLiteral("Unable to read proxy configuration");
        QTest::newRow("no entry function") << QStringLiteral("function other() { return 'DIRECT'; }") << QString() << failed;
        QTest::newRow("throws") << QStringLiteral("function FindProxyForURL(u, h) { throw 'no'; }") << QString() << failed;
        QTest::newRow("loops") << QStringLiteral("function FindProxyForURL(u, h) { for (;;) {} }") << QString() << failed;
        QTest::newRow("not a script") << QStringLiteral("<html>no script</html>") << QString() << failed;
        QTest::newRow("missing file") << QString() << QStringLiteral("/nonexistent/proxy.pac") << unreadable;
        QTest::newRow("empty location") << QString() << QString() << unreadable;
    }

    void badScriptsAreRefused()
    {
        QFETCH(QString, script);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        // Ends the "loops" row soon: its script never returns and is broken off at this limit.
        CPacScript::setTimeLimit(200);
        // Rows with a script get their location from the file written here. In "empty location"
        // both stay empty, and the dialog sees an empty field.
        if (!script.isEmpty())
            location = pacFile(QStringLiteral("bad.pac"), script);
        choose("rdBtnAutomaticProxyURI");
        child<QLineEdit>(m_Dialog.get(), "lnEditAutomaticProxyURI")->setText(location);
        const int requests = m_Fixture.pingRequests();
        okButton()->click();
        // Read right after the click without waiting, because the script is evaluated within the
        // click and refused before any ping is sent.
        QCOMPARE(message()->text(), expected);
        QVERIFY(!m_Dialog->isTestRunning());
        QCOMPARE(CProxyTestFixture::storedGroup().value(QStringLiteral("Type")).toInt(), 2);
        QCOMPARE(m_Fixture.pingRequests(), requests);
    }

    void automaticProxyStoresTheSystemProxy()
    {
        // The system proxy is taken from this variable, so it is set before the automatic choice
        // is made.
        qputenv("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(m_Fixture.m_Proxy.port()).toLatin1());
        choose("rdBtnAutomaticProxy");
        QVERIFY(pressOkAndWaitForAccept());
        const QVariantMap group = CProxyTestFixture::storedGroup();
        // 0 is QNetworkProxy::DefaultProxy. The host and port found at this moment are stored
        // along with it.
        QCOMPARE(group.value(QStringLiteral("Type")).toInt(), 0);
        QCOMPARE(group.value(QStringLiteral("Host")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(group.value(QStringLiteral("Port")).toUInt(), uint(m_Fixture.m_Proxy.port()));

        // A new dialog has to restore the choice from the settings. It shows the host and port
        // that were found, but the field is locked, as they were not typed in.
        CDialogEditProxySettings next;
        QVERIFY(child<QRadioButton>(&next, "rdBtnAutomaticProxy")->isChecked());
        QCOMPARE(child<QLineEdit>(&next, "lnEditHttpProxy")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(child<QSpinBox>(&next, "spinBPortHttp")->value(), int(m_Fixture.m_Proxy.port()));
        QVERIFY(!child<QLineEdit>(&next, "lnEditHttpProxy")->isEnabled());
    }

    // The field takes a host and nothing else, so a scheme, a port or a path makes it invalid. The
    // colons of an IPv6 address are accepted in brackets, and blanks are accepted around the host
    // but not inside it.
    void hostField_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("valid");
        QTest::newRow("bare host") << QStringLiteral("proxy.example") << true;
        QTest::newRow("upper case") << QStringLiteral("Proxy.EXAMPLE") << true;
        QTest::newRow("IPv6 address") << QStringLiteral("[::1]") << true;
        QTest::newRow("international name") << QStringLiteral("b\u00fccher.example") << true;
        QTest::newRow("blanks around") << QStringLiteral(" proxy.example ") << true;
        QTest::newRow("address") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("scheme") << QStringLiteral("http://proxy.example") << false;
        QTest::newRow("port") << QStringLiteral("proxy.example:3128") << false;
        QTest::newRow("path") << QStringLiteral("proxy.example/path") << false;
        QTest::newRow("blank inside") << QStringLiteral("proxy example") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void hostField()
    {
        QFETCH(QString, host);
        QFETCH(bool, valid);
        chooseManual(host, 3128);
        QLineEdit *edit = child<QLineEdit>(m_Dialog.get(), "lnEditHttpProxy");
        const QColor base = edit->palette().color(QPalette::Base);
        // This colour marks an invalid host. The comparison works both ways: valid rows must not
        // have it, invalid ones must.
        QCOMPARE(base == QColor(255, 130, 130), !valid);
        QCOMPARE(okButton()->isEnabled(), valid);
        // Another choice makes the form valid again.
        choose("rdBtnNoProxy");
        QVERIFY(okButton()->isEnabled());
        QVERIFY(edit->palette().color(QPalette::Base) != QColor(255, 130, 130));
    }

    void portRules()
    {
        QSpinBox *port = child<QSpinBox>(m_Dialog.get(), "spinBPortHttp");
        QCOMPARE(port->minimum(), 1);
        QCOMPARE(port->maximum(), 65535);
        // A stored port of 0 lies below the minimum of the spin box; the dialog puts in 8080
        // instead of the 1 it would be clipped to.
        CProxyTestFixture::store(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 0);
        m_Dialog->loadSettings();
        QCOMPARE(port->value(), 8080);

        // A port without a host is stored as 0.
        choose("rdBtnNoProxy");
        typeHost(QString());
        // Entered as 3128, yet expected as 0 below, because the host is empty.
        port->setValue(3128);
        QVERIFY(pressOkAndWaitForAccept());
        QCOMPARE(CProxyTestFixture::storedGroup().value(QStringLiteral("Port")).toUInt(), 0u);
    }

    // Two clicks lead to Normal and back to Password. The typed text, the OK button and the open
    // dialog must come through both unchanged.
    void showPasswordOnlySwitchesTheEcho()
    {
        chooseManual(QStringLiteral("proxy.example"), 3128);
        QLineEdit *password = child<QLineEdit>(m_Dialog.get(), "lnEditPassword");
        password->setText(QStringLiteral("secret"));
        QCheckBox *show = child<QCheckBox>(m_Dialog.get(), "chkBoxShowPassword");
        show->click();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        show->click();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->text(), QStringLiteral("secret"));
        QVERIFY(okButton()->isEnabled());
        QVERIFY(m_Dialog->isVisible());
    }

    void cancelDuringATestKeepsTheDialogOpen()
    {
        // The answer is held back, which leaves time to cancel while the request is under way.
        QVERIFY(m_Fixture.servePing(QStringLiteral("pong"), 1500));
        chooseManual(QStringLiteral("127.0.0.1"), m_Fixture.m_Proxy.port());
        const int requests = m_Fixture.pingRequests();
        const int proxied = m_Fixture.proxiedPings();
        okButton()->click();
        QVERIFY(m_Dialog->isTestRunning());
        QVERIFY(!okButton()->isEnabled());
        // Waits until the proxy has seen the request, so Cancel meets a ping that is really on its
        // way and not one still to be sent.
        QTRY_VERIFY_WITH_TIMEOUT(m_Fixture.proxiedPings() > proxied, 20000);
        // Here Cancel ends only the test and leaves the dialog ready for another try.
        cancelButton()->click();
        QVERIFY(m_Dialog->isVisible());
        QVERIFY(!m_Dialog->isTestRunning());
        QVERIFY(okButton()->isEnabled());
        // The late answer changes nothing.
        QTRY_VERIFY_WITH_TIMEOUT(m_Fixture.pingRequests() > requests, 20000);
        // Gives the answer time to travel back, so a wrong reaction would show in the checks that
        // follow.
        QTest::qWait(100);
        QVERIFY(m_Dialog->isVisible());
        QCOMPARE(CProxyTestFixture::storedGroup().value(QStringLiteral("Type")).toInt(), 2);
    }

    // The bar is full after 200 while the answer takes 1500, so for a while a test is running
    // behind a full bar. Cancel then rejects the dialog instead of only ending the test, and the
    // answer that still arrives must neither accept nor store.
    void lateSuccessAfterTheTimeLineStoresNothing()
    {
        CDialogEditProxySettings::setTimeLineDuration(200);
        QVERIFY(m_Fixture.servePing(QStringLiteral("pong"), 1500));
        chooseManual(QStringLiteral("127.0.0.1"), m_Fixture.m_Proxy.port());
        const int requests = m_Fixture.pingRequests();
        // Both spies are connected before OK, so no signal of this run is missed.
        QSignalSpy accepted(m_Dialog.get(), &QDialog::accepted);
        QSignalSpy rejected(m_Dialog.get(), &QDialog::rejected);
        okButton()->click();
        QProgressBar *bar = child<QProgressBar>(m_Dialog.get(), "progressBar");
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(m_Dialog->isTestRunning());
        cancelButton()->click();
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!m_Dialog->isVisible());
        // The ping reaches the server even though the dialog is closed, so the checks below really
        // cover a late success.
        QTRY_VERIFY_WITH_TIMEOUT(m_Fixture.pingRequests() > requests, 20000);
        QTest::qWait(100);
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(CProxyTestFixture::storedGroup().value(QStringLiteral("Type")).toInt(), 2);
    }

    // Escape ends the running test and closes the dialog in one step, unlike a Cancel pressed
    // early in a test.
    void escapeEndsTheTest()
    {
        QVERIFY(m_Fixture.servePing(QStringLiteral("pong"), 1000));
        chooseManual(QStringLiteral("127.0.0.1"), m_Fixture.m_Proxy.port());
        okButton()->click();
        QVERIFY(m_Dialog->isTestRunning());
        QTest::keyClick(m_Dialog.get(), Qt::Key_Escape);
        QVERIFY(!m_Dialog->isVisible());
        QVERIFY(!m_Dialog->isTestRunning());
    }

    // The dialog a credentials prompt repeats is the one shown; a second
    // dialog over it gives it back when it goes.
    void shownInstance()
    {
        QCOMPARE(CDialogEditProxySettings::shownInstance(), m_Dialog.get());
        {
            // Constructed but not shown yet, so the first dialog still counts as the shown one.
            CDialogEditProxySettings second;
            QCOMPARE(CDialogEditProxySettings::shownInstance(), m_Dialog.get());
            second.show();
            QCOMPARE(CDialogEditProxySettings::shownInstance(), &second);
        }
        // The second dialog was destroyed without being hidden first; its destruction alone must
        // give the place back and leave no dangling pointer.
        QCOMPARE(CDialogEditProxySettings::shownInstance(), m_Dialog.get());
        CDialogEditProxySettings third;
        third.show();
        // Hiding gives the place back as well, while the third dialog still exists.
        third.hide();
        QCOMPARE(CDialogEditProxySettings::shownInstance(), m_Dialog.get());
        // With the last visible dialog hidden there is none to return, so the result is null.
        m_Dialog->hide();
        QCOMPARE(CDialogEditProxySettings::shownInstance(), nullptr);
    }

    // In QNetworkProxy these are the SOCKS5, the HTTP caching and the FTP caching type, for which
    // the dialog has no button.
    void unknownStoredTypeChoosesNothing_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("1") << 1;
        QTest::newRow("4") << 4;
        QTest::newRow("5") << 5;
    }

    // Such a file was not written by this program: nothing is offered as
    // chosen and OK stores nothing until the user chooses.
    void unknownStoredTypeChoosesNothing()
    {
        QFETCH(int, type);
        CProxyTestFixture::store(type, QStringLiteral("proxy.example"), 3128);
        // m_Dialog was loaded by init before this type was stored, so a new dialog is needed to
        // read it.
        CDialogEditProxySettings dialog;
        dialog.show();
        for (const char *name : { "rdBtnNoProxy", "rdBtnAutomaticProxy", "rdBtnManualProxy", "rdBtnAutomaticProxyURI" })
            QVERIFY2(!child<QRadioButton>(&dialog, name)->isChecked(), name);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        child<QDialogButtonBox>(&dialog, "dbbSubNavi")->button(QDialogButtonBox::Ok)->click();
        // Checked without waiting, directly after the click. The unchanged Type below shows that
        // OK did not put a default in its place.
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(CProxyTestFixture::storedGroup().value(QStringLiteral("Type")).toInt(), type);
    }
};

ZQ_GUI_TEST_MAIN(CDialogEditProxySettingsTest)
#include "CDialogEditProxySettingsTest.moc"
