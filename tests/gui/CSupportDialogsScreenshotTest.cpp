/*
 * Drives several dialogs and one warning page with faked servers, spaces and volume figures, and
 * saves a picture of each. Modal dialogs run inside the call that opens them, so each test first
 * sets up a CModalAnswers whose function shows the dialog, pictures it and returns Rejected. The
 * pictures go through keep(), which records a name once the saved file proves right. A bad picture
 * merely logs a warning there; the count in cleanupTestCase() turns it into a failure.
 */
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLayout>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QLineEdit>
#include <QTextBrowser>
#include <QToolBox>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "../db/CDBTestDatabase.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "CNoDiskFreeSpacePage.h"
#include "CTestRegServer.h"
#include "RegServerCom/CRegServer.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "gui/CDialogInfo.h"
#include "gui/CDialogRepairSpaces.h"
#include "gui/CDialogSendLogFiles.h"
#include "gui/CDialogUpdate.h"
#include "gui/CDiskFreeSpaceWarning.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"
#include "transfer/TransferMetaTypes.h"

// The dialogs of support, updates and trouble, each seen once under Xvfb
// and kept in the artefact folder: the repair question, the low-disk-space
// page, the support dialog on both pages, the update offer and the about
// dialog. Each picture must be a PNG of the window's size.
class CSupportDialogsScreenshotTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    CTestRegServer m_Server;
    CFakeRegServer m_RegServer;
    CFakeSpaces m_Spaces;
    // Names of the pictures whose saved file was read back with the right format and size.
    QStringList m_Kept;

    // Settles the widget, saves it and reads the file back from disk, so that the check covers
    // what was written and not the image in memory.
    void keep(QWidget &window, const QString &name)
    {
        // Posted layout and resize events must be delivered before the layout is activated, and
        // the repaint follows both; otherwise the picture could show widgets at their old places.
        QCoreApplication::sendPostedEvents();
        if (window.layout())
            window.layout()->activate();
        window.repaint();
        QCoreApplication::processEvents();
        GuiTest::keepScreenshot(&window, name);
        // This has to name the folder keepScreenshot() writes to. If the two differ, the reader
        // finds no file, its format is empty and the name is not recorded.
        const QString folder =
            qEnvironmentVariableIsSet("ZQ_SCREENSHOT_DIR") ? qEnvironmentVariable("ZQ_SCREENSHOT_DIR") : QDir::currentPath();
        QImageReader reader(QDir(folder).filePath(name + QStringLiteral(".png")));
        if (reader.format() == "png" && reader.size() == window.size())
            m_Kept << name;
        else
            qWarning("%s: format %s, size %dx%d", qPrintable(name), reader.format().constData(), reader.size().width(),
                     reader.size().height());
    }
    // Shows the dialog about to run, lets the preparation act, keeps it.
    CModalAnswers::DialogFunction keeping(const QString &name, std::function<void(QDialog &)> prepare = {})
    {
        // The name and the preparation are captured by value because the function runs after
        // keeping() has returned. If the window is never exposed, neither the preparation nor
        // keep() runs and the picture is missing from the count.
        return [this, name, prepare](QDialog &dialog) {
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog))
                return int(QDialog::Rejected);
            QCoreApplication::processEvents();
            if (prepare)
                prepare(dialog);
            keep(dialog, name);
            dialog.hide();
            return int(QDialog::Rejected);
        };
    }

private slots:
    void initTestCase()
    {
        registerTransferMetaTypes();
        QVERIFY(m_Database.create());
        QVERIFY(m_Server.start(QStringLiteral("reg")));
        // The port is known once the server has started, so the URL is built after start(). Its
        // path must match the one updateOfferAndAbout() gives to respond().
        m_RegServer.m_UpdateProgramUrl = CTransferUrl(QStringLiteral("http://127.0.0.1:%1/update").arg(m_Server.port()));
        ICoreRegServer::install(&m_RegServer);
        sRegServer()->setDistributor(QStringLiteral("VQXN"));
    }
    void cleanupTestCase()
    {
        // The fakes are members of this object, so they are uninstalled before they are destroyed.
        ICoreRegServer::install(nullptr);
        ICoreSpaces::install(nullptr);
        // One picture each from repairSpaces() and diskSpacePage(), two each from supportDialog()
        // and updateOfferAndAbout(), makes 6. A new picture must raise this number, and running a
        // single test function by itself fails here.
        QCOMPARE(m_Kept.size(), 6);
    }

    void repairSpaces()
    {
        CDBAPI api;
        QList<quint32> ids;
        for (const QString &root : { QStringLiteral("/data/Projects"), QStringLiteral("/data/Photos 2026") }) {
            quint32 id = 0;
            api.insertSpace(id, 1, CSpace::P_ACTIVE, 0, 0, QStringLiteral("S"), QByteArray("url"), root.toUtf8(), root,
                            QString(), 10, QByteArray("key"), 1, 0, QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0);
            // insertSpace() takes the id by reference, so it is read after the call.
            ids << id;
        }
        // Must exist before askRepair(), which does not return until the dialog has been answered.
        CModalAnswers answers(keeping(QStringLiteral("gui-repair-spaces-dialog")));
        CDialogRepairSpaces::askRepair(nullptr, ids);
    }

    void diskSpacePage()
    {
        ICoreSpaces::install(&m_Spaces);
        m_Spaces.add(1, QStringLiteral("S"))->m_Volume = CFSVolumeInfo(CPath(QStringLiteral("/dev/shm")));
        // Fixed figures keep the picture independent of the machine's disk: 400 of 40000 MiB is 1
        // % free, with 39600 MiB used. The lambda captures nothing, so it may stay set after this
        // test returns.
        sDiskFreeSpaceCheck()->setVolumeReader([](CFSVolumeInfo &, qint64 *capacity, qint64 *available) {
            *capacity = 40000 * CDiskFreeSpaceCheck::MiB;
            *available = 400 * CDiskFreeSpaceCheck::MiB;
            return true;
        });
        sDiskFreeSpaceCheck()->check(nullptr);
        QWidget window;
        window.resize(560, 360);
        auto *layout = new QVBoxLayout(&window);
        QWidget *page = buildNoDiskFreeSpacePage(&window);
        layout->addWidget(page);
        // The warning works on the main window's form; this one holds only
        // the page, with the form's object names.
        Ui_frmKorvalinkMain form;
// The member name doubles as the object name to search for, so both must be spelled alike.
// findChild() gives null for a name or type that the page lacks. The form's other pointers are not
// set here, so a further widget used by the warning needs a line in this list as well as a place
// on the page.
#define PAGE_WIDGET(type, name) form.name = page->findChild<type *>(QStringLiteral(#name))
        PAGE_WIDGET(QFrame, frameNoDiskFreeSpaceHeaderNavi);
        PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceNaviInfo);
        PAGE_WIDGET(QPushButton, pshBtnNoDiskFreeSpacePrevious);
        PAGE_WIDGET(QPushButton, pshBtnNoDiskFreeSpaceNext);
        PAGE_WIDGET(QToolButton, tBtnNoDiskFreeSpaceClose);
        PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceInfo);
        PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceAdditionalInfo);
        PAGE_WIDGET(QPushButton, pshBtnNoDiskFreeSpaceOpenSettings);
        PAGE_WIDGET(QLabel, lblNoDiskFreeSpacePathInfo);
        PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceCapacityInfo);
        PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceUsedInfo);
        PAGE_WIDGET(QLabel, lblNoDiskFreeSpaceFreeInfo);
        PAGE_WIDGET(CMacStyleSheetProgressBar, prgBarNoDiskFreeSpace);
#undef PAGE_WIDGET
        // Declared after the form and the window, so it is destroyed before the widgets it works
        // on.
        CDiskFreeSpaceWarning warning(&form, nullptr);
        warning.refresh();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        keep(window, QStringLiteral("gui-low-disk-space-page"));
    }

    void supportDialog()
    {
        const QString attachment = QDir::temp().filePath(QStringLiteral("kl-screenshot-attachment.png"));
        // The temporary QFile closes at the end of the statement and leaves an empty file on disk,
        // which is enough to be attached.
        QFile(attachment).open(QIODevice::WriteOnly);
        CModalAnswers answers([&](QDialog &dialog) {
            auto &support = static_cast<CDialogSendLogFiles &>(dialog);
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog))
                return int(QDialog::Rejected);
            QCoreApplication::processEvents();
            support.ui.lnEditContactPerson->setText(QStringLiteral("Alice Example"));
            // setText() emits textChanged but not textEdited, which Qt keeps for typing by the
            // user; the signal is sent by hand so that slots connected to it run.
            emit support.ui.lnEditContactPerson->textEdited(support.ui.lnEditContactPerson->text());
            support.ui.lnEditContactEmail->setText(QStringLiteral("alice@example.org"));
            emit support.ui.lnEditContactEmail->textEdited(support.ui.lnEditContactEmail->text());
            support.ui.txtBrowserDescription->setPlainText(QStringLiteral("The Space \"Projects\" stops syncing."));
            keep(dialog, QStringLiteral("gui-support-dialog-contact"));
            // Attachments are added after the first picture is kept, so the two pictures show
            // different stages of one dialog. Index 1 is the second page of the tool box.
            support.addAttachments({ attachment });
            support.ui.tBoxViews->setCurrentIndex(1);
            keep(dialog, QStringLiteral("gui-support-dialog-attachments"));
            dialog.hide();
            return int(QDialog::Rejected);
        });
        // Queued before the dialog runs, as the answer to a message box.
        answers.m_Buttons << QMessageBox::Ok;
        CDialogSendLogFiles dialog;
        dialog.execDialog();
        QFile::remove(attachment);
    }

    void updateOfferAndAbout()
    {
        // The reply must be in place before onCheckForUpdates() asks for it. toBase64() binds to
        // the QByteArray alone, so just the HTML inside the text element is encoded, while the
        // number and url stay plain.
        m_Server.respond(QStringLiteral("/update"), 200,
                         "<korvalink><number>3.2.400</number><url>https://example.org/----</url><text>"
                             + QByteArray("<h3>Korvalink 3.2</h3><ul><li>Faster start-up</li><li>New support form</li></ul>")
                                   .toBase64()
                             + "</text></korvalink>");
        CDialogUpdate update;
        CDialogInfo info(&update);
        info.show();
        QVERIFY(QTest::qWaitForWindowExposed(&info));
        keep(info, QStringLiteral("gui-about-dialog"));
        bool shown = false;
        CModalAnswers answers(keeping(QStringLiteral("gui-update-offer"), [&](QDialog &dialog) {
            shown = true;
            auto &offer = static_cast<CDialogUpdate &>(dialog);
            // The web view loads its page asynchronously, so the picture waits for text to appear.
            // On a timeout the macro leaves this lambda alone: the test is marked failed, yet the
            // picture is still taken.
            QTRY_VERIFY(!offer.ui.webViewUpdate->page()->mainFrame()->toPlainText().isEmpty());
        }));
        update.onCheckForUpdates();
        // The offer may come up after onCheckForUpdates() has returned, so events are processed
        // for up to 20 seconds until the dialog has been seen.
        QTRY_VERIFY_WITH_TIMEOUT(shown, 20000);
    }
};

ZQ_GUI_TEST_MAIN(CSupportDialogsScreenshotTest)
#include "CSupportDialogsScreenshotTest.moc"
