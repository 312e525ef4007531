/*
 * Checks how a proxy's request for credentials becomes a prompt, and what happens to the answer.
 * Most tests call requestProxyAuthentication() directly while a modal responder fills in or
 * cancels the dialog and records what it showed. Cancelled prompts are remembered between calls,
 * so that memory is cleared before each test and a manual clock drives its expiry. The last test
 * runs the whole path against a real tinyproxy, from the settings dialog through the prompt to the
 * stored credentials.
 */
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QtTest>

#include "core/CTaskManager.h"
#include "CGuiTest.h"
#include "CProxyTestFixture.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "gui/dialogs/CDialogEditProxySettings.h"
#include "gui/dialogs/CDialogProxyCredentials.h"
#include "kernel/SettingData.h"
#include "misc/CManualClock.h"
#include "transfer/CProxyCredentials.h"

namespace {

template <class T>
T *child(QObject *parent, const char *name)
{
    // qFatal() ends the run with the missing name, so callers can use the result without a null
    // check.
    T *widget = parent->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Holds copies of the prompt's texts, so that a test can still compare them after the dialog has
// closed.
struct PromptSeen
{
    QString address;
    QString info;
    QString user;
};

} // namespace

class CDialogProxyCredentialsTest : public QObject
{
    Q_OBJECT

private:
    CProxyTestFixture m_Fixture;
    CTinyProxy m_AuthProxy;
    CManualClock m_Clock;
    QList<PromptSeen> m_Prompts;

    // Answers every prompt that opens (recording what it showed) with OK
    // and the credentials, or with Cancel when the user is empty.
    std::unique_ptr<CModalResponder> answerPrompts(const QString &user, const QString &password,
                                                   std::function<bool()> ready = [] { return true; })
    {
        // The lambda copies user, password and ready, since it runs after this function has
        // returned. The caller must keep the returned responder for as long as prompts are to be
        // answered.
        return std::make_unique<CModalResponder>([=](QWidget *modal) {
            auto *prompt = qobject_cast<CDialogProxyCredentials *>(modal);
            // A prompt that comes before ready() is true stays open, and returning false lets a
            // later call answer it.
            if (!prompt || !ready())
                return false;
            // Recorded before the fields are filled below, so user is the name the dialog itself
            // offered.
            m_Prompts.append({ child<QLabel>(prompt, "lblHttpProxy")->text(),
                               child<QLabel>(prompt, "lblNotificationInfo")->text(),
                               child<QLineEdit>(prompt, "lnEditUsername")->text() });
            auto *buttons = child<QDialogButtonBox>(prompt, "dbbSubNavi");
            if (user.isEmpty()) {
                buttons->button(QDialogButtonBox::Cancel)->click();
            } else {
                child<QLineEdit>(prompt, "lnEditUsername")->setText(user);
                child<QLineEdit>(prompt, "lnEditPassword")->setText(password);
                buttons->button(QDialogButtonBox::Ok)->click();
            }
            return false; // keeps answering
        });
    }

    // Asks for one proxy with every prompt cancelled; the number of prompts shown.
    int askAndCancel(const QNetworkProxy &proxy)
    {
        // The difference is returned because m_Prompts may already hold prompts from earlier calls
        // in the same test. The responder ends with this function and so can't cancel prompts that
        // a test opens afterwards.
        const int before = m_Prompts.size();
        auto responder = answerPrompts(QString(), QString());
        requestProxyAuthentication(nullptr, proxy, QStringLiteral("realm"));
        return m_Prompts.size() - before;
    }

    static QNetworkProxy proxyAt(quint16 port)
    {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), port);
    }

private slots:
    void initTestCase()
    {
        if (!CTinyProxy::isAvailable())
            QSKIP("tinyproxy is not installed");
        QVERIFY(m_Fixture.setUp());
        QVERIFY(m_AuthProxy.start(QStringLiteral("proxyuser"), QStringLiteral("proxypass")));
        CClock::install(&m_Clock);
    }

    void cleanupTestCase()
    {
        // The installed clock is a member of this object, so it's taken out before the object is
        // destroyed.
        CClock::install(nullptr);
        CProxyTestFixture::resetApplicationProxy();
        sTaskManager()->stop();
    }

    void init()
    {
        clearProxyAuthenticationAnswers();
        m_Prompts.clear();
    }

    // Runs first: the main window does not exist yet, as during the login.
    void cancelWithoutMainWindowIsNotRemembered()
    {
        // Qt Test runs the slots in the order they are declared, and the tests below call
        // sMainFormBase(). Moving this test after them would break this precondition. Both
        // requests must prompt, as the first cancel isn't kept without a main window.
        QVERIFY(!hasMainFormBase());
        QCOMPARE(askAndCancel(proxyAt(3128)), 1);
        QCOMPARE(askAndCancel(proxyAt(3128)), 1);
    }

    void cancelIsRememberedForADay()
    {
        sMainFormBase();
        // A cancel is remembered per host and port: the same proxy stays silent, while port 3129
        // and other.example each prompt once.
        QCOMPARE(askAndCancel(proxyAt(3128)), 1);
        QCOMPARE(askAndCancel(proxyAt(3128)), 0);
        QCOMPARE(askAndCancel(proxyAt(3129)), 1);
        QCOMPARE(askAndCancel(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("other.example"), 3128)), 1);
        // Exactly 24 hours, 86,400,000 ms, after the cancel the proxy is still refused; one second
        // more and it prompts again. That new cancel is remembered in turn, so it takes the
        // explicit clearing for the last request to prompt.
        m_Clock.advance(24 * 3600 * 1000);
        QCOMPARE(askAndCancel(proxyAt(3128)), 0);
        m_Clock.advance(1000);
        QCOMPARE(askAndCancel(proxyAt(3128)), 1);
        clearProxyAuthenticationAnswers();
        QCOMPARE(askAndCancel(proxyAt(3128)), 1);
    }

    void aRequestWhileAPromptIsOpenIsDropped()
    {
        sMainFormBase();
        // Starts at -1 so that the comparison with 0 also fails if the outer responder never met
        // the prompt.
        int nestedPrompts = -1;
        CModalResponder responder([&](QWidget *modal) {
            auto *prompt = qobject_cast<CDialogProxyCredentials *>(modal);
            if (!prompt)
                return false;
            // Counts modal widgets other than the open prompt while the second request is made,
            // and returns false so that it goes on looking.
            CModalResponder inner([&](QWidget *other) {
                if (other != prompt)
                    ++nestedPrompts;
                return false;
            });
            nestedPrompts = 0;
            requestProxyAuthentication(nullptr, proxyAt(8000), QStringLiteral("realm"));
            // Runs the event loop for a moment, so that a second prompt opened with a delay would
            // be counted too. The first prompt is closed only after that.
            QTest::qWait(60);
            prompt->reject();
            return true;
        });
        requestProxyAuthentication(nullptr, proxyAt(3128), QStringLiteral("realm"));
        QCOMPARE(nestedPrompts, 0);
        // Neither the dropped request nor the prompt's cancel left the other
        // proxy refused.
        QCOMPARE(askAndCancel(proxyAt(8000)), 1);
    }

    void address_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("shown");
        // The port is appended to the host for 3128, whereas 0 and 65535, the two ends of the
        // quint16 range, show the host alone.
        QTest::newRow("port") << 3128 << QStringLiteral("proxy.example:3128");
        QTest::newRow("0") << 0 << QStringLiteral("proxy.example");
        QTest::newRow("65535") << 65535 << QStringLiteral("proxy.example");
    }

    void address()
    {
        QFETCH(int, port);
        QFETCH(QString, shown);
        // The realm comes from the proxy and here contains markup. The plain-text format makes the
        // label show the tags as characters instead of rendering them as bold.
        CDialogProxyCredentials prompt(nullptr, proxyAt(quint16(port)), QStringLiteral("Company <b>realm</b>"));
        QCOMPARE(child<QLabel>(&prompt, "lblHttpProxy")->text(), shown);
        QCOMPARE(child<QLabel>(&prompt, "lblHttpProxy")->textFormat(), Qt::PlainText);
        QCOMPARE(child<QLabel>(&prompt, "lblNotificationInfo")->text(),
                 QStringLiteral("This proxy requires username and password for \"Company <b>realm</b>\""));
        QCOMPARE(child<QLabel>(&prompt, "lblNotificationInfo")->textFormat(), Qt::PlainText);
    }

    void aRequestFromAnotherThreadIsOnlyLogged()
    {
        CAssertSpy spy;
        // Both functions are called off the GUI thread, and each must report the thread condition
        // once, which makes the count of 2. The thread is waited for before it's deleted, because
        // destroying a running QThread is fatal.
        QThread *thread = QThread::create([] {
            requestProxyAuthentication(nullptr, proxyAt(3128), QStringLiteral("realm"));
            clearProxyAuthenticationAnswers();
        });
        thread->start();
        QVERIFY(thread->wait(10000));
        delete thread;
        QCOMPARE(spy.count(), 2);
        QVERIFY(spy.contains(QStringLiteral("qApp && qApp->thread() == QThread::currentThread()")));
    }

    // A proxy that wants credentials: the test request meets 407, the prompt
    // comes through the signal hub and the main controller, and accepting
    // it stores the credentials and repeats the failed test, which passes.
    void promptRepeatsTheFailedProxyTest()
    {
        sMainController();
        // Emptied so that stored credentials can't answer the proxy before a prompt is needed. The
        // stored proxy is reset as well, so the type read at the end must come from this dialog.
        sSettings()->setSetting(SettingID::ProxyCredentials, QString());
        CProxyTestFixture::store(QNetworkProxy::NoProxy);
        CDialogEditProxySettings dialog;
        dialog.show();
        child<QRadioButton>(&dialog, "rdBtnManualProxy")->click();
        QTest::keyClicks(child<QLineEdit>(&dialog, "lnEditHttpProxy"), QStringLiteral("127.0.0.1"));
        child<QSpinBox>(&dialog, "spinBPortHttp")->setValue(m_AuthProxy.port());

        // A prompt cancelled before: starting the test forgets it.
        const QNetworkProxy asked(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_AuthProxy.port());
        // The results 1 and then 0 show that the refusal is in force. If starting the test didn't
        // forget it, no prompt would open and the dialog couldn't be accepted.
        QCOMPARE(askAndCancel(asked), 1);
        QCOMPARE(askAndCancel(asked), 0);
        m_Prompts.clear();
        // The prompt is left open until the dialog's test has ended, so that accepting it repeats
        // a failed test and not one still running. The predicate refers to dialog, which is
        // declared earlier and so outlives the responder.
        auto responder = answerPrompts(QStringLiteral("proxyuser"), QStringLiteral("proxypass"),
                                       [&dialog] { return !dialog.isTestRunning(); });
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        child<QDialogButtonBox>(&dialog, "dbbSubNavi")->button(QDialogButtonBox::Ok)->click();
        // wait() sees only signals emitted after it starts, so the count covers an acceptance that
        // already came during click().
        QVERIFY(accepted.wait(30000) || accepted.count() == 1);

        QCOMPARE(m_Prompts.size(), 1);
        QCOMPARE(m_Prompts.first().address, QStringLiteral("127.0.0.1:%1").arg(m_AuthProxy.port()));
        // This text comes from the proxy's own challenge, which sets this prompt apart from those
        // opened with the literal "realm".
        QVERIFY2(m_Prompts.first().info.contains(QLatin1String("Tinyproxy")), qPrintable(m_Prompts.first().info));
        QCOMPARE(CProxyTestFixture::storedGroup().value(QStringLiteral("Type")).toInt(), 3);
        const QAuthenticator stored = CProxyCredentials::getAuthenticator(asked);
        QCOMPARE(stored.user(), QStringLiteral("proxyuser"));
        QCOMPARE(stored.password(), QStringLiteral("proxypass"));
        // The password must be readable through CProxyCredentials, yet not appear as typed in the
        // setting's text.
        QVERIFY(!sSettings()->getString(SettingID::ProxyCredentials).contains(QLatin1String("proxypass")));

        // The next prompt for that proxy offers what is stored.
        auto again = answerPrompts(QString(), QString());
        requestProxyAuthentication(nullptr, asked, QStringLiteral("realm"));
        QCOMPARE(m_Prompts.last().user, QStringLiteral("proxyuser"));
    }
};

ZQ_GUI_TEST_MAIN(CDialogProxyCredentialsTest)
#include "CDialogProxyCredentialsTest.moc"
