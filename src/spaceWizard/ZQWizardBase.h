#pragma once

#include <QMap>
#include <QObject>

#include "kernel/CKernel.h"
#include "misc/CPath.h"

class CController;
class CWizardPageBase;
class QWidget;

// The frame of a wizard whose pages are top-level windows of their own: it
// shows one page at a time in the place of the one before, wires the pages'
// Next, Back and Cancel buttons and validation signals, and hides every page
// at the end. The pages live as long as the wizard.
class ZQWizardBase : public QObject, public CGeneral
{
    Q_OBJECT

public:
    // The controller whose request the summary pages show and create; the
    // frame only walks its pages without one.
    explicit ZQWizardBase(CController *controller = nullptr);
    ~ZQWizardBase() override;

    virtual void setPage(int id, CWizardPageBase *page);
    CWizardPageBase *page(int id) const { return m_Pages.value(id); }
    CWizardPageBase *currentPage() const { return m_CurrentPage; }
    bool isShowing() const { return m_Showing; }
    CController *controller() const { return m_Controller; }

    void showWizard();
    void showPage(CWizardPageBase *page, bool forward);
    void closePages();
    void resetPages();
    void setCreationResult(bool success, const QString &error);
    void setSpaceData(const QString &name, const CPath &path, int serverId);
    void showWebViews(bool show);

public slots:
    virtual void onWizardFinished();
    void onValidationChanged(bool val, int senderID);
    void onNextPage();
    void doPreviousPage();
    void doCancelWizard();

protected:
    virtual void createPages() = 0;

    QWidget *m_PageParent = nullptr;

private:
    CController *m_Controller;
    QMap<int, CWizardPageBase *> m_Pages;
    CWizardPageBase *m_CurrentPage = nullptr;
    bool m_Modal = false;
    bool m_PagesCreated = false;
    bool m_Showing = false;
};
