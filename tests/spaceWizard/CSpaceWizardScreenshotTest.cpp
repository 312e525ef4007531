/*
 * Walks one Space wizard, run by a CController, through its pages and checks the pictures it saves
 * for content, format and size. The tests are steps of one run: QtTest calls them in the order
 * they are declared, and a step starts from the page and the input the one before it left. The
 * wizard fixture supplies settings and server entries, queued answers serve the modal dialogs, and
 * the summary steps talk to a mute local socket and then to a local Apache where one can be
 * started.
 */
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeLine>
#include <QTimer>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "CApacheDavServer.h"
#include "CModalAnswers.h"
#include "CWizardFixture.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CMediaHandler.h"
#include "kernel/CSettings.h"
#include "core/CGlobal.h"
#include "core/CTaskManager.h"
#include "gui/CController.h"
#include "spaceWizard/CSpaceCreateNew.h"
#include "spaceWizard/CSpaceExistingChoose.h"
#include "spaceWizard/CSpaceSummaryNew.h"
#include "spaceWizard/CSpaceWizType.h"
#include "spaceWizard/ZQSpaceWizard.h"
#include "transfer/CServerTrustStore.h"

// Each page of the Space wizard seen once under Xvfb, kept in the artefact
// folder: the type page, both input pages and the summary page while the
// server is contacted and after the creation.
class CSpaceWizardScreenshotTest : public QObject
{
    Q_OBJECT

    CWizardFixture f;
    CApacheDavServer m_Dav { false };
    QScopedPointer<CModalAnswers> m_Answers;
    QScopedPointer<CController> m_Controller;
    // Set by newSpaceRefusedName() to the text that fitted into the name field and used by
    // summaryAfterCreation() to create a Space with exactly that name.
    QString m_LongName;

    ZQSpaceWizard *wizard() const { return m_Controller->wizard(); }

    // Posted events are delivered and the page is painted before the picture is taken, so that it
    // shows the final layout. A failed check here returns from keep() alone: the test is marked as
    // failed, but its caller goes on with the next line.
    void keep(QWidget *page, const QString &name)
    {
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QCoreApplication::sendPostedEvents();
        page->repaint();
        QCoreApplication::processEvents();
        QVERIFY(GuiTest::hasDifferentPixels(GuiTest::keepScreenshot(page, name)));
        const QString folder =
            qEnvironmentVariableIsSet("ZQ_SCREENSHOT_DIR") ? qEnvironmentVariable("ZQ_SCREENSHOT_DIR") : QDir::currentPath();
        QImageReader reader(QDir(folder).filePath(name + QStringLiteral(".png")));
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.size(), page->size());
    }

private slots:
    // The banner the program ships, shown as the program shows it: the
    // registration's small wizard page names the shipped picture.
    static bool useShippedBanner()
    {
        // Returns a value, so QtTest does not run it as a test although it is a private slot;
        // initTestCase() calls it. The old copy goes first because QFile::copy() refuses to
        // overwrite a file.
        const QString page = QStringLiteral("BannerZQWizard.html");
        const QString target = sSettings()->getMediaPath(page, true).toString();
        QFile::remove(target);
        return QFile::copy(sSettings()->getResourceMediaPath(page).toString(), target)
            && sRegServer()->mediaHandler().getWizardImagePath() == sSettings()->getResourceMediaPath(
                   QStringLiteral("BannerZQWizard.png"));
    }

    void initTestCase()
    {
        // The settings and folders must be in place before the banner is copied, and the banner
        // before the wizard opens and shows it. The modal answers exist before the controller, so
        // they are ready for a dialog it raises.
        sTaskManager()->stop();
        QVERIFY(f.setUpWizard());
        CWizardPageBase::setWebUrl(QUrl());
        QVERIFY(useShippedBanner());
        m_Answers.reset(new CModalAnswers);
        m_Controller.reset(new CController);
        m_Controller->showSpaceWizard();
    }

    void cleanupTestCase()
    {
        // Taken down in reverse: the controller goes while the settings and the temporary folder
        // it works with still exist.
        m_Controller.reset();
        m_Answers.reset();
        f.tearDownWizard();
    }

    // The desktop theme's pictures, not the program's own shapes, and the
    // shipped banner below the choices.
    void typePage()
    {
        // The casts are unchecked, so the page numbers must match the wizard's order: 0 type, 1
        // new Space, 4 summary, 6 existing folder.
        auto *type = static_cast<CSpaceWizType *>(wizard()->page(0));
        QVERIFY(!type->ui.tBtnNewSpace->icon().name().isEmpty());
        QVERIFY(!type->ui.tBtnExistingFolder->icon().name().isEmpty());
        QVERIFY(type->ui.tBtnNewSpace->styleSheet().isEmpty() && type->ui.tBtnExistingFolder->styleSheet().isEmpty());
        QVERIFY(type->ui.webViewWizard->isVisible());
        keep(type, QStringLiteral("spaceWizard-type-page"));
    }

    void existingFolderPage()
    {
        QVERIFY(f.touch(f.path(QStringLiteral("Work/Photos/picture.jpg"))));
        static_cast<CSpaceWizType *>(wizard()->page(0))->ui.tBtnExistingFolder->click();
        m_Answers->m_Folders << f.path(QStringLiteral("Work/Photos"));
        static_cast<CSpaceExistingChoose *>(wizard()->page(6))->ui.pshBtnChoosePath->click();
        keep(wizard()->page(6), QStringLiteral("spaceWizard-existing-folder"));
        wizard()->page(6)->getBackButton()->click();
    }

    void newSpacePage()
    {
        f.server(QStringLiteral("Office"), QStringLiteral("dav://u:p@127.0.0.1:1/dav/"));
        static_cast<CSpaceWizType *>(wizard()->page(0))->ui.tBtnNewSpace->click();
        auto *page = static_cast<CSpaceCreateNew *>(wizard()->page(1));
        QTest::keyClicks(page->ui.lnEditSpaceName, QStringLiteral("Project Alpha"));
        keep(page, QStringLiteral("spaceWizard-new-space"));
        // A count out of range stays as typed and the page says why.
        page->ui.cmbBoxVersions->setEditText(QStringLiteral("0"));
        QVERIFY(!page->ui.lblInputProblem->text().isEmpty());
        QVERIFY(!page->ui.pshBtnNext->isEnabled());
        keep(page, QStringLiteral("spaceWizard-new-space-refused-count"));
        page->ui.cmbBoxVersions->setEditText(QStringLiteral("unlimited"));
    }

    // A refused name stays as typed and the banner under it says why; so
    // does a name typed past the path limit, where typing stopped.
    void newSpaceRefusedName()
    {
        auto *page = static_cast<CSpaceCreateNew *>(wizard()->page(1));
        // Waits until the banner's animation has stopped, or the picture would catch it half
        // unfolded.
        const auto keepWithBanner = [&](const QString &shot) {
            QVERIFY(page->nameMessage().isShown());
            QTRY_VERIFY(page->ui.frameNameProblem->isVisible());
            QTRY_COMPARE(page->nameMessage().timeLine()->state(), QTimeLine::NotRunning);
            keep(page, shot);
        };
        // The page is still open from newSpacePage(). With the old name selected, the first key
        // replaces it, so the field ends up as Sales* and not as Project AlphaSales*.
        page->ui.lnEditSpaceName->selectAll();
        QTest::keyClicks(page->ui.lnEditSpaceName, QStringLiteral("Sales*"));
        QVERIFY(!page->ui.pshBtnNext->isEnabled());
        QCOMPARE(page->ui.lblNameProblem->text(), QString("Invalid Space name."));
        keepWithBanner(QStringLiteral("spaceWizard-new-space-refused-name"));
        // The wizard's banner shows, and the reason keeps its text's height.
        QVERIFY(page->ui.webViewWizard->isVisible());
        QVERIFY2(page->ui.frameNameProblem->height() >= page->ui.frameNameProblem->sizeHint().height(),
                 qPrintable(QString::number(page->ui.frameNameProblem->height())));
        // The visible region leaves out what parent widgets clip, so this proves that at least one
        // line's height of the label can be seen, which the label's own height would not.
        const int shown = page->ui.lblNameProblem->visibleRegion().boundingRect().height();
        QVERIFY2(shown >= page->ui.lblNameProblem->fontMetrics().height(), qPrintable(QString::number(shown)));

        page->ui.lnEditSpaceName->selectAll();
        QTest::keyClicks(page->ui.lnEditSpaceName, QStringLiteral("QuarterlyReport").repeated(20));
        m_LongName = page->ui.lnEditSpaceName->text();
        // Fifteen letters twenty times make 300 key strokes; a shorter text proves that the field
        // stopped taking them. What did fit is a valid name, so Next stays enabled.
        QVERIFY(m_LongName.size() < 300);
        QVERIFY(page->ui.pshBtnNext->isEnabled());
        keepWithBanner(QStringLiteral("spaceWizard-new-space-name-too-long"));
    }

    // A server that accepts and never answers keeps the page connecting.
    void summaryWhileConnecting()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const quint32 id = f.server(QStringLiteral("Silent"), QStringLiteral("dav://u:p@127.0.0.1:%1/x/").arg(silent.serverPort()));
        m_Controller->setSpaceRequest(QStringLiteral("Project Alpha"), CPath(f.path(QStringLiteral("spaces"))), id,
                                      true, -1, true);
        auto *summary = static_cast<CSpaceSummaryNew *>(wizard()->page(4));
        bool kept = false;
        QTimer probe;
        // showPage() returns only when the contact is over, so the picture has to be taken from a
        // timer that fires inside it. The probe waits for three characters of progress text and
        // stops before keep(), which runs events and could otherwise enter this handler again.
        connect(&probe, &QTimer::timeout, this, [&] {
            if (summary->ui.lblHostConnectionProgress->text().size() < 3)
                return;
            probe.stop();
            keep(summary, QStringLiteral("spaceWizard-summary-connecting"));
            kept = true;
            // Dropping the waiting connections and closing the port makes the contact fail, which
            // lets showPage() return.
            while (QTcpSocket *socket = silent.nextPendingConnection())
                socket->abort();
            silent.close();
        });
        probe.start(50);
        wizard()->showPage(summary, true);
        QVERIFY(kept);
    }

    void summaryAfterCreation()
    {
        m_Controller->showSpaceWizard();
        // Stays 0 without a running Apache; the summary is then kept for a request with server id
        // 0, and the long name is left out.
        quint32 id = 0;
        if (m_Dav.isInstalled() && m_Dav.start()) {
            CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
            // replace() edits in place, so it gets a copy of the address, whose http scheme
            // becomes dav.
            id = f.server(QStringLiteral("Apache"), QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")));
        }
        m_Controller->setSpaceRequest(QStringLiteral("Project Alpha"), CPath(f.path(QStringLiteral("spaces"))), id,
                                      true, -1, true);
        auto *summary = static_cast<CSpaceSummaryNew *>(wizard()->page(4));
        wizard()->showPage(summary, true);
        keep(summary, QStringLiteral("spaceWizard-summary-done"));
        if (!id)
            return;
        // The name cut where typing stopped: the Local Path shows the folder
        // made, the whole of its name.
        m_Controller->showSpaceWizard();
        m_Controller->setSpaceRequest(m_LongName, CPath(f.path(QStringLiteral("spaces"))), id, true, -1, true);
        wizard()->showPage(summary, true);
        QCOMPARE(summary->ui.txtEditPath->toPlainText(), QDir::toNativeSeparators(f.path(QStringLiteral("spaces/")) + m_LongName));
        keep(summary, QStringLiteral("spaceWizard-summary-long-name"));
    }
};

ZQ_GUI_TEST_MAIN(CSpaceWizardScreenshotTest)
#include "CSpaceWizardScreenshotTest.moc"
