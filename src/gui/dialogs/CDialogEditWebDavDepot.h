#pragma once

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QSharedPointer>
#include <memory>

#include "kernel/CKernel.h"
#include "transfer/CTransferUrl.h"
#include "ui_DialogEditWebDavDepot.h"

class CServer;
class CWebDAV2;
class CWebDAVCompatibilityTestManager;

// Adds a WebDAV server access or changes the user, password or base URL of
// one. The access is stored only after its root folder was made sure of on
// the server and the WebDAV compatibility tests passed. The tested access is
// a snapshot taken when the test starts: the inputs stay disabled while it
// runs, and the record is stored from that snapshot. Cancel, Escape, the
// close button and the destructor end a running test; what it reports later
// stores nothing. Kept and reused by its opener (exec, getServerName,
// isSaved, clearState).
class CDialogEditWebDavDepot : public QDialog, public CGeneral
{
    Q_OBJECT

public:
    // Servers that the program refuses, or warns about, by a text sought in
    // the access's URL (case-sensitive, without user information).
    struct ProviderRule
    {
        enum Kind {
            eRefusedOverHttps = 0, // refused when the URL's scheme is https
            eRefused = 1,
            eFileLimit = 2, // warns: 1000 files per directory
        };
        QString pattern;
        QString displayName;
        Kind kind;
    };

    explicit CDialogEditWebDavDepot(QWidget *parent = nullptr);
    ~CDialogEditWebDavDepot() override;

    QString getServerName() const;
    bool isSaved() const { return m_Saved; }
    void clearState();
    // The root-folder step or the compatibility tests run.
    bool isTestRunning() const;

    // The rules the dialog applies, in their order; the first that applies
    // decides.
    static QList<ProviderRule> providerRules();
    static void setProviderRules(const QList<ProviderRule> &rules);

public slots:
    // A server handed out locked, or null to add one; the lock is released
    // before the dialog waits for the user.
    virtual int exec(const QSharedPointer<CServer> &server);
    virtual void setDefaultValues();
    virtual void setServerValues(const QSharedPointer<CServer> &server);
    virtual void resetForm();
    void reject() override;

private slots:
    void onAccept();
    void onAbort();
    void onWebDAVUrlChanged(const QString &text);
    void onWebDAVUserChanged(const QString &text);
    void onWebDAVPasswordChanged(const QString &text);
    void onWebDAVServerNameChanged(const QString &text);
    void onWedDAVRootDirChanged(const QString &text);
    void onTestWebDAVServer();
    void onShowPasswordChanged(int state);
    void onRequestFinished(bool error);
    void onTestFailed(const QString &host);
    void onTestFinished();
    void onProgress(int current, const QString &what);

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool validateForm();
    // Marks the URL and root directory fields whose text is refused (what
    // was typed stays); the first problem, empty when there is none.
    QString markInputProblems();
    CTransferUrl getServerUrl() const;
    int getObjectDepth() const;
    void showTestError(const QString &text);
    void updateNextButton();
    void enableInputs(bool enable);
    // False when a rule refuses the access or the user stopped at its
    // warning.
    bool applyProviderRules(const CTransferUrl &url);
    // False when the user does not allow credentials over plain http.
    bool allowPlainHttp(const CTransferUrl &url);
    // True when the user trusted the certificate the last request refused.
    bool trustRefusedCertificate(const CTransferUrl &url);
    void createRootDirectory(const CTransferUrl &url);
    void startTests();
    void storeAccess();
    void applyMakeDefault();
    void stopProgress();
    // Cancel's steps: the request, the tests and the progress timer stop,
    // and what they report later reaches nobody.
    void abortTest();
    void dropTestManager();
    void createWebDAV();

    Ui::DialogEditWebDavDepot ui;
    int m_TimerID = 0;
    quint32 m_ServerID = 0;
    bool m_Saved = false;
    std::unique_ptr<CWebDAV2> m_WebDAV;
    CWebDAVCompatibilityTestManager *m_TestManager = nullptr;
    bool m_TestFailed = false;
    // The access under test.
    CTransferUrl m_TestedUrl;
    QString m_TestedName;
    int m_TestedDepth = 0;
    QPixmap m_InfoPixmap;
    QPixmap m_ErrorPixmap;
    QPixmap m_OkPixmap;
};
