#pragma once

#include <QUrl>
#include <QWidget>

#include "kernel/CKernel.h"
#include "misc/CPath.h"

class QAbstractButton;
class QLabel;
class QWebView;
class ZQWizardBase;

// What the wizard frame needs of a page: its ID and the ID of the page it
// was reached from, its three buttons, its validation signal and the hooks
// the frame calls while it shows pages; and the small banner view whose
// links go to the desktop's browser.
class CWizardPageBase : public QWidget, public CGeneral
{
    Q_OBJECT

public:
    CWizardPageBase(ZQWizardBase *wizard, QWidget *parent);

    int getID() const { return m_ID; }
    void setID(int id) { m_ID = id; }
    ZQWizardBase *wizard() const { return m_Wizard; }

    virtual void showWebView(bool show);
    // The requested Space: its name, its own folder and its server.
    virtual void setSpaceData(const QString &name, const CPath &path, int serverId) = 0;
    virtual void resetPage() = 0;
    virtual void setCreationResult(bool success, const QString &error) = 0;
    virtual int getNextPageID() = 0;
    virtual QAbstractButton *getNextButton() = 0;
    virtual QAbstractButton *getBackButton() = 0;
    virtual QAbstractButton *getCancelButton() = 0;
    virtual bool isInputValid() = 0;
    virtual void initPage() {}
    virtual bool goNextPage() { return true; }
    virtual void onPageShown() {}
    virtual void setPreviousPageID(int id) { m_PreviousPageID = id; }
    virtual int getPreviousPageID() { return m_PreviousPageID; }

    // The banner: the view of the page's form; shown only where the wizard
    // banner exists.
    void setWebView(QWebView *view);
    void updateWebView();
    static QUrl webUrl() { return s_WebUrl; }
    static void setWebUrl(const QUrl &url) { s_WebUrl = url; }

signals:
    void validationChanged(bool val, int PageID);

public slots:
    void onPageLoaded(bool ok);
    void onLinkClicked(const QUrl &url);

protected:
    void closeEvent(QCloseEvent *event) override;
    // A picture of the form drawn through the desktop's icon theme where it
    // has one, as in every other window, else the program's own image.
    static void setThemedPicture(QLabel *label, const QString &imagePath);

private:
    int m_ID = 0;
    int m_PreviousPageID = -1;
    ZQWizardBase *m_Wizard;
    QWebView *m_WebView = nullptr;

    static QUrl s_WebUrl;
};
