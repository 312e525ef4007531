/*
 * Tests the parts shared by the Space pages on a single new-Space page that is built without a
 * wizard around it. Most tests write settings or servers first, then call a fill method, and
 * compare the combo box entries, the current one and the value the page derives from it. That
 * order matters, because the boxes take in settings, servers and locale when they are filled. The
 * remaining tests cover the banner, whose address is static state shared by the pages, and the
 * links clicked in it.
 */
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QWebView>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "CWizardFixture.h"
#include "gui/dialogs/CDialogEditWebDavDepot.h"
#include "spaceWizard/CSpaceCreateNew.h"
#include "spaceWizard/CVersionNumberModel.h"

// Records the links handed to the desktop.
class CLinkRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> m_Opened;

public slots:
    // Must remain a slot that takes one QUrl: QDesktopServices calls it by the name "open" given
    // in bannerLinks().
    void open(const QUrl &url) { m_Opened << url; }
};

// A login whose distributor names the media folder.
class CDistributorLogin : public ICurrentLogin
{
public:
    quint32 getDeviceID() const override { return 7; }
    QString getDistributor() const override { return QStringLiteral("KL"); }
};

// What the Space pages share: the server combo box on a real Space manager,
// the versions combo box and its remembered list, the banner and its links.
// The new-Space page stands for both input pages.
class CSpaceWizardPageBaseTest : public QObject
{
    Q_OBJECT

    CWizardFixture f;
    // A member, because init() installs its address and it has to outlive the page of each test.
    CDistributorLogin m_Login;
    QScopedPointer<CModalAnswers> m_Answers;
    QScopedPointer<CSpaceCreateNew> m_Page;

    QComboBox *depots() const { return m_Page->ui.cmbBoxDepot; }
    QComboBox *versions() const { return m_Page->ui.cmbBoxVersions; }

    // The combo box as a list of texts. Qt marks a separator by its accessible description and
    // gives it no text, so it is turned into "--" to be visible in a comparison.
    QStringList entries(QComboBox *combo) const
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << (combo->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")
                          ? QStringLiteral("--")
                          : combo->itemText(i));
        return texts;
    }

    // Uses the settings' own lookup, so the picture a test writes lands where the page looks for
    // it.
    CPath bannerPath() const { return sSettings()->getMediaPath(QStringLiteral("BannerZQWizard.png"), true); }

private slots:
    void init()
    {
        QVERIFY(f.setUpWizard());
        ICurrentLogin::install(&m_Login);
        // The address is static and would survive from an earlier test, so it is cleared before
        // the new page is made.
        CWizardPageBase::setWebUrl(QUrl());
        m_Answers.reset(new CModalAnswers);
        m_Page.reset(new CSpaceCreateNew(nullptr, nullptr));
    }
    // The page goes first, as it uses everything else. The banner is removed while the settings
    // that give its path are still set up; where no picture was written, the removal does nothing.
    void cleanup()
    {
        m_Page.reset();
        m_Answers.reset();
        QFile::remove(bannerPath().toString());
        f.tearDownWizard();
    }

    // With no server the box is not empty: it holds the entries that add one, and no separator.
    // The first of them is current, but it does not count as a server, so the name stays empty and
    // filling returns false.
    void noServer()
    {
        QVERIFY(!m_Page->fillDepotComboBox(QString()));
        QCOMPARE(entries(depots()), QStringList({ "Import Server...", "Add WebDAV Server...", "Add Personal Server..." }));
        QCOMPARE(depots()->currentIndex(), 0);
        QVERIFY(m_Page->selectedServerName().isEmpty());
    }

    void serverEntries_data()
    {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("defaultServer");
        QTest::addColumn<bool>("webdav");
        QTest::addColumn<bool>("personal");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("selected");
        QTest::newRow("default WebDAV")
            << QString() << "Office" << true << true
            << QStringList({ "Office (WebDAV Server) - Default", "Cloud (Korvalink Cloud)",
                             "Home (Korvalink Personal Server ZQPS)", "--", "Import Server...",
                             "Add WebDAV Server...", "Add Personal Server..." })
            << 0 << "Office";
        // The preferred server becomes current, here index 2, while "Office" keeps its "Default"
        // mark.
        QTest::newRow("preferred over default")
            << "Home" << "Office" << true << true
            << QStringList({ "Office (WebDAV Server) - Default", "Cloud (Korvalink Cloud)",
                             "Home (Korvalink Personal Server ZQPS)", "--", "Import Server...",
                             "Add WebDAV Server...", "Add Personal Server..." })
            << 2 << "Home";
        // A preferred name that matches no server is passed over, and without a default the first
        // server becomes current.
        QTest::newRow("no default, unknown preferred")
            << "Gone" << QString() << true << true
            << QStringList({ "Office (WebDAV Server)", "Cloud (Korvalink Cloud)", "Home (Korvalink Personal Server ZQPS)",
                             "--", "Import Server...", "Add WebDAV Server...", "Add Personal Server..." })
            << 0 << "Office";
        // The settings also hide the kinds of server they switch off.
        QTest::newRow("webdav and personal off")
            << QString() << QString() << false << false
            << QStringList({ "Cloud (Korvalink Cloud)", "--", "Import Server..." }) << 0 << QString();
    }

    void serverEntries()
    {
        QFETCH(QString, preferred);
        QFETCH(QString, defaultServer);
        QFETCH(bool, webdav);
        QFETCH(bool, personal);
        QFETCH(QStringList, shown);
        QFETCH(int, current);
        QFETCH(QString, selected);
        // The scheme decides the kind shown in brackets: dav for WebDAV, zq2 for the cloud, zqp
        // for the Personal Server. The entries are expected in the order in which the servers are
        // added here.
        f.server(QStringLiteral("Office"), QStringLiteral("dav://u:p@127.0.0.1:1/dav/"));
        f.server(QStringLiteral("Cloud"), QStringLiteral("zq2://u:p@127.0.0.1:2/"));
        f.server(QStringLiteral("Home"), QStringLiteral("zqp://u:p@127.0.0.1:3/"));
        sSettings()->setSetting(SettingID::DefaultServer, defaultServer);
        sSettings()->setSetting(SettingID::EnableWebdav, webdav);
        sSettings()->setSetting(SettingID::EnableZqps, personal);
        // The return value tells whether a server is selected, so it has to agree with the name
        // checked below.
        QCOMPARE(m_Page->fillDepotComboBox(preferred), !selected.isEmpty());
        QCOMPARE(entries(depots()), shown);
        QCOMPARE(depots()->currentIndex(), current);
        QCOMPARE(m_Page->selectedServerName(), selected);
    }

    // Exports a server to a file, deletes it and imports it again. The new server is named after
    // the file: "office.zqsv" gives "office", though it was exported as "tmp".
    void importServerFile()
    {
        const quint32 id = f.server(QStringLiteral("tmp"), QStringLiteral("zq2s://u:pw@127.0.0.1:4/"));
        const QString file = f.path(QStringLiteral("office.zqsv"));
        QSharedPointer<CServer> server = sSpaceManager()->getServer(id, __FILE__, __LINE__);
        QVERIFY(server->exportDataToFile(CPath(file), false));
        // Released before deleteServer(), which is to remove this same server.
        server->unlock();
        QVERIFY(sSpaceManager()->deleteServer(id));
        QString chosen = file;
        // The handler captures the path by reference, so assigning to "chosen" later steers the
        // next file dialog. Any other dialog, such as an error box, is rejected.
        CModalAnswers answers([&chosen](QDialog &dialog) {
            auto *chooser = qobject_cast<QFileDialog *>(&dialog);
            if (!chooser || chosen.isEmpty())
                return int(QDialog::Rejected);
            chooser->selectFile(chosen);
            return int(QDialog::Accepted);
        });
        QVERIFY(!m_Page->fillDepotComboBox(QString()));
        // Entries that add a server are addressed by their data key, not by the text shown, which
        // depends on the language.
        QVERIFY(m_Page->selectDepot(QStringLiteral("..IMPORT")));
        QCOMPARE(depots()->currentText(), QString("office (Korvalink Cloud)"));
        QCOMPARE(m_Page->selectedServerName(), QString("office"));

        // A corrupt file adds nothing; the box goes back to the server chosen.
        const QString corrupt = f.path(QStringLiteral("broken.zqsv"));
        QVERIFY(f.touch(corrupt));
        chosen = corrupt;
        depots()->setCurrentIndex(depots()->findData(QStringLiteral("..IMPORT")));
        // True although nothing was imported: the result says that a server is selected in the
        // end, and that is the earlier one.
        QVERIFY(m_Page->selectDepot(QStringLiteral("..IMPORT")));
        QCOMPARE(depots()->currentText(), QString("office (Korvalink Cloud)"));
        QVERIFY(!sSpaceManager()->getServerByName(QStringLiteral("broken")));
    }

    // One handler plays the dialog for all three runs, and "store" decides whether it saves a
    // server or cancels.
    void addWebDavServer()
    {
        int runs = 0;
        bool store = true;
        CModalAnswers answers([&](QDialog &dialog) {
            auto *webdav = qobject_cast<CDialogEditWebDavDepot *>(&dialog);
            if (!webdav)
                return int(QDialog::Rejected);
            // Counted before the decision, so cancelled dialogs are included in the total checked
            // at the end.
            ++runs;
            if (!store)
                return int(QDialog::Rejected);
            f.server(QStringLiteral("Dav2"), QStringLiteral("dav://u:p@127.0.0.1:5/"));
            // As the dialog stores a server: the name field names it.
            webdav->findChild<QLineEdit *>(QStringLiteral("lnEditWebDavDepotName"))->setText(QStringLiteral("Dav2"));
            return int(QDialog::Accepted);
        });
        // Cancelled with no server before: the pseudo-entry stays, nothing chosen.
        store = false;
        QVERIFY(!m_Page->fillDepotComboBox(QString()));
        // Without servers the entry for WebDAV has index 1, after "Import Server...".
        depots()->setCurrentIndex(1);
        QVERIFY(!m_Page->selectDepot(QStringLiteral("..DAV")));
        QCOMPARE(depots()->currentText(), QString("Add WebDAV Server..."));
        QVERIFY(m_Page->selectedServerName().isEmpty());

        store = true;
        QVERIFY(m_Page->selectDepot(QStringLiteral("..DAV")));
        QCOMPARE(depots()->currentText(), QString("Dav2 (WebDAV Server)"));
        QCOMPARE(m_Page->selectedServerName(), QString("Dav2"));

        // Cancelled with a server chosen before: back to it.
        store = false;
        // Looked up by key this time: "Dav2" and the separator now come first and have moved the
        // entry from 1 to 3.
        depots()->setCurrentIndex(depots()->findData(QStringLiteral("..DAV")));
        QVERIFY(m_Page->selectDepot(QStringLiteral("..DAV")));
        QCOMPARE(depots()->currentText(), QString("Dav2 (WebDAV Server)"));
        // Three calls of selectDepot() and three dialogs, so setting the current index does not
        // open one by itself.
        QCOMPARE(runs, 3);
    }

    void versionEntries_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("defaultCount");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("current");
        // In the settings -1 stands for "unlimited", which is listed first, with the counts after
        // it in descending order.
        QTest::newRow("defaults") << "-1, 10, 5, 3, 1" << -1 << QStringList({ "unlimited", "10", "5", "3", "1" })
                                  << "unlimited";
        // Neither "unlimited" nor the default 10 is in the remembered list; both are added, and 10
        // takes its place between 20 and 5.
        QTest::newRow("default added") << "20, 5" << 10 << QStringList({ "unlimited", "20", "10", "5" }) << "10";
        QTest::newRow("no duplicates") << "5, 5, 10" << 5 << QStringList({ "unlimited", "10", "5" }) << "5";
    }

    void versionEntries()
    {
        QFETCH(QString, list);
        QFETCH(int, defaultCount);
        QFETCH(QStringList, shown);
        QFETCH(QString, current);
        sSettings()->setSetting(SettingID::ServerVersionCountList, list);
        sSettings()->setSetting(SettingID::DefaultServerVersionCount, defaultCount);
        m_Page->fillVersionsComboBox();
        QCOMPARE(entries(versions()), shown);
        QCOMPARE(versions()->currentText(), current);
        // The value behind "unlimited" is 2^32 - 1, which is -1 read as an unsigned 32-bit number
        // and thus larger than any count the page accepts.
        QCOMPARE(versions()->model()->index(0, 0).data(Qt::UserRole).toLongLong(), 4294967295LL);
        // An editable combo box has a completer by default, which would turn a typed "1" into the
        // listed "10".
        QVERIFY(!versions()->completer());
    }

    void versionText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Rows with a refused text carry 0 here, which is not compared because versionText()
        // returns before that.
        QTest::addColumn<int>("count");
        QTest::newRow("unlimited") << "C" << "unlimited" << true << -1;
        QTest::newRow("7") << "C" << "7" << true << 7;
        QTest::newRow("0") << "C" << "0" << false << 0;
        QTest::newRow("empty") << "C" << "" << false << 0;
        QTest::newRow("letters") << "C" << "abc" << false << 0;
        // The stored form of "unlimited" is not accepted as input; the user has to use the word.
        QTest::newRow("minus") << "C" << "-1" << false << 0;
        QTest::newRow("largest") << "C" << "2147483647" << true << 2147483647;
        // The count has to fit a signed 32-bit int. Cut to 32 bits, 2^31 would become negative and
        // 2^32 would become 0, so both must be refused and not wrapped.
        QTest::newRow("2^31") << "C" << "2147483648" << false << 0;
        QTest::newRow("2^32") << "C" << "4294967296" << false << 0;
        // Group separators read as the locale writes them, or refused.
        QTest::newRow("C, comma groups") << "C" << "7,000" << true << 7000;
        QTest::newRow("C, misplaced comma") << "C" << "70,00" << false << 0;
        QTest::newRow("de_DE, dot groups") << "de_DE" << "7.000" << true << 7000;
        QTest::newRow("de_DE, comma") << "de_DE" << "7,000" << false << 0;
        QTest::newRow("fr_FR, blank groups") << "fr_FR" << "7 000" << true << 7000;
        QTest::newRow("fr_FR, comma") << "fr_FR" << "7,000" << false << 0;
    }

    // The page's own checks pass with a free name, so the versions text
    // decides; a refused text says why on the page, and a count that passes
    // is the count the Space gets and the list offers again.
    void versionText()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, count);
        // A default-constructed QLocale holds the current default, which is put back right after
        // filling. The text is checked later and still read in the row's notation, so the page has
        // to keep the locale from the time it was filled.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        m_Page->fillVersionsComboBox();
        QLocale::setDefault(before);
        m_Page->ui.lnEditSpaceName->setText(QStringLiteral("Free"));
        versions()->setEditText(text);
        m_Page->validateInput();
        QCOMPARE(m_Page->isInputValid(), valid);
        // The reason is shown exactly when the text is refused; an accepted text must leave the
        // label empty.
        QCOMPARE(m_Page->ui.lblInputProblem->text().isEmpty(), valid);
        if (!valid) {
            QVERIFY(m_Page->ui.lblInputProblem->text().contains(QLatin1String("unlimited")));
            return;
        }
        QCOMPARE(m_Page->getVersionCount(), count);
        m_Page->storeVersionCountList();
        // Read back through the page's own parser with the separator ", ", so the count has to
        // survive storing: 7000 typed as "7.000" must return as 7000.
        QVERIFY(CSpaceWizardPageBase::parseVersionCountList(
                    sSettings()->getString(SettingID::ServerVersionCountList), QStringLiteral(", "))
                    .contains(count));
        m_Page->fillVersionsComboBox();
        // A remembered count that could not be read back would turn up as 0 after this second
        // filling.
        QVERIFY(!entries(versions()).contains(QStringLiteral("0")));
    }

    // A number written as another locale writes it stays as typed, keystroke
    // by keystroke, and is refused with the reason the page shows.
    void typedOtherNotation_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("C, decimal point") << "C" << "7.5";
        QTest::newRow("C, dot groups") << "C" << "7.000";
        QTest::newRow("C, decimal comma") << "C" << "7,5";
        QTest::newRow("de_DE, decimal comma") << "de_DE" << "7,5";
        QTest::newRow("fr_FR, decimal point") << "fr_FR" << "7.5";
    }

    void typedOtherNotation()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        // Built again under the row's locale, because here the keystrokes go through widgets that
        // may take the locale on when they are created.
        m_Page.reset(new CSpaceCreateNew(nullptr, nullptr));
        m_Page->fillVersionsComboBox();
        QLocale::setDefault(before);
        m_Page->ui.lnEditSpaceName->setText(QStringLiteral("Free"));
        // Emptied first, or the keys would be added to the entry that filling made current.
        versions()->clearEditText();
        QTest::keyClicks(versions()->lineEdit(), text);
        // Had the validator refused the separator, the field would now show "75" for "7.5", a
        // different and valid number.
        QCOMPARE(versions()->currentText(), text);
        // No validateInput() call comes before this: typing alone has to bring the page's state up
        // to date.
        QVERIFY(!m_Page->isInputValid());
        QVERIFY(m_Page->ui.lblInputProblem->text().contains(QLatin1String("unlimited")));
    }

    // What cannot be typed at all: letters and signs.
    void untypable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("letters") << "abc";
        QTest::newRow("minus") << "-3";
    }

    void untypable()
    {
        QFETCH(QString, text);
        m_Page->fillVersionsComboBox();
        int position = 0;
        // Invalid makes the line edit drop the keystroke, whereas the notations in the test above
        // are kept and then refused with a reason.
        QCOMPARE(versions()->validator()->validate(text, position), QValidator::Invalid);
    }

    // A list remembered by an older version with a count that reads as none
    // does not offer 0.
    void unreadableRememberedCount()
    {
        // Split at ", " the list gives "-1", "10" and "7,000". The last does not read as a plain
        // number and is left out, instead of being offered as 0 or as 7.
        sSettings()->setSetting(SettingID::ServerVersionCountList, "-1, 10, 7,000");
        sSettings()->setSetting(SettingID::DefaultServerVersionCount, -1);
        m_Page->fillVersionsComboBox();
        QCOMPARE(entries(versions()), QStringList({ "unlimited", "10" }));
    }

    void storeVersionCounts()
    {
        sSettings()->setSetting(SettingID::ServerVersionCountList, "20, 5");
        sSettings()->setSetting(SettingID::DefaultServerVersionCount, 10);
        m_Page->fillVersionsComboBox();
        versions()->setEditText(QStringLiteral("7"));
        m_Page->storeVersionCountList();
        // The typed count is appended after the entries of the box, without sorting; the order is
        // restored when the box is filled the next time.
        QCOMPARE(sSettings()->getString(SettingID::ServerVersionCountList), QString("-1, 20, 10, 5, 7"));
        versions()->setEditText(QStringLiteral("unlimited"));
        m_Page->storeVersionCountList();
        // The list is built from the box's entries and the current text. The box was not filled
        // again, so 7 was never an entry and disappears once the text changes.
        QCOMPARE(sSettings()->getString(SettingID::ServerVersionCountList), QString("-1, 20, 10, 5"));
    }

    void bannerShownOnlyWithPicture()
    {
        QWebView *view = m_Page->ui.webViewWizard;
        m_Page->updateWebView();
        // Without a picture file the view stays on a blank page and the shared address stays
        // empty.
        QCOMPARE(view->url(), QUrl("about:blank"));
        QVERIFY(CWizardPageBase::webUrl().isEmpty());

        QImage picture(468, 60, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(QDir().mkpath(bannerPath().getParent().toString()));
        QVERIFY(picture.save(bannerPath().toString(), "PNG"));
        // A child widget counts as visible only when its parents are shown, which the isVisible()
        // check below relies on.
        m_Page->show();
        m_Page->updateWebView();
        QCOMPARE(CWizardPageBase::webUrl(), bannerPath().toUrl());
        QVERIFY(view->isVisible());
        // The view loads asynchronously, so its address is polled, while webUrl() is set at once.
        QTRY_COMPARE(view->url(), bannerPath().toUrl());
        QVERIFY(!view->settings()->testAttribute(QWebSettings::JavascriptEnabled));
        QVERIFY(!view->settings()->testAttribute(QWebSettings::PluginsEnabled));
    }

    void bannerLinks_data()
    {
        QTest::addColumn<QUrl>("clicked");
        QTest::addColumn<QString>("opened");
        // The value of "user" is replaced, whatever it was: "alice" in Base64 is "YWxpY2U=", and
        // its "=" is written as %3D in the query. The other items remain.
        QTest::newRow("user and more") << QUrl("http://media.example/go?user=x&a=b")
                                       << "http://media.example/go?user=YWxpY2U%3D&a=b";
        // Without a "user" item the link is opened unchanged, and no name is added to it.
        QTest::newRow("no user") << QUrl("https://media.example/go?a=b") << "https://media.example/go?a=b";
        // Links other than http and https must not be opened, even if they have a "user" item.
        QTest::newRow("file") << QUrl("file:///etc/passwd?user=x") << QString();
        QTest::newRow("custom scheme") << QUrl("steam://run/1") << QString();
    }

    void bannerLinks()
    {
        QFETCH(QUrl, clicked);
        QFETCH(QString, opened);
        CLinkRecorder recorder;
        // All four schemes lead to the recorder, so a link that should have been refused is
        // noticed here and does not reach the real desktop.
        for (const char *scheme : { "http", "https", "file", "steam" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
        m_Page->onLinkClicked(clicked);
        // Undone before the first check, because a failing check returns at once and would leave
        // handlers that point to the destroyed local recorder.
        for (const char *scheme : { "http", "https", "file", "steam" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        if (opened.isEmpty())
            QVERIFY(recorder.m_Opened.isEmpty());
        else
            QCOMPARE(recorder.m_Opened, QList<QUrl>({ QUrl(opened) }));
        // The user item carries the Base64 of the UTF-8 user name.
        if (clicked.hasQuery() && QUrlQuery(clicked).hasQueryItem(QStringLiteral("user")) && !opened.isEmpty())
            QCOMPARE(QUrlQuery(recorder.m_Opened.value(0)).queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded),
                     QString::fromLatin1(QByteArray("alice").toBase64()));
    }
};

// The .moc include that follows serves both Q_OBJECT classes of this source file, the link
// recorder and the test itself.
ZQ_GUI_TEST_MAIN(CSpaceWizardPageBaseTest)
#include "CSpaceWizardPageBaseTest.moc"
