#pragma once

#include <QDialog>
#include <QUrl>

#include "kernel/CKernel.h"
#include "misc/CClientVersion.h"

class CWebDAV2;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QWebView;

// The one update dialog of the run: asks the update program whether a
// newer client exists, when the registration server announces one or when
// the user asks, and offers it with its release text. The program itself
// downloads nothing: "Update" opens the download page in the browser.
class CDialogUpdate : public QDialog, public CKernel
{
    Q_OBJECT

public:
    enum CheckMode { CM_Quiet = 0, CM_Automatic = 1, CM_Manual = 2 };
    Q_ENUM(CheckMode)

    // The form CUpdateDialogClass.
    struct Form
    {
        QFrame *frameHeader = nullptr;
        QLabel *lblTextUpdateKorvalink = nullptr;
        QLabel *lblUpdateKorvalink = nullptr;
        QWebView *webViewUpdate = nullptr;
        QFrame *frameFooter = nullptr;
        QCheckBox *chkBoxDoNoShowAgain = nullptr;
        QPushButton *pshBtnDecline = nullptr;
        QPushButton *pshBtnUpdate = nullptr;
    };

    explicit CDialogUpdate(QWidget *parent = nullptr);
    ~CDialogUpdate() override;

    CheckMode checkMode() const { return m_CheckMode; }
    QUrl updateUrl() const { return m_UpdateUrl; }
    QString updateHtml() const { return m_UpdateHtml; }
    CClientVersion shownVersion() const { return m_ShownVersion; }
    // A request of a check is under way.
    bool isChecking() const;

    // Opens http and https addresses in the browser; others are logged and
    // left alone.
    static bool openWebUrl(const QUrl &url);

    Form ui;

signals:
    void doRequestFinished(QString message);

public slots:
    void onCheckForUpdates();

protected slots:
    void onAcceptClick();
    void onDeclineClick();
    void onRejectedClick();
    void onDontShowAgainClick(bool check);
    void onLinkClicked(const QUrl &url);
    void onPageLoaded(bool ok);
    void onRequestFinished(bool error);
    void onUpdateAvailableChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupForm();
    void retranslateForm();
    void requestNewUpdateXML();
    void updateAvailable(const QByteArray &reply);
    void reportNoUpdate();
    void showUpdate(const CClientVersion &version, const QString &html, const QString &urlText);
    static bool isClientVersionExpired();
    static QString distributor();
    static CClientVersion ignoredVersion();

    QUrl m_UpdateUrl;
    CWebDAV2 *m_Request = nullptr; // the update request; aborted by its destructor
    CClientVersion m_ShownVersion;
    CheckMode m_CheckMode = CM_Automatic;
    QString m_UpdateUrlText;
    QString m_UpdateHtml;
    CClientVersion m_NewVersion;
};
