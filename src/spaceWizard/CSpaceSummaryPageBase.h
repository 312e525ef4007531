#pragma once

#include <QPixmap>

#include "spaceWizard/CSpaceWizardPageBase.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWebView;

// What the two summary pages share: they show what is being created, start
// the creation as soon as they are shown, animate a row of dots while the
// server is contacted and then show the outcome. OK closes the wizard;
// Invite Users goes on to the member invitation.
class CSpaceSummaryPageBase : public CSpaceWizardPageBase
{
    Q_OBJECT

public:
    // The widgets both forms have under the same names.
    struct Widgets {
        QLabel *lblHeadline;
        QLabel *lblSubline;
        QLabel *lbSpaceName;
        QPlainTextEdit *txtEditPath;
        QPlainTextEdit *txtEditServer;
        QLabel *lblSummaryInfoIcon;
        QLabel *lblHostConnectionProgress;
        QLabel *lblHostConnection;
        QWebView *webViewWizard;
        QPushButton *pshBtnPrev;
        QPushButton *pshBtnNext;
        QPushButton *pshBtnInviteMembers;
    };

    CSpaceSummaryPageBase(ZQWizardBase *wizard, QWidget *parent);
    ~CSpaceSummaryPageBase() override;

    void resetPage() override;
    void setSpaceData(const QString &name, const CPath &path, int serverId) override;
    void setCreationResult(bool success, const QString &error) override;
    int getNextPageID() override { return -1; }
    QAbstractButton *getNextButton() override;
    QAbstractButton *getBackButton() override;
    QAbstractButton *getCancelButton() override;
    bool isInputValid() override { return true; }
    void onPageShown() override;

    bool isProgressRunning() const { return m_TimerID != 0; }

public slots:
    void onInviteMembersClicked();

protected:
    // Called by the pages once their form is built.
    void setUpSummary(const Widgets &widgets);
    void enterConnecting(const QString &text);
    void stopProgress();
    virtual bool isExistingFolder() const = 0;
    virtual QString successText() const = 0;
    virtual void focusAfterSuccess() = 0;

    void timerEvent(QTimerEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    Widgets w{};

private:
    QPixmap m_InfoPicture;
    QPixmap m_ErrorPicture;
    QPixmap m_OkPicture;
    int m_TimerID = 0;
    int m_SavedMaximumWidth = 0;
    int m_SavedMinimumWidth = 0;
};
