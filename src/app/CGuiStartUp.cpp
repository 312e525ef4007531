/*
 * Runs the graphical start as a chain of gates in start(), where the first failing gate reports
 * what it must and ends the start with false. The flags set near the top of start() decide whether
 * progress and error texts go to the splash screen and message boxes or to the base class. The
 * tray wait runs a small event loop of its own, so other events are still delivered during the
 * start. A shutdown message that arrives before a main window exists sets a flag which that wait
 * tests. prepareEventLoop() belongs after a successful start, and onTermination() lets the file
 * models go when the application quits.
 */
#include "app/CGuiStartUp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <QMetaObject>
#include <QNetworkReply>
#include <QSystemTrayIcon>
#include <QThread>

#include "ZQ2DataModules/CFileModelController.h"
#include "app/CMainController.h"
#include "app/CSingleInstance.h"
#include "app/GuiGlobal.h"
#include "core/CAppDataManager.h"
#include "core/CGlobal.h"
#include "gui/dialogs/CDialogChangeArchivePath.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "gui/ApplicationEventFilter.h"
#include "gui/CDialogRepairSpaces.h"
#include "gui/CMainFormBase.h"
#include "gui/CModalSeam.h"
#include "gui/CZQ2SplashScreen.h"
#include "gui/dialogs/CDialogLogin.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "IniFile/CIniFile.h"
#include "RegServerCom/CRegServer.h"
#include "system/CAutoStart.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"

namespace {

// Empty unless a test sets it, and then trayAvailable() asks Qt. A set probe also switches off the
// wait in waitForTray(), so a test gets its answer at once. It is shared by all objects of the
// class and stays until it is replaced; an empty function brings the Qt test back.
CGuiStartUp::TrayProbe s_TrayProbe;

// At log-on the desktop's tray host may come up after the program: the
// start waits this long for one before it gives up.
const int AutostartTrayWaitMSecs = 60000;
const int TrayProbeIntervalMSecs = 1000;

} // namespace

void CGuiStartUp::setTrayProbe(TrayProbe probe)
{
    s_TrayProbe = std::move(probe);
}

CGuiStartUp::CGuiStartUp()
{
    // Qt copies the arguments of a queued signal by their registered type, so the network error
    // needs its name registered before it can travel that way.
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    // Without an application object there is nothing to connect to, and start() refuses to run as
    // well.
    if (qApp) {
        const bool connected = connect(qApp, &QCoreApplication::aboutToQuit, this, &CGuiStartUp::onTermination);
        ZQ_ASSERT(connected);
    }
}

CGuiStartUp::~CGuiStartUp()
{
    // The destructor is defined here because the header only forward-declares the types its
    // unique_ptr members delete.
    closeSplashScreen();
}

bool CGuiStartUp::trayAvailable() const
{
    return s_TrayProbe ? s_TrayProbe() : QSystemTrayIcon::isSystemTrayAvailable();
}

// At autostart the tray host gets its time to appear; a shutdown asked for
// meanwhile ends the wait. Platforms without any display (offscreen,
// minimal) never get one.
bool CGuiStartUp::waitForTray()
{
    if (trayAvailable())
        return true;
    const QString platform = QGuiApplication::platformName();
    // start() must have stored m_AutoStart by now. A start by hand fails at once without a tray,
    // because the wait is meant for log-on only.
    if (!m_AutoStart || s_TrayProbe || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    showStartupMessage(tr("Waiting for the system tray"));
    QElapsedTimer waited;
    waited.start();
    // The time is tested before a pause, not during it: at 59,500 ms one more pause begins, so the
    // last probe falls at about 60,500 ms.
    while (!m_QuitRequested && waited.elapsed() < AutostartTrayWaitMSecs) {
        // A local event loop instead of a sleep keeps messages coming in, and only so can
        // m_QuitRequested change during the wait. The timer is bound to this loop object, so a
        // pause that ends early leaves no call to a destroyed loop.
        QEventLoop pause;
        QTimer::singleShot(TrayProbeIntervalMSecs, &pause, &QEventLoop::quit);
        pause.exec();
        if (trayAvailable())
            return true;
    }
    return false;
}

bool CGuiStartUp::start(bool autostart)
{
    if (!qApp) {
        ZQ_ASSERT(qApp);
        return false;
    }
    initKorvalink();
    // The flags come before the first check, since showErrorMessage() chooses its form by them and
    // the signature check may already need it.
    m_AutoStart = autostart;
    m_GuiFlag = !autostart;
    m_MainWindowFlag = !autostart;
    if (!distributorVerified())
        return false;
    if (!autostart)
        showSplashScreen();

    if (!waitForTray()) {
        showErrorMessage(tr("Systray"), tr("I couldn't detect any system tray on this system."));
        return false;
    }
    if (!CStartUp::start(autostart))
        return false;

    showStartupMessage(tr("Checking registration data"));
    if (!checkLogin() || !checkAutoStart())
        return false;
    showStartupMessage(tr("Initializing data models"));
    if (!initDataModels() || !initApplication())
        return false;

    // Read only after the models and the window are set up, so a database error fails the start
    // even though every step before it succeeded.
    const QString databaseError = CDBConnection::lastErrorText();
    if (databaseError.isEmpty()) {
        showStartupMessage(tr("Complete..."));
        closeSplashScreen();
        // At autostart the flag was set to false above, so the window is not opened here and the
        // crash reports are not offered.
        if (m_MainWindowFlag) {
            sMainFormBase()->onShowMainWindow();
            handOffCrashReports(sLog()->hasCrashReports(), sMainController());
        }
        return true;
    }
    CDBAPI api;
    // Recovery is only noted in the settings here, not carried out; this start fails either way.
    if (api.shouldRecover())
        sSettings()->setSetting(SettingID::PerformDbRecovery, true);
    showErrorMessage(tr("Database"), tr("Failed to initialize Korvalink. Please try again.\n%1").arg(databaseError));
    return false;
}

// Only a DISTRIBUTOR whose signature checks out lets the start go on.
bool CGuiStartUp::distributorVerified()
{
    const CSettings *settings = sSettings();
    const CIniFile *file = settings->getDistributorFile();
    if (file && file->getSignatureState() == CIniFile::eSignatureValid)
        return true;
    // Without a loaded file, the path in the message comes from the settings' own search, so the
    // user still sees which place was meant.
    const QString path = (file ? file->getPath() : settings->findDistributorFile()).toString();
    const QString text = tr("Could not verify DISTRIBUTOR file signature") + QLatin1Char('\n') + path;
    // Printed before the message box, which blocks until it is answered.
    fprintf(stderr, "%s\n", qPrintable(text));
    showErrorMessage(tr("Startup Failed"), text);
    return false;
}

bool CGuiStartUp::checkLogin()
{
    CDialogLogin dialog;
    if (!dialog.isLoginRequired())
        return true;
    // The splash screen goes first so that it can't cover the dialog. Later progress texts then
    // find no splash screen and take the base class's way.
    closeSplashScreen();
    // An accepted dialog is not enough: the login must also no longer be required afterwards.
    return dialog.runLogin() && !dialog.isLoginRequired();
}

bool CGuiStartUp::checkAutoStart()
{
    QString name = QCoreApplication::translate("BitRock_translation", "Launch Korvalink", "finalPage.launchApp");
    CAutoStart::isActive(name);
    return true;
}

bool CGuiStartUp::initApplication()
{
    showStartupMessage(tr("Initializing application"));
    // The window must exist before the title is refreshed below, where it is used without a test.
    if (!initMainWindow())
        return false;
    sRegServer();
    sSpaceManager();
    sMainFormBase()->onRefreshWindowTitle();
    return true;
}

bool CGuiStartUp::initMainWindow()
{
    return sMainFormBase() && sFileModelController();
}

bool CGuiStartUp::initDataModels()
{
    return sFileModelController() && createHistoryModelController();
}

void CGuiStartUp::showSplashScreen()
{
    if (!m_SplashScreen)
        m_SplashScreen.reset(new CZQ2SplashScreen);
    m_SplashScreen->show();
}

void CGuiStartUp::closeSplashScreen()
{
    if (!m_SplashScreen)
        return;
    m_SplashScreen->hide();
    // The null pointer left here is what tells showStartupMessage() that the splash screen is
    // gone, and it makes a second close harmless.
    m_SplashScreen.reset();
}

void CGuiStartUp::showStartupMessage(const QString &message)
{
    if (m_GuiFlag && m_SplashScreen)
        m_SplashScreen->showStatusMessage(tr("\t%1...\n").arg(message));
    else
        CStartUp::showStartupMessage(message);
}

void CGuiStartUp::showErrorMessage(const QString &title, const QString &text)
{
    if (m_AutoStart || !m_GuiFlag) {
        CStartUp::showErrorMessage(title, text);
        return;
    }
    closeSplashScreen();
    // Logged before the box opens, so the text is on record while the box still waits for the
    // user.
    ZQ_ERROR << text;
    CModalSeam::showMessageBox(QMessageBox::Critical, nullptr, title, text, QMessageBox::Ok);
}

bool CGuiStartUp::moveDataDir()
{
    // The bare root counts as not set.
    auto pathSetting = [](int id) {
        const QString path = sSettings()->getPath(id).toString();
        return path == QLatin1String("/") ? QString() : path;
    };
    const QString newPath = pathSetting(SettingID::NewDataPath);
    const QString cleanupPath = pathSetting(SettingID::CleanupDataPath);
    // True means that the start may go on, not that data was moved.
    if (newPath.isEmpty() && cleanupPath.isEmpty())
        return true;
    if (!newPath.isEmpty()) {
        const QFileInfo current(sSettings()->getPath(SettingID::DataPath).toString() + QLatin1Char('/')
                                + CSettings::getDatabaseFileName());
        const QFileInfo target(newPath + QLatin1Char('/') + CSettings::getDatabaseFileName());
        ZQ_TRACE << "database sizes, current:" << current.size() << "new:" << target.size();
        // A missing file has size 0. With a current database of 10 MB, a target of 30 MB is taken
        // without a question and one of 31 MB asks; if there is no current database, any existing
        // target asks.
        if (target.exists() && (!current.exists() || target.size() > 3 * current.size())) {
            QMessageBox question(QMessageBox::Question, tr("Overwrite"),
                tr("Korvalink Data location will now be moved to %1, but the destination seems to be a valid "
                   "location.\nDo you want to overwrite it?")
                    .arg(QDir::toNativeSeparators(newPath)),
                QMessageBox::NoButton, m_SplashScreen.get());
            QPushButton *overwrite = question.addButton(tr("Overwrite"), QMessageBox::AcceptRole);
            question.addButton(tr("Cancel"), QMessageBox::RejectRole);
            question.setDefaultButton(overwrite);
            CModalSeam::exec(question);
            // Anything but the overwrite button counts as a refusal. The path settings are left as
            // they are and the start goes on with the old location.
            if (question.clickedButton() != overwrite)
                return true;
        }
    }
    CDialogChangeArchivePath dialog;
    CAppDataManager *manager = sAppDataManager();
    // Runs on this thread and must finish before the worker starts the move. The modal dialog then
    // keeps the interface alive while the pool thread works.
    manager->prepareMove();
    // The move finishes a pending clean-up of an old location too.
    dialog.setFuture(QtConcurrent::run([manager] { return manager->moveDataDirectoryToNewDataDirectory(); }));
    CModalSeam::exec(dialog);
    return true;
}

bool CGuiStartUp::repairSpaces(const QList<quint32> &spaceIDs)
{
    // Stays false if the dialog never writes an answer.
    bool ok = false;
    CDialogRepairSpaces::askRepair(&ok, spaceIDs);
    return ok;
}

bool CGuiStartUp::handOffCrashReports(bool dumpsFound, CMainController *controller)
{
    return dumpsFound && QMetaObject::invokeMethod(controller, &CMainController::onSendCrashReports, Qt::QueuedConnection);
}

bool CGuiStartUp::prepareEventLoop(CSingleInstance &instance)
{
    // The registration poller follows the application into the background
    // and back.
    m_EventFilter.reset(new ApplicationEventFilter);
    // The application does not own the filter. Qt drops a filter when it is deleted, so replacing
    // or destroying it needs no removal call.
    qApp->installEventFilter(m_EventFilter.get());
    if (!hasMainFormBase()) {
        ZQ_ASSERT(!"window");
        return false;
    }
    // The window is also the context of the connection below, which therefore ends with it; the
    // captured pointer can't outlive the window.
    CMainFormBase *window = sMainFormBase();
    // Every message from a later start brings the window to the front.
    connect(&instance, &CSingleInstance::messageReceived, window, [window] {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->showNormal();
        window->raise();
        window->activateWindow();
    });
    // Otherwise Qt would quit once the last visible window closes, which could be a mere dialog
    // while the main window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}

void CGuiStartUp::onTermination()
{
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
    // Only when it exists: the accessor would create it.
    if (hasFileModelController())
        sFileModelController()->releaseItems();
}

void CGuiStartUp::onMessageReceived(const QString &message)
{
    ZQ_LOG << "received message:" << qPrintable(message);
    if (message == QLatin1String("WAKE_UP")) {
        if (hasMainFormBase())
            sMainFormBase()->onShowMainWindow();
    } else if (message == QLatin1String("SHUT_DOWN")) {
        if (hasMainFormBase()) {
            sMainFormBase()->onExitClicked();
        } else {
            // quit() alone can at most end the current pause of the tray wait, and the loop there
            // would begin the next one; the flag stops the loop itself.
            m_QuitRequested = true;
            QCoreApplication::quit();
        }
    } else {
        ZQ_WARNING << "message unknown, ignoring ..." << qPrintable(message);
    }
}

void CGuiStartUp::onStartBackgroundTasks()
{
    startBackgroundTasks();
}
