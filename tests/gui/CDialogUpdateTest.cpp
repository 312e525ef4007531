/*
 * Drives the program's update dialog against a local HTTP server and checks what is shown,
 * reported and opened. A test sets the server's answer with serve(), starts a check by an
 * announcement or through the Help menu, and lets the function from answer() act as the user when
 * a dialog runs modally. The outcome is read from the Offer that function fills in, the
 * doRequestFinished signal, the recorded requests and the recorded browser addresses. The doubles
 * are installed once for all tests, and the CModalAnswers object has to exist before a check is
 * started.
 */
#include <QCheckBox>
#include <QDesktopServices>
#include <QJsonArray>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "CTestRegServer.h"
#include "RegServerCom/CRegServer.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "app/CMainController.h"
#include "gui/CDialogInfo.h"
#include "gui/CDialogUpdate.h"
#include "gui/CMainFormBase.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CManualClock.h"
#include "transfer/TransferMetaTypes.h"

// Records the addresses handed to the desktop's browser.
class CUrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> m_Urls;

public slots:
    // QDesktopServices calls this by its name, given as a string in initTestCase(), so it has to
    // stay a slot called open that takes one QUrl.
    void open(const QUrl &url) { m_Urls << url; }
};

// The update check against the test registration server's update
// responder, with the offer answered through the modal seam.
class CDialogUpdateTest : public QObject
{
    Q_OBJECT

    CTestRegServer m_Server;
    CFakeRegServer m_RegServer;
    CUrlRecorder m_Browser;
    // The delay before the about box starts its check runs on this clock, so it passes when
    // answer() advances it and no test waits for it in real time.
    CManualClock m_Clock;
    // Raised by each announce() without a value, so that the announced numbers differ: 101, then
    // 102 and so on.
    int m_Announcement = 0;

    // Builds the server's answer. The release text travels as Base64, so it may hold zero bytes or
    // markup, whereas the number, the url and the update value go into the XML unescaped and must
    // not contain characters such as < or &. An empty update value leaves its element out.
    static QByteArray reply(const QString &number, const QString &update = QString(),
                            const QByteArray &html = "<b>New</b>", const QString &url = QStringLiteral("https://dl/x"))
    {
        QByteArray xml = "<?xml version='1.0' encoding='UTF-8'?><korvalink><number>" + number.toUtf8() + "</number><url>"
            + url.toUtf8() + "</url>";
        if (!update.isEmpty())
            xml += "<update>" + update.toUtf8() + "</update>";
        return xml + "<text>" + html.toBase64() + "</text></korvalink>";
    }
    void serve(const QByteArray &body, int status = 200) { m_Server.respond(QStringLiteral("/update"), status, body); }
    // The record is not emptied between tests, so callers compare its size with a count taken
    // before the check, or take the last entry.
    QList<QJsonObject> updateRequests()
    {
        QList<QJsonObject> list;
        for (const QJsonValue &request : m_Server.requests()) {
            if (request.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/update"))
                list << request.toObject();
        }
        return list;
    }
    // An automatic check as the registration server's announcement starts it.
    void announce(int value = -1) { sRegServer()->setUpdateAvailable(value >= 0 ? value : ++m_Announcement + 100); }
    // Waits for the check's request to be answered and handled.
    void finishCheck(CDialogUpdate &dialog, int requestsBefore)
    {
        // The request is awaited first: before it goes out the dialog may not be checking yet, and
        // the second wait alone would then end at once. The count in requestsBefore must therefore
        // be taken before the check is started.
        QTRY_VERIFY(updateRequests().size() > requestsBefore);
        QTRY_VERIFY(!dialog.isChecking());
    }
    // The offer as it runs: shown, then the action.
    struct Offer
    {
        bool shown = false;
        bool ticked = false;
        bool boxEnabled = true;
        QString decline;
        QString html;
        QUrl url;
    };
    // The update view the program keeps and shows: its checks are the
    // announcements' and those of Help > About.
    static CDialogUpdate &updateView() { return *sMainController()->getUpdateDialog(); }
    // A manual check as the program starts it: Help > "Check for Updates"
    // opens the about box, which starts the check after its delay.
    static void checkFromHelpMenu() { sMainFormBase()->getUi()->actnHelpCheckForUpdates->trigger(); }

    // The returned function keeps the offer pointer, so the Offer must outlive the CModalAnswers
    // that holds the function; the tests declare it first. Through the pointer a test can also
    // assign a fresh Offer between two checks and go on using the same answers.
    CModalAnswers::DialogFunction answer(Offer *offer, std::function<void(CDialogUpdate &)> action)
    {
        return [this, offer, action](QDialog &dialog) {
            if (qobject_cast<CDialogInfo *>(&dialog)) {
                // Closed once its delay has passed: the check runs all the same.
                m_Clock.advance(CDialogInfo::CheckDelayMs);
                return int(QDialog::Rejected);
            }
            auto *shown = qobject_cast<CDialogUpdate *>(&dialog);
            if (!shown)
                return int(QDialog::Rejected);
            auto &update = *shown;
            dialog.show();
            offer->shown = true;
            // The state is copied before the action runs, because the action may change it: in
            // ignoredVersion() it clicks this very box.
            offer->ticked = update.ui.chkBoxDoNoShowAgain->isChecked();
            offer->boxEnabled = update.ui.chkBoxDoNoShowAgain->isEnabled();
            offer->decline = update.ui.pshBtnDecline->text();
            offer->html = update.updateHtml();
            offer->url = update.updateUrl();
            action(update);
            dialog.hide();
            return dialog.result();
        };
    }

private slots:
    void initTestCase()
    {
        registerTransferMetaTypes();
        CClock::install(&m_Clock);
        QVERIFY(m_Server.start(QStringLiteral("reg")));
        // The port is known only once the server has started, so this has to follow start().
        m_RegServer.m_UpdateProgramUrl = CTransferUrl(QStringLiteral("http://127.0.0.1:%1/update").arg(m_Server.port()));
        ICoreRegServer::install(&m_RegServer);
        QVERIFY(sRegServer()->setDistributor(QStringLiteral("VQXN")));
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_Browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_Browser, "open");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        ICoreRegServer::install(nullptr);
        CClock::install(nullptr);
    }
    // Runs before each test and each data row, undoing the settings, the expired state and the
    // addresses that an earlier one left in the shared objects.
    void init()
    {
        sSettings()->setSetting(SettingID::CheckForUpdates, true);
        sSettings()->setSetting(SettingID::IgnoreVersion, QString());
        sRegServer()->setClientVersionExpired(false);
        m_Browser.m_Urls.clear();
        QCoreApplication::sendPostedEvents();
    }

    void manualCheckWithoutOffer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString none = QStringLiteral("No updates available");
        QTest::newRow("own version") << reply(QStringLiteral("3.1.323")) << 200 << none;
        QTest::newRow("update no") << reply(QStringLiteral("3.1.999"), QStringLiteral("no")) << 200 << none;
        // The last part, 999, is above 323, but the major number 2 is below 3, and that decides.
        QTest::newRow("older major") << reply(QStringLiteral("2.9.999")) << 200 << none;
        QTest::newRow("two parts") << reply(QStringLiteral("3.1")) << 200 << none;
        QTest::newRow("not a number") << reply(QStringLiteral("3.1.x")) << 200 << none;
        QTest::newRow("empty body") << QByteArray() << 200 << none;
        QTest::newRow("not XML") << QByteArray("<<garbage") << 200 << none;
        QTest::newRow("without elements") << QByteArray("<korvalink/>") << 200 << none;
        // A 404 counts as having no update, while a 500 is reported as a failed check.
        QTest::newRow("HTTP 404") << QByteArray("gone") << 404 << none;
        QTest::newRow("HTTP 500") << QByteArray("broken") << 500 << QStringLiteral("Failed to Check for updates");
    }
    // A manual check reports what it found; the query names version,
    // language, platform and distributor.
    void manualCheckWithoutOffer()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        serve(body, status);
        CDialogUpdate &dialog = updateView();
        Offer offer;
        CModalAnswers answers(answer(&offer, [](CDialogUpdate &) {}));
        QSignalSpy reports(&dialog, &CDialogUpdate::doRequestFinished);
        checkFromHelpMenu();
        // wait() counts only signals emitted from here on, so this relies on the answer arriving
        // through the event loop after the menu action has returned.
        QVERIFY(reports.wait(20000));
        QCOMPARE(reports.first().first().toString(), message);
        QVERIFY(!offer.shown);
        // A manual check that finds nothing leaves the mode automatic; one that found a newer
        // version, shown or ignored, leaves it at CM_Quiet, as the tests below expect.
        QCOMPARE(dialog.checkMode(), CDialogUpdate::CM_Automatic);
        const QUrlQuery query(QUrl(updateRequests().last().value(QStringLiteral("target")).toString()).query());
        QCOMPARE(query.queryItemValue(QStringLiteral("uv")), QStringLiteral("3.1.323"));
        QCOMPARE(query.queryItemValue(QStringLiteral("uo")), QStringLiteral("Linux"));
        QCOMPARE(query.queryItemValue(QStringLiteral("ud")), QStringLiteral("VQXN"));
        QVERIFY(query.hasQueryItem(QStringLiteral("ul")));
    }

    // An offer shows the release text up to its first zero byte, in a view
    // that runs nothing and reaches nothing from it; both placeholders of
    // the url take the distributor; "Update" opens it.
    void offerAndUpdate()
    {
        // The length of 15 is given because the constructor would otherwise stop at the zero byte:
        // 10 bytes of markup, the zero and the 4 of junk. 3.0.400 is offered to a 3.1.323 client
        // although its minor number is lower; its last part, 400, is above 323.
        serve(reply(QStringLiteral("3.0.400"), QString(), QByteArray("<b>New</b>\0junk", 15),
                    QStringLiteral("https://dl.example/----/get----")));
        CDialogUpdate &dialog = updateView();
        Offer offer;
        QList<bool> viewAllows;
        // Starts with a value other than the expected one, so the comparison below cannot pass
        // unless the action ran.
        QWebPage::LinkDelegationPolicy links = QWebPage::DontDelegateLinks;
        CModalAnswers answers(answer(&offer, [&](CDialogUpdate &update) {
            QWebSettings *view = update.ui.webViewUpdate->settings();
            for (QWebSettings::WebAttribute attribute :
                 { QWebSettings::JavascriptEnabled, QWebSettings::PluginsEnabled, QWebSettings::JavaEnabled,
                   QWebSettings::LocalContentCanAccessRemoteUrls, QWebSettings::LocalContentCanAccessFileUrls })
                viewAllows << view->testAttribute(attribute);
            links = update.ui.webViewUpdate->page()->linkDelegationPolicy();
            update.ui.pshBtnUpdate->click();
        }));
        QSignalSpy reports(&dialog, &CDialogUpdate::doRequestFinished);
        checkFromHelpMenu();
        // The answer function runs to its end inside the event handling of this wait, so once
        // shown is seen as true the action is finished too and its results can be compared.
        QTRY_VERIFY_WITH_TIMEOUT(offer.shown, 20000);
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.first().first().toString(), QString());
        QCOMPARE(offer.html, QStringLiteral("<b>New</b>"));
        QCOMPARE(viewAllows, QList<bool>({ false, false, false, false, false }));
        QCOMPARE(links, QWebPage::DelegateAllLinks);
        QCOMPARE(offer.url, QUrl(QStringLiteral("https://dl.example/VQXN/getVQXN")));
        QCOMPARE(offer.decline, QStringLiteral("Cancel"));
        QCOMPARE(m_Browser.m_Urls, QList<QUrl>({ offer.url }));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.checkMode(), CDialogUpdate::CM_Quiet);
    }

    // A declined version: automatic checks stay silent, a manual one shows
    // the offer with the box ticked; a newer build shows it unticked; the
    // box writes the setting at once.
    void ignoredVersion()
    {
        sSettings()->setSetting(SettingID::IgnoreVersion, QStringLiteral("3.1.400"));
        serve(reply(QStringLiteral("3.1.400")));
        CDialogUpdate &dialog = updateView();
        Offer offer;
        QString storedOnTick;
        // One action serves both manual checks, and its click flips the box. The first offer comes
        // ticked, so the click unticks it and stores the program's own 3.1.323; the second comes
        // unticked, so the click stores the offered 3.1.401.
        CModalAnswers answers(answer(&offer, [&](CDialogUpdate &update) {
            update.ui.chkBoxDoNoShowAgain->click();
            storedOnTick = sSettings()->getString(SettingID::IgnoreVersion);
            update.ui.pshBtnDecline->click();
        }));
        QSignalSpy reports(&dialog, &CDialogUpdate::doRequestFinished);
        int before = updateRequests().size();
        announce();
        finishCheck(dialog, before);
        QVERIFY(!offer.shown);
        QCOMPARE(reports.count(), 0);
        QCOMPARE(dialog.checkMode(), CDialogUpdate::CM_Quiet);

        checkFromHelpMenu();
        QTRY_VERIFY_WITH_TIMEOUT(offer.shown, 20000);
        QVERIFY(offer.ticked);
        QCOMPARE(storedOnTick, QStringLiteral("3.1.323")); // unticked

        offer = Offer();
        serve(reply(QStringLiteral("3.1.401")));
        checkFromHelpMenu();
        QTRY_VERIFY_WITH_TIMEOUT(offer.shown, 20000);
        QVERIFY(!offer.ticked);
        QCOMPARE(storedOnTick, QStringLiteral("3.1.401"));
    }

    // Failures and an announcement of 0: automatic checks report nothing.
    void automaticChecksStaySilent_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // -1 lets announce() pick its next value; 0 is sent as it is.
        QTest::addColumn<int>("announcement");
        QTest::newRow("404") << QByteArray("gone") << 404 << -1;
        QTest::newRow("500") << QByteArray("broken") << 500 << -1;
        // The reply holds a build that would otherwise be offered, so the silence comes from the
        // announced 0 and not from the answer.
        QTest::newRow("announcement 0") << reply(QStringLiteral("3.1.999")) << 200 << 0;
    }
    void automaticChecksStaySilent()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, announcement);
        serve(body, status);
        if (announcement == 0)
            announce(); // a non-zero value first, so that 0 is a change
        QCoreApplication::sendPostedEvents();
        CDialogUpdate &dialog = updateView();
        Offer offer;
        CModalAnswers answers(answer(&offer, [](CDialogUpdate &) {}));
        QSignalSpy reports(&dialog, &CDialogUpdate::doRequestFinished);
        const int before = updateRequests().size();
        announce(announcement);
        finishCheck(dialog, before);
        QCOMPARE(reports.count(), 0);
        QVERIFY(!offer.shown);
    }

    // Checks switched off: nothing is asked, unless the client expired.
    void checksSwitchedOff()
    {
        sSettings()->setSetting(SettingID::CheckForUpdates, false);
        serve(reply(QStringLiteral("3.1.999")));
        CDialogUpdate &dialog = updateView();
        Offer offer;
        CModalAnswers answers(answer(&offer, [](CDialogUpdate &) {}));
        QSignalSpy reports(&dialog, &CDialogUpdate::doRequestFinished);
        const int before = updateRequests().size();
        checkFromHelpMenu();
        QTRY_COMPARE(reports.count(), 1);
        QCOMPARE(reports.first().first().toString(), QStringLiteral("Update Disabled"));
        QVERIFY(!dialog.isChecking());
        QCOMPARE(updateRequests().size(), before);

        // The setting is still off here; the expired state alone lets the check through.
        sRegServer()->setClientVersionExpired(true);
        checkFromHelpMenu();
        QTRY_VERIFY_WITH_TIMEOUT(offer.shown, 20000);
    }

    // An expired client: the decline button quits, the box is disabled;
    // "Update" opens the page and hides the dialog without quitting.
    void expiredClient()
    {
        sRegServer()->setClientVersionExpired(true);
        serve(reply(QStringLiteral("3.1.999")));
        // Shown first, because the checks below tell quitting from staying by whether this window
        // is still visible.
        sMainFormBase()->show();
        CDialogUpdate &dialog = updateView();
        Offer offer;
        CModalAnswers answers(answer(&offer, [](CDialogUpdate &update) { update.ui.pshBtnUpdate->click(); }));
        checkFromHelpMenu();
        QTRY_VERIFY_WITH_TIMEOUT(offer.shown, 20000);
        QCOMPARE(offer.decline, QStringLiteral("Quit Korvalink"));
        QVERIFY(!offer.boxEnabled && !offer.ticked);
        QCOMPARE(m_Browser.m_Urls.size(), 1);
        QVERIFY(sMainFormBase()->isVisible());

        offer = Offer();
        // Created while the first answers object still exists; the next offer goes to this newer
        // one. Escape counts as declining, which for an expired client means quitting.
        CModalAnswers escape(answer(&offer, [](CDialogUpdate &update) { QTest::keyClick(&update, Qt::Key_Escape); }));
        checkFromHelpMenu();
        QTRY_VERIFY_WITH_TIMEOUT(offer.shown, 20000);
        QVERIFY(!sMainFormBase()->isVisible());
    }

    // Only web addresses reach the browser.
    void onlyWebLinksOpen()
    {
        QVERIFY(!CDialogUpdate::openWebUrl(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!CDialogUpdate::openWebUrl(QUrl(QStringLiteral("javascript:alert(1)"))));
        QVERIFY(CDialogUpdate::openWebUrl(QUrl(QStringLiteral("https://example.org/"))));
        // Only the https address arrived. The two refused ones are told by the return value, since
        // the recorder is not registered for their schemes.
        QCOMPARE(m_Browser.m_Urls.size(), 1);
    }
};

ZQ_GUI_TEST_MAIN(CDialogUpdateTest)
#include "CDialogUpdateTest.moc"
