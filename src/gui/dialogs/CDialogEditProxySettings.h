#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QTimeLine>
#include <memory>

#include "IniFile/CIniFileSettings.h"
#include "gui/CMessageFrame.h"
#include "kernel/CKernel.h"
#include "ui_DialogEditProxySettings.h"

class CHttpProtocol;
class CDialogProxyCredentials;

// Reads the stored proxy configuration, applies it to the program's
// requests and returns it.
CProxySettings loadProxySettings();

// The dialog in which the user chooses how the program reaches the network:
// no proxy, the system proxy, a manual HTTP proxy or a proxy auto-config
// script. Every choice but "No Proxy" is tested first by fetching the
// registration server's ping URL through it; only a choice that worked is
// stored and applied. The dialog is kept and reused by its owner.
class CDialogEditProxySettings : public QDialog, public CGeneral
{
    Q_OBJECT
    friend class CDialogProxyCredentials;

public:
    static constexpr int DefaultTimeLineMSecs = 60000;
    // Tests shorten the busy time line; 0 or less restores the default.
    static void setTimeLineDuration(int msecs);

    explicit CDialogEditProxySettings(QWidget *parent = nullptr);
    ~CDialogEditProxySettings() override;

    // Fills the form from the stored configuration (exec does it first).
    void loadSettings();
    bool isTestRunning() const { return m_TestRunning; }
    // The dialog shown at the moment, or null.
    static CDialogEditProxySettings *shownInstance() { return m_Instance; }

public slots:
    int exec() override;
    void reject() override;

protected slots:
    void onOptionClicked(int id);
    void onOkayClicked();
    void onCancelClicked();
    void onCheckProxySettings();
    void onPingFinished(bool error);
    void onValidateForm();
    void onPasswordEchoChanged(int state);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void enableManualInputs(bool enable);
    void fillForm(const CProxySettings &settings);
    // The configuration of the form; false when no choice is checked.
    bool readForm(CProxySettings &settings) const;
    bool markInputValid(bool valid, QWidget *widget);
    void showMessage(const QString &text);
    void storeAndAccept();
    // Ends a running test; a reply that comes later is ignored.
    void abortTest();
    void createProtocol();
    void setOkButton(bool enabled);

    // The dialog being shown; the one a credentials prompt tests again. A
    // dialog shown over another restores the earlier one when it hides.
    static CDialogEditProxySettings *m_Instance;
    Ui::DialogEditProxySettings ui;
    CDialogEditProxySettings *m_PreviousInstance = nullptr;
    bool m_IsInstance = false;

    QButtonGroup m_OptionGroup;
    CMessageFrame m_MessageFrame;
    std::unique_ptr<CHttpProtocol> m_Protocol;
    QTimeLine m_TimeLine;
    bool m_TestFailed = false;
    bool m_TestRunning = false;
};
