#include "gui/CMainFormBase.h"

#include "core/CSwitchBoard.h"
#include "gui/CDiskFreeSpaceWarning.h"
#include "gui/CGuiEventsProgressList.h"
#include "threading/logging/CLogStream.h"

CMainFormBase::CMainFormBase(QWidget *parent)
    : QMainWindow(parent)
    , m_GuiEventsProgressList(new CGuiEventsProgressList)
{
    const bool connect_result = connect(sSwitchBoard(), &CSwitchBoard::diskFreeSpaceWarningsChanged, this,
                                        &CMainFormBase::onDiskFreeSpaceWarningsChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CMainFormBase::~CMainFormBase() = default;

void CMainFormBase::setDelayedFileCount(int count)
{
    m_DelayedFileCount = count;
}

// View stack block.
void CMainFormBase::updateCurrentView()
{
    // The pages are shown by the window's form, which comes with its own class.
}

void CMainFormBase::closeView(int viewId)
{
    if (m_viewStack.empty())
        return;
    if (m_viewStack.back() == viewId) {
        m_viewStack.pop_back();
    } else {
        const auto it = std::find(m_viewStack.begin(), m_viewStack.end(), viewId);
        if (it == m_viewStack.end())
            return;
        m_viewStack.erase(it);
    }
    updateCurrentView();
}

void CMainFormBase::onExitClicked()
{
    hide();
    QCoreApplication::quit();
}

void CMainFormBase::onDiskFreeSpaceWarningsChanged()
{
    if (m_DiskFreeSpaceWarning.isNull())
        m_DiskFreeSpaceWarning = new CDiskFreeSpaceWarning(this, this);
    ZQ_ASSERT(!m_DiskFreeSpaceWarning.isNull());
    m_DiskFreeSpaceWarning->refresh();
}
