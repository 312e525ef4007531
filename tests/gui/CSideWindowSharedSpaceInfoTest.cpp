#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "CGuiOperationFixture.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "app/CGuiStartUp.h"
#include "app/GuiGlobal.h"
#include "core/CPublish.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceUser.h"
#include "gui/CElidedLabel.h"
#include "db/CDBAPI.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CMainFormBase.h"
#include "gui/CMultiToolBox.h"
#include "gui/CMultiToolBoxButton.h"
#include "gui/CRotateImage.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "gui/CSideWindowVersionHeader.h"
#include "gui/CSideWindowVersionInfoCommentIndexWidget.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"

class CLinkCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> m_Urls;

public slots:
    void open(const QUrl &url) { m_Urls << url; }
};

// The Space information pane over the main window's form: the Space page,
// the member list, the scan settings and download mode, and the version
// page with its headers and comment rows.
class CSideWindowSharedSpaceInfoTest : public QObject
{
    Q_OBJECT

    CGuiOperationFixture m_Fixture;
    CLinkCatcher m_Links;

    static CSideWindowSharedSpaceInfo *pane() { return sMainFormBase()->sharedSpaceInfo(); }
    static Ui::frmKorvalinkMain *form() { return sMainFormBase()->getUi(); }
    static void setColumn(quint32 spaceID, const QString &column, const QString &value)
    {
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_space SET %1 = %2 WHERE ID = %3").arg(column, value).arg(spaceID)));
    }
    static QVariant column(quint32 spaceID, const QString &name)
    {
        return dbtest::scalar(QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = %2").arg(name).arg(spaceID));
    }
    static void setUrl(quint32 spaceID, const QString &url)
    {
        const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__));
        QVERIFY(space && space->setSpaceURLInDB(url));
    }
    // Reloads the Spaces from their rows and shows one.
    static void reloadAndShow(quint32 spaceID)
    {
        CMemberFixture::loadSpaces();
        pane()->showSpace(spaceID);
    }
    static QStringList memberTexts()
    {
        QStringList texts;
        QTreeWidget *list = form()->trViewSpaceUsers;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            texts << list->topLevelItem(row)->text(0);
        return texts;
    }
    quint32 newSpace(const QString &name) { return m_Fixture.addSpace(name, CRightMap::eAllRights); }

    static QList<CSideWindowVersionHeader *> headers()
    {
        return form()->grBxComments->findChildren<CSideWindowVersionHeader *>(QString(), Qt::FindDirectChildrenOnly);
    }
    static QList<CSideWindowVersionInfoCommentIndexWidget *> commentRows()
    {
        return form()->grBxComments->findChildren<CSideWindowVersionInfoCommentIndexWidget *>(
            QString(), Qt::FindDirectChildrenOnly);
    }
    static void comment(const CDBFile &file, quint32 versionID, quint32 device, qint64 time, const QString &text)
    {
        CDBAPI api;
        quint32 id = 0;
        QVERIFY(api.insertComment(file.getSpaceID(), file.getID(), versionID, device,
                                  QDateTime::fromMSecsSinceEpoch(time), QByteArray::number(time), text, id));
    }
    static void publish(const CDBFile &file, quint32 versionID, int phase, const QString &name)
    {
        CDBAPI api;
        QVERIFY(api.insertPublishedVersion(file.getSpaceID(), file.getID(), versionID, phase, 1,
                                           QDateTime::fromMSecsSinceEpoch(5000), name, QByteArray()));
    }
    // A file with its versions, the last one current and in the folder.
    CDBFile fileWithVersions(const QString &name, int count, QList<quint32> &versions)
    {
        const CDBFile file = m_Fixture.row(QStringLiteral("/"), name, CGuiOperationFixture::File);
        for (int i = 0; i < count; ++i)
            versions << m_Fixture.addVersion(file, i == count - 1);
        return file;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Fixture.setUp());
        sSettings()->setSetting(SettingID::ScanEnabled, true);
        sMainFormBase()->resize(1100, 800);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_Links, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_Links, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("javascript"), &m_Links, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_Links, "open");
    }
    void cleanupTestCase()
    {
        for (const char *scheme : { "http", "https", "javascript", "file" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        m_Fixture.tearDown();
    }
    void init() { m_Links.m_Urls.clear(); }

    // Runs first: the window as the start-up makes it shows the first
    // Space's own values before any click, never the form's design values.
    void paneShowsTheFirstSpaceFromTheStart()
    {
        QVERIFY(CGuiStartUp::initDataModels());
        Ui::frmKorvalinkMain *ui = form();
        QCOMPARE(ui->lblSpaceName->text(), QStringLiteral("Team"));
        QCOMPARE(ui->lblPathInfo->fullText(), m_Fixture.spaceRoot(QStringLiteral("Team")));
        const int serverGroups = int(!ui->grbxServer->isHidden()) + int(!ui->grbxPersonalServer->isHidden())
            + int(!ui->grbxWebDAVServer->isHidden());
        QVERIFY(serverGroups <= 1);
        QVERIFY(ui->tlbxViews->button(CSideWindowSharedSpaceInfo::PageVersion)->isHidden());
        QCOMPARE(pane()->shownSpaceID(), m_Fixture.m_SpaceID);
    }

    void noSpaceShowsNothing()
    {
        pane()->showSpace(m_Fixture.m_SpaceID);
        pane()->showSpace(0);
        Ui::frmKorvalinkMain *ui = form();
        for (QLabel *label : QList<QLabel *>{ ui->lblSpaceName, ui->lblOwnerInfo, ui->lblStatusInfo, ui->lblPathInfo,
                                             ui->lblTypInfo, ui->lblIdInfo, ui->lblServerUrlInfo, ui->lblSizeInfo })
            QVERIFY2(label->text().isEmpty(), qPrintable(label->objectName()));
        QVERIFY(ui->grbxServer->isHidden() && ui->grbxPersonalServer->isHidden() && ui->grbxWebDAVServer->isHidden());
        QCOMPARE(ui->trViewSpaceUsers->topLevelItemCount(), 0);
        QVERIFY(!ui->ckbxScanOnStartup->isEnabled() && !ui->ckbxDownloadDirInfoOnly->isEnabled());
        QVERIFY(!ui->rabnAutomaticScan->isEnabled() && ui->rabnAutomaticScan->isChecked());
        pane()->showSpace(999999); // unknown: the same, nothing reported
        QVERIFY(ui->lblSpaceName->text().isEmpty());
        QCOMPARE(pane()->getSelectedMember().m_UserID, 0u);
    }

    void nameOwnerAndPath()
    {
        const quint32 id = newSpace(QStringLiteral("Alpha"));
        reloadAndShow(id);
        QCOMPARE(pane()->spaceNameText(), QStringLiteral("Alpha"));
        QVERIFY(form()->lblOwnerInfo->isVisibleTo(sMainFormBase()));
        QCOMPARE(form()->lblPathInfo->fullText(), m_Fixture.spaceRoot(QStringLiteral("Alpha")));
        setColumn(id, QStringLiteral("OriginalName"), QStringLiteral("'<b>Old</b>'"));
        reloadAndShow(id);
        QCOMPARE(pane()->spaceNameText(), QStringLiteral("Alpha (<b>Old</b>)"));
        QCOMPARE(form()->lblSpaceName->textFormat(), Qt::PlainText);
        // Not active: owner and members are not shown.
        setColumn(id, QStringLiteral("Phase"), QString::number(CSpace::P_JOINING));
        reloadAndShow(id);
        QVERIFY(!form()->lblOwnerInfo->isVisibleTo(sMainFormBase()));
        QCOMPARE(form()->trViewSpaceUsers->topLevelItemCount(), 0);
        QVERIFY(!form()->lblPathInfo->text().isEmpty());
    }

    void typeLine_data()
    {
        QTest::addColumn<QString>("versionCount");
        QTest::addColumn<quint32>("rights");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        const quint32 all = CRightMap::eAllRights;
        QTest::newRow("all versions") << "4294967295" << all << int(CSpace::M_Normal) << "Keep all versions on server";
        QTest::newRow("zero is all") << "0" << all << int(CSpace::M_Normal) << "Keep all versions on server";
        QTest::newRow("three") << "3" << all << int(CSpace::M_Normal) << "3 version(s) on server";
        QTest::newRow("read only, manual")
            << "4294967295" << quint32(all & ~CRightMap::eFileChange) << int(CSpace::M_Meta)
            << "Keep all versions on server, Read Only, Manual Download";
        QTest::newRow("pure meta") << "1" << all << int(CSpace::M_PureMeta) << "1 version(s) on server, Pure Meta";
        QTest::newRow("offline") << "0" << all << int(CSpace::M_PureMetaOfflineAvailable)
                                 << "Keep all versions on server, Pure Meta Offline Availble";
    }
    void typeLine()
    {
        QFETCH(QString, versionCount);
        QFETCH(quint32, rights);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        const quint32 id = m_Fixture.addSpace(QStringLiteral("Type%1").arg(QTest::currentDataTag()).remove(' ').remove(','),
                                              rights);
        setColumn(id, QStringLiteral("ServerVersionCount"), versionCount);
        setColumn(id, QStringLiteral("Mode"), QString::number(mode));
        reloadAndShow(id);
        QCOMPARE(form()->lblTypInfo->fullText(), expected);
    }

    // The server group by URL type; the URL line never shows credentials.
    void serverGroup_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("spaceID");
        QTest::addColumn<QString>("shownUrl");
        QTest::newRow("host server") << "zq2s://sp42:pw@host.example:8443/s" << "grbxServer" << "sp42"
                                     << "https://host.example:8443/s";
        QTest::newRow("personal server") << "zqp://sp43@box.example/p" << "grbxPersonalServer" << "sp43"
                                         << "http://box.example/p";
        QTest::newRow("webdav") << "davs://bob:secret@dav.example/dav" << "grbxWebDAVServer" << QString()
                                << "https://dav.example/dav";
    }
    void serverGroup()
    {
        QFETCH(QString, url);
        QFETCH(QString, group);
        QFETCH(QString, spaceID);
        QFETCH(QString, shownUrl);
        setUrl(m_Fixture.m_SpaceID, url);
        pane()->showSpace(m_Fixture.m_SpaceID);
        Ui::frmKorvalinkMain *ui = form();
        for (QGroupBox *box : { ui->grbxServer, ui->grbxPersonalServer, ui->grbxWebDAVServer })
            QCOMPARE(!box->isHidden(), box->objectName() == group);
        QCOMPARE(ui->lblId->isHidden(), spaceID.isEmpty());
        if (!spaceID.isEmpty())
            QCOMPARE(ui->lblIdInfo->fullText(), spaceID);
        QCOMPARE(ui->lblServerUrlInfo->fullText(), shownUrl);
    }

    // Storage and traffic from the statistics; the upgrade button is the
    // owner's.
    void usageBarsAndUpgradeButton()
    {
        setUrl(m_Fixture.m_SpaceID, QStringLiteral("zq2s://sp42@host.example/s"));
        {
            const CSpaceHandle space(sSpaceManager()->getSpace(m_Fixture.m_SpaceID, 0, __FILE__, __LINE__));
            QVERIFY(space->setStatistics(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                                         QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1000"),
                                         QStringLiteral("3000")));
        }
        pane()->showSpace(m_Fixture.m_SpaceID);
        Ui::frmKorvalinkMain *ui = form();
        QCOMPARE(ui->prgBarSpaceLimit->value(), 1000);
        QCOMPARE(ui->prgBarTrafficLimit->value(), 0);
        QVERIFY(ui->lblHostServerDepotLimit->text().startsWith(QStringLiteral("Size: <b>")));
        QVERIFY(ui->lblTrafficLimitHeadline->text().endsWith(QStringLiteral("</b> per Month")));
        QVERIFY(!ui->pshBtnMoreSpace->isHidden());

        // A language change retranslates the form; the pane fills its values
        // in again.
        const QString barText = ui->prgBarSpaceLimit->text();
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(sMainFormBase(), &change);
        QVERIFY(ui->lblHostServerDepotLimit->text().startsWith(QStringLiteral("Size: <b>")));
        QCOMPARE(ui->prgBarSpaceLimit->value(), 1000);
        QCOMPARE(ui->prgBarSpaceLimit->text(), barText);

        const quint32 bob = CMemberFixture::member(m_Fixture.m_SpaceID, CMemberFixture::address(QStringLiteral("bob")),
                                                   CSpaceUser::U_ACTIVE, CRightMap::eAllRights);
        setColumn(m_Fixture.m_SpaceID, QStringLiteral("SpaceOwner"), QString::number(bob));
        reloadAndShow(m_Fixture.m_SpaceID);
        QVERIFY(ui->pshBtnMoreSpace->isHidden());
        QCOMPARE(memberTexts().filter(QStringLiteral("(Owner)")).size(), 1);
        QVERIFY(memberTexts().filter(QStringLiteral("(Owner)")).first().startsWith(QStringLiteral("bob")));
        setColumn(m_Fixture.m_SpaceID, QStringLiteral("SpaceOwner"), QStringLiteral("LocalUser"));
        CMemberFixture::loadSpaces();
    }

    void memberList()
    {
        const quint32 id = newSpace(QStringLiteral("Members"));
        const auto add = [id](const char *name, int status) {
            return CMemberFixture::member(id, CMemberFixture::address(QString::fromLatin1(name)), status,
                                          CRightMap::eAllRights);
        };
        add("carol", CSpaceUser::U_INVITED);
        add("dave", CSpaceUser::U_KICKED);
        add("erin", CSpaceUser::U_NOT_IN_SPACE);
        add("frank", CSpaceUser::U_INACTIVE);
        reloadAndShow(id);
        const QStringList texts = memberTexts();
        QCOMPARE(texts.size(), 3);
        // The list sorts itself (sorting is on in the form).
        const int alice = texts.indexOf(QStringLiteral("alice (Owner)"));
        QVERIFY(alice >= 0);
        QVERIFY(texts.contains(QStringLiteral("carol")) && texts.contains(QStringLiteral("frank")));
        QTreeWidget *list = form()->trViewSpaceUsers;
        const int carol = texts.indexOf(QStringLiteral("carol"));
        QCOMPARE(list->topLevelItem(carol)->icon(0).cacheKey(), sAppIcons()->getIcon(279).cacheKey());
        // An invitee who never joined holds no role yet.
        QCOMPARE(list->topLevelItem(carol)->text(1), QStringLiteral("Invited"));
        QVERIFY(list->topLevelItem(alice)->text(1) != QStringLiteral("Invited"));
        QCOMPARE(list->topLevelItem(alice)->icon(0).cacheKey(), sAppIcons()->getIcon(282).cacheKey());
        QVERIFY(!list->topLevelItem(alice)->text(1).isEmpty());
        list->setCurrentItem(list->topLevelItem(carol));
        QCOMPARE(pane()->getSelectedMember().m_UserID, list->topLevelItem(carol)->data(0, Qt::UserRole).toUInt());
        QCOMPARE(pane()->getSelectedMember().m_SpaceID, id);
        QCOMPARE(list->height(),
                 qMax(list->minimumSizeHint().height(), list->sizeHintForRow(0) * 3 + list->header()->sizeHint().height() + 3));

        // Without the read right only the own row.
        const quint32 self = CMemberFixture::space(id)->getLocalUser();
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_user SET UserRights = %1 WHERE ID = %2")
                                 .arg(CRightMap::eAllRights & ~CRightMap::eRead)
                                 .arg(self)));
        reloadAndShow(id);
        QCOMPARE(memberTexts().size(), 1);
    }

    // A hub signal of another Space leaves the pane as it is.
    void refreshOnlyForShownSpace()
    {
        pane()->showSpace(m_Fixture.m_SpaceID);
        QCoreApplication::processEvents();
        form()->lblTypInfo->setText(QStringLiteral("marker"));
        emit sSwitchBoard()->doSpaceModified(m_Fixture.m_SpaceID + 1000);
        emit sSwitchBoard()->doUserModified(m_Fixture.m_SpaceID + 1000, 1);
        QCoreApplication::processEvents();
        QCOMPARE(form()->lblTypInfo->fullText(), QStringLiteral("marker"));
        emit sSwitchBoard()->doSpaceModified(m_Fixture.m_SpaceID);
        QTRY_VERIFY(form()->lblTypInfo->fullText() != QStringLiteral("marker"));
    }

    void advancedDetails()
    {
        m_Fixture.addVersion(m_Fixture.row(QStringLiteral("/"), QStringLiteral("a.txt"), CGuiOperationFixture::File), true);
        m_Fixture.row(QStringLiteral("/"), QStringLiteral("b.txt"), CGuiOperationFixture::File | CGuiOperationFixture::Trashed);
        pane()->showSpace(m_Fixture.m_SpaceID);
        form()->psbnSpaceInfoAdvanced->click();
        QVERIFY(form()->frameExtendedContent->isVisibleTo(sMainFormBase()));
        QCOMPARE(form()->lblFilesInfo->text(), QStringLiteral("1"));
        QCOMPARE(form()->lblTrashedFilesInfo->text(), QStringLiteral("1"));
        QVERIFY(form()->lblSpaceCreationInfo->text().endsWith(QStringLiteral(" (alice)")));
        QVERIFY(form()->lblLastJoinInfo->isVisibleTo(sMainFormBase()));
        pane()->showSpace(newSpace(QStringLiteral("Other")));
        QVERIFY(!form()->frameExtendedContent->isVisibleTo(sMainFormBase()));
        QVERIFY(!form()->psbnSpaceInfoAdvanced->isChecked());
    }

    // ---- Scan settings and download mode

    void scanIntervals()
    {
        QComboBox *box = form()->cbbxPeriodicScanInterval;
        QCOMPARE(box->count(), 29);
        QCOMPARE(box->itemData(0).toULongLong(), 600000ull);
        QCOMPARE(box->itemData(4).toULongLong(), 3000000ull);
        QCOMPARE(box->itemData(5).toULongLong(), 3600000ull);
        QCOMPARE(box->itemData(28).toULongLong(), 24ull * 3600000);
        QCOMPARE(box->itemText(5), QStringLiteral("1 hour(s)"));
    }

    void scanModeSwitching()
    {
        const quint32 id = newSpace(QStringLiteral("Scan"));
        pane()->showSpace(id);
        Ui::frmKorvalinkMain *ui = form();
        ui->rabnPeriodicScan->click();
        QCOMPARE(column(id, QStringLiteral("ScanMode")).toInt(), 1);
        QCOMPARE(column(id, QStringLiteral("ScanInterval")).toLongLong(), 3600000ll);
        QCOMPARE(ui->cbbxPeriodicScanInterval->currentData().toULongLong(), 3600000ull);
        QVERIFY(ui->cbbxPeriodicScanInterval->isEnabled());
        ui->cbbxPeriodicScanInterval->setCurrentIndex(0);
        emit ui->cbbxPeriodicScanInterval->activated(0);
        QCOMPARE(column(id, QStringLiteral("ScanInterval")).toLongLong(), 600000ll);
        ui->rabnAutomaticScan->click();
        QCOMPARE(column(id, QStringLiteral("ScanMode")).toInt(), 0);
        QCOMPARE(column(id, QStringLiteral("ScanInterval")).toLongLong(), 0ll);
        QVERIFY(!ui->cbbxPeriodicScanInterval->isEnabled());
        QCOMPARE(ui->cbbxPeriodicScanInterval->currentIndex(), -1);
    }

    void scanSettingsShown()
    {
        const quint32 id = newSpace(QStringLiteral("Quarter"));
        setColumn(id, QStringLiteral("ScanMode"), QStringLiteral("1"));
        setColumn(id, QStringLiteral("ScanInterval"), QStringLiteral("900000"));
        setColumn(id, QStringLiteral("ScanOptions"), QStringLiteral("0"));
        reloadAndShow(id);
        Ui::frmKorvalinkMain *ui = form();
        QVERIFY(ui->rabnPeriodicScan->isChecked());
        QCOMPARE(ui->cbbxPeriodicScanInterval->currentIndex(), -1);
        QVERIFY(!ui->ckbxScanOnStartup->isChecked());
        ui->ckbxScanOnStartup->click();
        QCOMPARE(column(id, QStringLiteral("ScanOptions")).toInt() & 1, 1);

        sSettings()->setSetting(SettingID::ScanEnabled, false);
        pane()->refresh();
        QVERIFY(!ui->ckbxScanOnStartup->isEnabled());
        QCOMPARE(ui->ckbxScanOnStartup->text(), QStringLiteral("Scan on startup (disabled)"));
        QVERIFY(!ui->ckbxScanOnStartup->toolTip().isEmpty());
        QVERIFY(ui->ckbxScanOnStartup->isChecked());
        sSettings()->setSetting(SettingID::ScanEnabled, true);
        pane()->refresh();
        QCOMPARE(ui->ckbxScanOnStartup->text(), QStringLiteral("Scan on startup"));
    }

    void badScanInput()
    {
        pane()->showSpace(m_Fixture.m_SpaceID);
        CAssertSpy spy;
        pane()->onScanIntervalChanged(-1);
        pane()->onScanModeChanged(7);
        QCOMPARE(spy.expressions(), QStringList({ QStringLiteral("index >= 0"), QStringLiteral("false") }));
        QCOMPARE(column(m_Fixture.m_SpaceID, QStringLiteral("ScanMode")).toInt(), 0);
    }

    void downloadMode()
    {
        const quint32 id = newSpace(QStringLiteral("Meta"));
        setColumn(id, QStringLiteral("Mode"), QString::number(CSpace::M_PureMeta));
        reloadAndShow(id);
        QCheckBox *box = form()->ckbxDownloadDirInfoOnly;
        QVERIFY(box->isChecked() && box->isEnabled());
        box->click();
        QTRY_COMPARE(column(id, QStringLiteral("Mode")).toInt(), int(CSpace::M_Normal));
        box->click();
        QTRY_COMPARE(column(id, QStringLiteral("Mode")).toInt(), int(CSpace::M_Meta));
    }

    // ---- Version page

    void fileWithoutCommentsShowsOnlyTheFileLine()
    {
        QList<quint32> versions;
        const CDBFile file = fileWithVersions(QStringLiteral("plain.txt"), 2, versions);
        pane()->showFile(m_Fixture.m_SpaceID, file.getID());
        QCOMPARE(pane()->shownVersionID(), versions.last());
        QCOMPARE(form()->lblSubline->fullText(), QStringLiteral("File: plain.txt"));
        QVERIFY(headers().isEmpty() && commentRows().isEmpty());
        QVERIFY(form()->tlbxViews->isIndexOpen(CSideWindowSharedSpaceInfo::PageVersion));
        QVERIFY(!form()->tlbxViews->isIndexOpen(CSideWindowSharedSpaceInfo::PageSpace));
        pane()->showSpace(m_Fixture.m_SpaceID);
        QVERIFY(!form()->tlbxViews->isIndexOpen(CSideWindowSharedSpaceInfo::PageVersion));
        QVERIFY(form()->tlbxViews->isIndexOpen(CSideWindowSharedSpaceInfo::PageSpace));
    }

    // Newest version first; the version in the folder bold; comments
    // newest first, escaped; a peer's publication name escaped.
    void headersAndComments()
    {
        QList<quint32> versions;
        const CDBFile file = fileWithVersions(QStringLiteral("report.txt"), 3, versions);
        comment(file, versions.at(0), 4242, 10000, QStringLiteral("older <a href=\"file:///etc\">x</a>"));
        comment(file, versions.at(0), 4242, 20000, QStringLiteral("newer"));
        comment(file, versions.at(2), 4242, 30000, QStringLiteral("on current"));
        publish(file, versions.at(1), CPublish::PublishSynced, QStringLiteral("<b>r</b>.txt"));
        pane()->showVersion(m_Fixture.m_SpaceID, file.getID(), versions.at(2));
        const QList<CSideWindowVersionHeader *> shown = headers();
        QCOMPARE(shown.size(), 3);
        QVERIFY(shown.at(0)->groupBox->font().bold());
        QVERIFY(!shown.at(1)->groupBox->font().bold());
        QVERIFY(shown.at(0)->grBxPublic->isHidden() && !shown.at(0)->hasRotateImage());
        QVERIFY(!shown.at(1)->grBxPublic->isHidden());
        QVERIFY(shown.at(1)->lblPublic->text().contains(QStringLiteral("&lt;b&gt;r&lt;/b&gt;.txt")));
        QCOMPARE(shown.at(1)->lblPublicIcon->pixmap(Qt::ReturnByValue).cacheKey(), sAppIcons()->getPixmap(112).cacheKey());
        QVERIFY(shown.at(2)->grBxPublic->isHidden() && !shown.at(2)->hasRotateImage());
        QVERIFY(shown.at(2)->groupBox->title().startsWith(QStringLiteral("Version ")));
        // The layout order: header, its comments, next header ...
        QLayout *layout = form()->grBxComments->layout();
        QList<QWidget *> order;
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *widget = layout->itemAt(i)->widget())
                if (qobject_cast<CSideWindowVersionHeader *>(widget)
                    || qobject_cast<CSideWindowVersionInfoCommentIndexWidget *>(widget))
                    order << widget;
        QCOMPARE(order.size(), 6);
        QCOMPARE(order.at(0), shown.at(0));
        QCOMPARE(order.at(2), shown.at(1));
        QCOMPARE(order.at(3), shown.at(2));
        auto *newer = qobject_cast<CSideWindowVersionInfoCommentIndexWidget *>(order.at(4));
        auto *older = qobject_cast<CSideWindowVersionInfoCommentIndexWidget *>(order.at(5));
        QCOMPARE(newer->lblComment->text(), QStringLiteral("newer"));
        QCOMPARE(older->lblComment->textFormat(), Qt::RichText);
        QCOMPARE(older->lblComment->text(), QStringLiteral("older &lt;a href=&quot;file:///etc&quot;&gt;x&lt;/a&gt;"));
        QCOMPARE(newer->lblUsername->text(), QStringLiteral("Comment by  :"));
        // A rebuild replaces every widget.
        emit sSwitchBoard()->versionEntryChanged(sGuiItemCache()->getVersion(versions.at(2)));
        QTRY_COMPARE(headers().size(), 3);
        QCOMPARE(commentRows().size(), 3);
    }

    // A comment's web addresses are links the browser opens; its markup
    // stays text, and addresses of other schemes are no links.
    void commentLinksOpenOnlyOverHttp()
    {
        QList<quint32> versions;
        const CDBFile file = fileWithVersions(QStringLiteral("linked.txt"), 1, versions);
        comment(file, versions.at(0), 4242, 10000,
                QStringLiteral("see https://pub.example/a?b=1&c=2, <i>x</i> javascript:alert(1) "
                               "file:///etc/passwd\nhttp://two.example/\u202Etxt.exe"));
        pane()->showVersion(m_Fixture.m_SpaceID, file.getID(), versions.at(0));
        QCOMPARE(commentRows().size(), 1);
        QLabel *label = commentRows().first()->lblComment;
        QCOMPARE(label->textFormat(), Qt::RichText);
        QVERIFY(label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        QVERIFY(!label->openExternalLinks());
        QVERIFY(label->text().contains(QStringLiteral("&lt;i&gt;x&lt;/i&gt;")));
        QVERIFY(!label->text().contains(QChar(0x202E)) && label->text().contains(QStringLiteral("[U+202E]")));

        QStringList links;
        QRegularExpressionMatchIterator anchors =
            QRegularExpression(QStringLiteral("href=\"([^\"]*)\"")).globalMatch(label->text());
        while (anchors.hasNext())
            links << anchors.next().captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        QCOMPARE(links, QStringList({ QStringLiteral("https://pub.example/a?b=1&c=2"),
                                      QStringLiteral("http://two.example/") }));
        for (const QString &link : links)
            emit label->linkActivated(link);
        QCOMPARE(m_Links.m_Urls, QList<QUrl>({ QUrl(links.at(0)), QUrl(links.at(1)) }));
    }

    // Where an address ends: a parenthesis it opened stays in it, the
    // sentence's bracket and full stop do not; a line or paragraph separator
    // ends it and breaks the line like any other line break.
    void commentLinkEnds_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("html");
        QTest::newRow("parenthesis of the address")
            << "https://en.example/wiki/Foo_(bar)" << "https://en.example/wiki/Foo_(bar)"
            << "<a href=\"https://en.example/wiki/Foo_(bar)\">https://en.example/wiki/Foo_(bar)</a>";
        QTest::newRow("address in brackets")
            << "(see https://en.example/wiki/Foo_(bar))." << "https://en.example/wiki/Foo_(bar)"
            << "(see <a href=\"https://en.example/wiki/Foo_(bar)\">https://en.example/wiki/Foo_(bar)</a>).";
        QTest::newRow("bracket of the sentence")
            << "(https://a.example/x)" << "https://a.example/x"
            << "(<a href=\"https://a.example/x\">https://a.example/x</a>)";
        QTest::newRow("line separator")
            << "https://a.example/x\u2028y" << "https://a.example/x"
            << "<a href=\"https://a.example/x\">https://a.example/x</a><br>y";
        QTest::newRow("paragraph separator")
            << "https://a.example/x\u2029\u202Ey" << "https://a.example/x"
            << "<a href=\"https://a.example/x\">https://a.example/x</a><br>[U+202E]y";
    }

    void commentLinkEnds()
    {
        QFETCH(QString, comment);
        QFETCH(QString, link);
        QFETCH(QString, html);
        QList<quint32> versions;
        const CDBFile file = fileWithVersions(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".txt"), 1, versions);
        this->comment(file, versions.at(0), 4242, 10000, comment);
        pane()->showVersion(m_Fixture.m_SpaceID, file.getID(), versions.at(0));
        QCOMPARE(commentRows().size(), 1);
        QLabel *label = commentRows().first()->lblComment;
        QCOMPARE(label->text(), html);
        emit label->linkActivated(link);
        QCOMPARE(m_Links.m_Urls, QList<QUrl>({ QUrl(link) }));
    }

    void publicationStates_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<bool>("turning");
        QTest::newRow("new") << int(CPublish::New) << "Publish in progress" << true << true;
        QTest::newRow("published") << int(CPublish::Published) << "Publish in progress" << true << true;
        QTest::newRow("to remove") << int(CPublish::ToRemove) << "Unpublish in progress" << true << true;
        QTest::newRow("to delete") << int(CPublish::ToDelete) << "Unpublish in progress" << true << true;
        QTest::newRow("remove synced") << int(CPublish::RemoveSynced) << "" << false << false;
        QTest::newRow("failed") << int(CPublish::DownloadFailed) << "Publish failed: version not available" << true
                                << false;
    }
    void publicationStates()
    {
        QFETCH(int, phase);
        QFETCH(QString, text);
        QFETCH(bool, boxShown);
        QFETCH(bool, turning);
        QList<quint32> versions;
        const CDBFile file = fileWithVersions(QStringLiteral("pub%1.txt").arg(phase), 1, versions);
        publish(file, versions.first(), phase, QStringLiteral("pub.txt"));
        pane()->showVersion(m_Fixture.m_SpaceID, file.getID(), versions.first());
        QCOMPARE(headers().size(), 1);
        CSideWindowVersionHeader *header = headers().first();
        QCOMPARE(header->lblPublic->text(), text);
        QCOMPARE(!header->grBxPublic->isHidden(), boxShown);
        QVERIFY(header->hasRotateImage());
        QCOMPARE(header->rotateImage()->timeLine()->state() == QTimeLine::Running, turning);
    }

    void linksOnlyOverHttp_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://pub.example/x%20y" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("custom") << "smb://host/share" << false;
    }
    void linksOnlyOverHttp()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        pane()->onLinkActivated(link);
        QCOMPARE(m_Links.m_Urls.size(), opened ? 1 : 0);
    }

    void badVersionInput()
    {
        CAssertSpy spy;
        pane()->showVersion(m_Fixture.m_SpaceID, 0, 5);
        pane()->showFile(0, 5);
        QCOMPARE(spy.expressions(),
                 QStringList({ QStringLiteral("spaceID && fileID && versionID"), QStringLiteral("spaceID && fileID") }));
    }

    // The pane of a host-server Space with its bars and members.
    void screenshot()
    {
        const quint32 id = newSpace(QStringLiteral("Design Team"));
        CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("bob")), CSpaceUser::U_ACTIVE,
                               CRightMap::eAllRights);
        CMemberFixture::member(id, CMemberFixture::address(QStringLiteral("carol")), CSpaceUser::U_INVITED,
                               CRightMap::eAllRights);
        CMemberFixture::loadSpaces();
        setUrl(id, QStringLiteral("zq2s://sp77@host.example/s"));
        {
            const CSpaceHandle space(sSpaceManager()->getSpace(id, 0, __FILE__, __LINE__));
            QVERIFY(space->setStatistics(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                                         QStringLiteral("10737418240"), QStringLiteral("8589934592"),
                                         QStringLiteral("5368709120"), QStringLiteral("1610612736")));
        }
        CMainFormBase *window = sMainFormBase();
        window->clearViewStack();
        window->pushView(CMainFormBase::MV_Spaces);
        window->updateCurrentView();
        window->show();
        pane()->showSpace(id);
        QCoreApplication::processEvents();
        QWidget *inspector = form()->tlbxViews;
        const QImage image = GuiTest::keepScreenshot(inspector, QStringLiteral("gui-space-information-pane"));
        QVERIFY(GuiTest::hasDifferentPixels(image));
    }
};

ZQ_GUI_TEST_MAIN(CSideWindowSharedSpaceInfoTest)
#include "CSideWindowSharedSpaceInfoTest.moc"
