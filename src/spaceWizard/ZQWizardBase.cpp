/*
 * Walks a set of top-level windows as one wizard. The first showing creates the pages, and each
 * page handed in gets its buttons and validation signal connected here. Next asks the current page
 * for permission and for the ID of its successor, Back uses the ID remembered on the page, and
 * both end in the one routine that swaps the windows. Closing hides the pages but keeps them, so a
 * later showing reuses the same objects.
 */
#include "spaceWizard/ZQWizardBase.h"

#include <QAbstractButton>
#include <QApplication>

#include "gui/CController.h"
#include "spaceWizard/CWizardPageBase.h"
#include "threading/logging/CLogStream.h"

namespace {

// The IDs match SummaryNewPage and SummaryExistingPage of the Space wizard, so a change to that
// enum has to be repeated here.
bool isSummaryPage(int id)
{
    return id == 4 || id == 5;
}

} // namespace

ZQWizardBase::ZQWizardBase(CController *controller)
    : m_Controller(controller)
{
}

ZQWizardBase::~ZQWizardBase()
{
    // The map owns the pages: they are deleted here whichever way the wizard ended.
    qDeleteAll(m_Pages);
    m_Pages.clear();
}

void ZQWizardBase::setPage(int id, CWizardPageBase *page)
{
    ZQ_TRACE << "page" << id;
    page->setID(id);
    bool connect_result = connect(page->getNextButton(), &QAbstractButton::clicked, this, &ZQWizardBase::onNextPage);
    ZQ_ASSERT(connect_result);
    connect_result = connect(page->getBackButton(), &QAbstractButton::clicked, this, &ZQWizardBase::doPreviousPage);
    ZQ_ASSERT(connect_result);
    connect_result = connect(page->getCancelButton(), &QAbstractButton::clicked, this, &ZQWizardBase::doCancelWizard);
    ZQ_ASSERT(connect_result);
    connect_result = connect(page, &CWizardPageBase::validationChanged, this, &ZQWizardBase::onValidationChanged);
    ZQ_ASSERT(connect_result);
    m_Pages.insert(id, page);
}

void ZQWizardBase::showWizard()
{
    ZQ_TRACE << "showing:" << m_Showing;
    if (m_Showing)
        return;
    m_Showing = true;
    if (!m_PagesCreated) {
        // Done once per wizard; later showings find the pages in the map in the state they were
        // left in.
        createPages();
        m_PagesCreated = true;
    }
    m_Modal = true;
    CWizardPageBase *first = m_Pages.value(0);
    if (first)
        first->setPreviousPageID(-1);
    showPage(first, false);
    if (first)
        QApplication::setActiveWindow(first);
}

void ZQWizardBase::showPage(CWizardPageBase *to_show, bool forward)
{
    ZQ_ASSERT(to_show);
    if (!to_show)
        return;
    CWizardPageBase *oldPage = nullptr;
    if (m_CurrentPage) {
        // The new window takes the old one's place on screen, so the pages look like one window
        // changing its content.
        to_show->move(m_CurrentPage->pos());
        oldPage = m_Pages.value(m_CurrentPage->getID());
        // Only a forward step records where the page was reached from. After 0, 1, 4 page 4
        // remembers 1; going back to 1 leaves its own memory of 0 intact, so Back works again from
        // there.
        if (forward)
            to_show->setPreviousPageID(m_CurrentPage->getID());
    }
    m_CurrentPage = to_show;
    to_show->getNextButton()->setEnabled(true);
    to_show->getBackButton()->setEnabled(to_show->getPreviousPageID() > -1);
    if (m_Modal)
        to_show->setWindowModality(Qt::ApplicationModal);
    to_show->show();
    QApplication::setActiveWindow(to_show);
    // The page is already current and its Next button enabled, so a validation signal raised in
    // here meets the right ID and can still disable the button.
    to_show->initPage();

    if (!m_Controller)
        return;
    // Refreshed at each showing of a summary, because the request may have changed on the pages
    // before it; the data goes to every page.
    if (isSummaryPage(to_show->getID()))
        setSpaceData(m_Controller->getSpaceName(), m_Controller->getSpaceFolder(), int(m_Controller->getServerID()));
    if (to_show->getNextPageID() == -1)
        to_show->getNextButton()->setText(tr("OK"));
    if (to_show->getPreviousPageID() == -1)
        to_show->getBackButton()->hide();
    if (oldPage && oldPage != to_show)
        oldPage->hide();
    to_show->onPageShown();
}

void ZQWizardBase::onNextPage()
{
    if (!m_CurrentPage)
        return;
    if (!m_CurrentPage->goNextPage())
        return;
    // The step may have closed the wizard (a creation that ended in a
    // closed window).
    if (!m_CurrentPage)
        return;
    const int next = m_CurrentPage->getNextPageID();
    // A negative ID marks the last page, and Next then closes the wizard.
    if (next >= 0)
        showPage(m_Pages.value(next), true);
    else
        closePages();
}

void ZQWizardBase::doPreviousPage()
{
    if (!m_CurrentPage || m_CurrentPage->getPreviousPageID() < 0)
        return;
    showPage(m_Pages.value(m_CurrentPage->getPreviousPageID()), false);
}

void ZQWizardBase::onValidationChanged(bool val, int senderID)
{
    // A page may still report after the wizard closed: nothing to update.
    if (!m_CurrentPage)
        return;
    ZQ_ASSERT(senderID == m_CurrentPage->getID());
    m_CurrentPage->getNextButton()->setEnabled(val);
}

void ZQWizardBase::doCancelWizard()
{
    if (m_CurrentPage)
        ZQ_TRACE << "cancel on page" << m_CurrentPage->getID();
    else
        ZQ_TRACE << "cancel without a page";
    closePages();
    ZQ_TRACE << "cancelled";
}

void ZQWizardBase::closePages()
{
    for (auto it = m_Pages.cbegin(); it != m_Pages.cend(); ++it) {
        it.value()->hide();
        ZQ_TRACE << "page hidden:" << it.key();
    }
    // Has to come before the pointer is cleared below.
    if (m_CurrentPage)
        m_CurrentPage->setPreviousPageID(-1);
    m_Showing = false;
    m_CurrentPage = nullptr;
    // Comes last because it can run other handlers: they find the wizard already closed, with no
    // current page.
    QCoreApplication::processEvents();
}

void ZQWizardBase::onWizardFinished()
{
    closePages();
}

void ZQWizardBase::resetPages()
{
    for (CWizardPageBase *page : qAsConst(m_Pages))
        page->resetPage();
}

void ZQWizardBase::setCreationResult(bool success, const QString &error)
{
    for (CWizardPageBase *page : qAsConst(m_Pages))
        page->setCreationResult(success, error);
}

void ZQWizardBase::setSpaceData(const QString &name, const CPath &path, int serverId)
{
    for (CWizardPageBase *page : qAsConst(m_Pages))
        page->setSpaceData(name, path, serverId);
}

void ZQWizardBase::showWebViews(bool show)
{
    for (CWizardPageBase *page : qAsConst(m_Pages))
        page->showWebView(show);
}
