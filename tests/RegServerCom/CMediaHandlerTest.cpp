#include <QtTest>

#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "RegServerCom/CMediaHandler.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerAccess.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "cryptography/CHash.h"
#include "kernel/CSettings.h"
#include "misc/CXMLReader.h"

// The banner files of the media folder: the built-in banners installed into
// an empty folder, the list of digests, the fetch from the media server and
// the choice between the downloaded and the built-in banner.
class CMediaHandlerTest : public QObject
{
    Q_OBJECT

private:
    CTestRegServer m_Home;
    CRecordingLog m_Log;
    CPath m_MediaFolder;
    CPath m_BuiltInFolder;

    static void writeFile(const CPath &path, const QByteArray &data)
    {
        QFile file(path.toString());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(data), qint64(data.size()));
    }

    void installBuiltIns()
    {
        QVERIFY(QDir().mkpath(m_BuiltInFolder.toString()));
        for (const QString &name : CMediaHandler::bannerFileNames())
            writeFile(sSettings()->getResourceMediaPath(name), "built-in " + name.toUtf8());
    }

    // Removes a folder this test made, and nothing else: an empty path
    // would be the working folder.
    static void removeFolder(const CPath &folder)
    {
        if (folder.isEmpty())
            return;
        if (folder.getName() == QLatin1String("media") || folder.toString().contains(QLatin1String("/media/")))
            QDir(folder.toString()).removeRecursively();
    }

    static QString hex(const QByteArray &data) { return QString::fromLatin1(CHash::md5(data).toHex()); }

private slots:
    void initTestCase()
    {
        m_Log.start();
        QVERIFY(QDir().mkpath(sSettings()->getHomePath().toString()));
        QVERIFY(m_Home.start(QStringLiteral("home")));
        QVERIFY(sRegServer()->setRegServerName(QStringLiteral("home")));
        sRegServer()->setRegServerList("[home]\nreg-server-url=" + m_Home.url().toUtf8()
                                       + "\nmedia-server-url=" + m_Home.url().toUtf8() + "\n", true);
        const QJsonObject prints = m_Home.fingerprints();
        sSettings()->setSetting(SettingID::RegServerKeyFingerprints,
                                QStringLiteral("home=%1 home=%2")
                                    .arg(prints.value("publickey").toString(), prints.value("publickey2").toString()));
        sRegServer()->setDeviceID(3);
        QVERIFY(sRegServer()->setDistributor(QStringLiteral("testdist")));
        ICurrentLogin::install(sRegServer());
        m_MediaFolder = sSettings()->getMediaPath(QString(), true);
        QVERIFY(!m_MediaFolder.isEmpty());
        m_BuiltInFolder = sSettings()->getResourceMediaPath(QString());
    }

    void cleanupTestCase()
    {
        removeFolder(m_BuiltInFolder);
        ICurrentLogin::install(nullptr);
        m_Home.stop();
        sTaskManager()->stop();
        m_Log.stop();
    }

    void init()
    {
        QVERIFY(!m_MediaFolder.isEmpty() && !m_BuiltInFolder.isEmpty());
        removeFolder(m_MediaFolder);
        QVERIFY(QDir().mkpath(m_MediaFolder.toString()));
        removeFolder(m_BuiltInFolder);
        m_Home.clearRequests();
        m_Log.clear();
    }

    void builtInBannersInstalled()
    {
        installBuiltIns();
        QSignalSpy refreshed(sSwitchBoard(), &CSwitchBoard::doRefreshBanners);
        CMediaHandler handler;
        bool fetchNeeded = false;
        const QString list = handler.getMediaList(fetchNeeded);
        QVERIFY(!fetchNeeded);
        QStringList expected;
        for (const QString &name : CMediaHandler::bannerFileNames())
            expected.append(hex("built-in " + name.toUtf8()));
        QStringList digests = list.split(QLatin1Char(';'));
        digests.sort();
        expected.sort();
        QCOMPARE(digests, expected);
        QTRY_COMPARE(refreshed.count(), 1);
        // Cached until a fetch or a reset.
        QCOMPARE(handler.getMediaList(fetchNeeded), list);
    }

    void folderWithFileNotTouched()
    {
        installBuiltIns();
        writeFile(m_MediaFolder.childPath("BannerZQMain.png"), "mine");
        CMediaHandler handler;
        bool fetchNeeded = false;
        QCOMPARE(handler.getMediaList(fetchNeeded), hex("mine"));
        QCOMPARE(QDir(m_MediaFolder.toString()).entryList(QDir::Files), QStringList { "BannerZQMain.png" });

        // After a reset the folder is listed again.
        writeFile(m_MediaFolder.childPath("BannerZQWizard.png"), "more");
        QCOMPARE(handler.getMediaList(fetchNeeded), hex("mine"));
        handler.resetMediaList();
        QCOMPARE(handler.getMediaList(fetchNeeded).split(QLatin1Char(';')).size(), 2);
    }

    void builtInBannersMissing()
    {
        CMediaHandler handler;
        bool fetchNeeded = false;
        QVERIFY(handler.getMediaList(fetchNeeded).isEmpty());
        QVERIFY(fetchNeeded);
    }

    void smallBanner_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("small") << QByteArray("<p><img src=\"BannerZQMain.png\" width=\"468\" height=\"60\"></p>") << true;
        QTest::newRow("other width") << QByteArray("<img src=\"BannerZQMain.png\" width=\"469\"") << false;
        QTest::newRow("other image") << QByteArray("<img src=\"Other.png\" width=\"468\"") << false;
        QTest::newRow("missing page") << QByteArray() << false;
    }

    void smallBanner()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, builtIn);
        if (!page.isEmpty())
            writeFile(m_MediaFolder.childPath("BannerZQMain.html"), page);
        CMediaHandler handler;
        const CPath expected = builtIn ? sSettings()->getResourceMediaPath("BannerZQMain.html")
                                       : sSettings()->getMediaPath("BannerZQMain.html", false);
        QCOMPARE(handler.getMainBannerPath().toString(), expected.toString());
    }

    void wizardBanner()
    {
        writeFile(m_MediaFolder.childPath("BannerZQWizard.html"), "<img src=\"BannerZQWizard.png\" width=\"468\"");
        CMediaHandler handler;
        QCOMPARE(handler.getWizardBannerPath().toString(),
                 sSettings()->getResourceMediaPath("BannerZQWizard.html").toString());
        QCOMPARE(handler.getWizardImagePath().toString(),
                 sSettings()->getResourceMediaPath("BannerZQWizard.png").toString());
    }

    void fetch()
    {
        writeFile(m_MediaFolder.childPath("BannerZQWizard.png"), "old");
        CMediaHandler handler;
        bool fetchNeeded = false;
        QCOMPARE(handler.getMediaList(fetchNeeded), hex("old"));

        // A refusing media server changes nothing.
        QVERIFY(m_Home.addRule("getMediaUpdate", { { "primarycode", -24914 }, { "mode", "clear" } }));
        handler.fetchNewMediaFromServer();
        QVERIFY(m_Log.contains(QStringLiteral("Unable to get media update from Reg Server")));
        QCOMPARE(handler.getMediaList(fetchNeeded), hex("old"));

        const QByteArray image = "new image";
        const QByteArray page = "<html/>";
        const QString answer =
            QStringLiteral("<?xml version='1.0' encoding='UTF-8' ?><korvalink><main><name>BannerZQMain.png</name>"
                           "<file>%1</file><md5>%2</md5><html>%3</html><md5html>%4</md5html></main></korvalink>")
                .arg(QString::fromLatin1(image.toBase64()), hex(image).toUpper(), QString::fromLatin1(page.toBase64()),
                     hex(page).toUpper());
        QVERIFY(m_Home.addRule("getMediaUpdate", { { "body", answer }, { "mode", "clear" } }));
        QSignalSpy refreshed(sSwitchBoard(), &CSwitchBoard::doRefreshBanners);
        handler.fetchNewMediaFromServer();
        QTRY_COMPARE(refreshed.count(), 1);
        QStringList digests = handler.getMediaList(fetchNeeded).split(QLatin1Char(';'));
        digests.sort();
        QStringList expected { hex("old"), hex(image), hex(page) };
        expected.sort();
        QCOMPARE(digests, expected);
    }
};

ZQ_TEST_MAIN(CMediaHandlerTest)
#include "CMediaHandlerTest.moc"
