// The main window's visibility, its saved layout and its quit paths: the
// window lives in the tray and is shown and hidden, never closed.

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTableView>

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "ZQ2DataModules/CVersionModel.h"
#include "app/CGuiSettings.h"
#include "app/GuiGlobal.h"
#include "app/CMainController.h"
#include "core/CRightMap.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CMainFormBase.h"
#include "gui/CRotateImage.h"
#include "gui/CTreeViewFiles.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

namespace {

const char *const GeneralGroup = "gui/general";
const char *const ViewStackKey = "stkwWidgetMainWindow";
const char *const FilesSplitterName = "trViewSpace_Splitter";
const char *const InspectorSplitterName = "MainInspectorSplitter_Splitter";
const char *const FilesHeaderName = "treeViewFiles_Header";
const char *const VersionsHeaderName = "treeViewVersions_Header";
const char *const HistoryHeaderName = "tblViewHistory2_Header";
const int AlertMSecs = 1000;

struct ColumnDefaults
{
    QList<int> widths;
    QList<int> hidden;
};

void applyColumns(QHeaderView *header, const ColumnDefaults &defaults)
{
    for (int column = 0; column < defaults.widths.size(); ++column)
        header->resizeSection(column, defaults.widths.at(column));
    for (int column : defaults.hidden)
        header->setSectionHidden(column, true);
}

// The header views whose columns the window keeps, with their names.
QList<QPair<QHeaderView *, QString>> keptHeaders(Ui::frmKorvalinkMain *ui)
{
    return { { ui->treeViewFiles->header(), QLatin1String(FilesHeaderName) },
             { ui->treeViewVersions->header(), QLatin1String(VersionsHeaderName) },
             { ui->tblViewHistory->horizontalHeader(), QLatin1String(HistoryHeaderName) } };
}

// The settings file, or null before it was opened.
CIniFileSettings *settingsFile()
{
    CIniFileSettings *file = sSettings()->getSettingsFile();
    return file && file->isOpen() ? file : nullptr;
}

} // namespace

QSize CMainFormBase::defaultWindowSize(int availableHeight)
{
    return QSize(780, qMin(qMax(availableHeight, 600) - 150, 550));
}

void CMainFormBase::saveGuiState()
{
    if (!isVisible())
        return;
    CGuiSettings *store = sGuiSettings();
    store->saveWidget(objectName(), this);
    store->saveSplitter(m_Ui->MainSplitter, QLatin1String(FilesSplitterName));
    store->saveSplitter(m_Ui->MainInspectorSplitter, QLatin1String(InspectorSplitterName));
    // The columns too: showing the window again loads them from the file.
    for (const auto &header : keptHeaders(m_Ui))
        store->saveHeaderView(header.first, header.second);
    if (CIniFileSettings *file = settingsFile())
        file->writeGroup(QLatin1String(GeneralGroup),
                         { { QLatin1String(ViewStackKey), m_ViewStack.isEmpty() ? -1 : m_ViewStack.first() } });
    CRightMap::instance()->saveCustomRoles();
}

void CMainFormBase::restoreGuiState()
{
    restoreViewStack();
    restoreWindowGeometry();
    m_Ui->MainSplitter->setSizes({ 400, 100 });
    sGuiSettings()->loadSplitter(QLatin1String(FilesSplitterName), m_Ui->MainSplitter);
    restoreColumns();
    m_Ui->MainInspectorSplitter->setSizes({ 400, 80 });
    sGuiSettings()->loadSplitter(QLatin1String(InspectorSplitterName), m_Ui->MainInspectorSplitter);
    onRefreshActnShowSideBar();
}

// Only a permanent view is taken from the file; anything else shows the
// Spaces view.
void CMainFormBase::restoreViewStack()
{
    CIniFileSettings *file = settingsFile();
    const QVariantMap general = file ? file->readGroup(QLatin1String(GeneralGroup)) : QVariantMap();
    const auto stored = general.constFind(QLatin1String(ViewStackKey));
    if (stored != general.constEnd()) {
        bool isNumber = false;
        const int viewID = stored->toString().toInt(&isNumber);
        if (isNumber && isPermanentView(viewID)) {
            onViewTabChanged(viewID);
            return;
        }
        ZQ_WARNING << "stored view is no permanent view, showing the Spaces view:" << stored->toString();
    }
    m_ViewStack = { MV_Spaces };
    updateCurrentView();
}

void CMainFormBase::restoreWindowGeometry()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect available = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = defaultWindowSize(available.height());
    resize(size);
    move(available.x() + (available.width() - size.width()) / 2,
         available.y() + (available.height() - size.height()) / 2);
    sGuiSettings()->loadWidget(objectName(), this);
    keepWindowInView();
}

// A window saved on a screen that is gone, or above the top of one, comes
// back into the available area.
void CMainFormBase::keepWindowInView()
{
    const QRect frame = frameGeometry();
    QPoint centre = frame.center();
    const QScreen *screen = QGuiApplication::screenAt(centre);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QPoint target(qBound(area.left(), centre.x(), area.right()), qMin(centre.y(), area.bottom()));
    const int top = target.y() - (centre.y() - frame.top());
    if (top < area.top())
        target.ry() += area.top() - top;
    if (target != centre)
        move(pos() + target - centre);
}

void CMainFormBase::restoreColumns()
{
    const QList<ColumnDefaults> defaults = {
        { { 185, 65, 90, 128, 90, 90, 90 }, { 4, 5, 6 } },
        { { 100, 75, 110, 95, 70, 100, 120, 16, 16 }, { 5, 6, 7, 8 } },
        { { 30, 100, 80, 85, 62 }, {} },
    };
    const auto headers = keptHeaders(m_Ui);
    for (int i = 0; i < headers.size(); ++i) {
        applyColumns(headers.at(i).first, defaults.at(i));
        sGuiSettings()->registerHeaderView(headers.at(i).first, headers.at(i).second);
    }
}

void CMainFormBase::onShowMainWindow()
{
    if (isHidden() || !isVisible()) {
        restoreGuiState();
        show();
        if (m_GuiEventsProgressList->hasVisibleEntries()) {
            m_GuiEventsProgressList->showNormal();
            m_GuiEventsProgressList->fitHeight();
        }
    }
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
    refreshWarnings();
}

void CMainFormBase::onAlertMainWindow()
{
    if (isHidden() || !isVisible()) {
        restoreGuiState();
        show();
        setWindowState(windowState() | Qt::WindowMinimized);
        refreshWarnings();
    }
    QApplication::alert(this, AlertMSecs);
}

void CMainFormBase::hideMainWindow()
{
    if (isHidden() || !isVisible())
        return;
    saveGuiState();
    // The window keeps its flags: changing them makes a new native window,
    // whose frame the window manager has not told yet, and the next show
    // would take the frame's place for the client's and creep up and left.
    m_GuiEventsProgressList->hide();
    hide();
}

void CMainFormBase::onToggleMainWindow()
{
    if (isHidden() || !isVisible())
        onShowMainWindow();
    else
        hideMainWindow();
}

bool CMainFormBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::Close) {
        event->ignore();
        onToggleMainWindow();
        return true;
    }
    if (watched == this && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        followVisibility(event->type() == QEvent::Show);
    return QMainWindow::eventFilter(watched, event);
}

// The busy display is polled and turns only while someone can see it: a
// window hidden to the tray (or minimised) costs no wake-ups. Shown again,
// it is brought up to date at once.
void CMainFormBase::followVisibility(bool shown)
{
    if (shown) {
        onCheckRunningTasksTimerTimeout();
        return;
    }
    m_RunningTasksTimer.stop();
    if (m_BusyImage)
        m_BusyImage->stop();
}

void CMainFormBase::onExitClicked()
{
    hideMainWindow();
    sMainController()->quitApplication();
}

void CMainFormBase::onQuitandLogioutClicked()
{
    sRegServer()->clearCurrentLogin();
    onExitClicked();
}
