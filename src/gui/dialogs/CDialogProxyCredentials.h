#pragma once

#include <QDialog>
#include <QNetworkProxy>
#include <memory>

namespace Ui {
class DialogProxyCredentials;
}

// Asks the user for the credentials of a proxy that wants them, unless a
// prompt is open already or the user cancelled one for the same host and
// port less than a day ago (remembered only while the main window exists).
// GUI thread only.
void requestProxyAuthentication(QWidget *parent, const QNetworkProxy &proxy, const QString &realm);
// Forgets the cancelled prompts, so that the next request asks again.
void clearProxyAuthenticationAnswers();

// The prompt for a proxy's user name and password. Accepting stores them
// for the proxy and repeats a failed test of the proxy dialog on show.
class CDialogProxyCredentials : public QDialog
{
    Q_OBJECT

public:
    CDialogProxyCredentials(QWidget *parent, const QNetworkProxy &proxy, const QString &realm);
    ~CDialogProxyCredentials() override;

protected slots:
    void onAccept();
    void onReject();

private:
    QNetworkProxy m_Proxy;
    std::unique_ptr<Ui::DialogProxyCredentials> ui;
};
