#pragma once

#include <QDialog>
#include <QPixmap>
#include <QSharedPointer>
#include <memory>

#include "kernel/CKernel.h"
#include "transfer/CTransferUrl.h"
#include "ui_DialogEditZQPSDepot.h"

class CHttpProtocol;
class CServer;

// Adds a personal-server access or changes the URL, port or password of one.
// The access is stored only after the server answered an encrypted ping
// under a key made from the access password. The tested access is a snapshot
// taken when the ping is sent: the inputs stay disabled while it runs, and
// the reply is decrypted with, and the record stored from, that snapshot.
// Kept and reused by its opener (exec, getServerName, clearState).
class CDialogEditZQPSDepot : public QDialog, public CGeneral
{
    Q_OBJECT

public:
    explicit CDialogEditZQPSDepot(QWidget *parent = nullptr);
    ~CDialogEditZQPSDepot() override;

    QString getServerName() const;
    bool isSaved() const { return m_Saved; }
    void clearState();
    bool isTestRunning() const { return m_TimerID > 0; }

    // The ping document for that UTC time.
    static QByteArray pingDocument(const QString &requestTime);

public slots:
    // A server handed out locked, or null to add one; the lock is released
    // before the dialog waits for the user.
    virtual int exec(const QSharedPointer<CServer> &server);
    virtual void setDefaultValues();
    virtual void setServerValues(const QSharedPointer<CServer> &server);
    virtual void resetForm();
    void reject() override;

protected slots:
    void onAbort();
    void onAccept();
    void onZqpsUrlChanged(const QString &text);
    void onZqpsPasswordChanged(const QString &text);
    void onZqpsServerNameChanged(const QString &text);
    void onTestPersonalServer();
    void onShowPasswordChanged(int state);
    void onTestFinished(bool failed);

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool validateForm();
    // Marks the URL and port fields whose text is refused (what was typed
    // stays); the first problem, empty when there is none.
    QString markInputProblems();
    // The port field's port: 0 when it names none, -1 when it is no port.
    int typedPort() const;
    CTransferUrl getServerUrl() const;
    void showTestError(const QString &text);
    void addOrUpdateZQPS(const CTransferUrl &url);
    // Sends the ping for the access; a failure text when nothing was sent.
    QString sendPing(const CTransferUrl &url);
    // The failure text of the reply, empty when the ping succeeded; sets
    // generic when the dialog's own text applies.
    QString evaluatePing(bool failed, bool &generic);
    void enableInputs(bool enable);
    void startProgress();
    void stopProgress();
    // Cancel's steps while a test runs: the request is aborted and a later
    // reply is ignored.
    void abortTest();
    void createProtocol();
    void applyMakeDefault();

    Ui::DialogEditZQPSDepot ui;
    std::unique_ptr<CHttpProtocol> m_Protocol;
    quint32 m_ServerID = 0;
    int m_TimerID = 0;
    bool m_Saved = false;
    // The access under test and the time its ping carries.
    CTransferUrl m_TestedUrl;
    QString m_TestedName;
    QString m_RequestTime;
    QPixmap m_InfoPixmap;
    QPixmap m_ErrorPixmap;
    QPixmap m_OkPixmap;
};
