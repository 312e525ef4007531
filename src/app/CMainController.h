#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QSet>
#include <QPointer>

class CAdminPanel;

// The controller of the main window and the tray; its duties come with the
// start-up and quit paths. So far it offers the Space operations the file
// tree hands on, as small stand-ins: the questions they ask and their work
// come with the controller itself.
class CMainController : public QObject
{
    Q_OBJECT

public:
    explicit CMainController(QObject *parent = nullptr);

    // True when an operation on the Space (0: only the program's online
    // state) may go on.
    virtual bool checkSpaceOnline(quint32 spaceID);
    virtual void archiveSpaces(const QSet<quint32> &spaceIDs);
    virtual void removeSpacesWithoutLeaving(const QSet<quint32> &spaceIDs, bool warn);
    virtual void deleteSpaces(const QSet<quint32> &spaceIDs);
    ~CMainController() override;

    // The settings panel once it was opened, else null.
    CAdminPanel *adminPanel() const;

public slots:
    // Opens the settings panel, created with the main window as its parent
    // on first use and kept.
    void onAdminPanelShow();
    // A proxy asks for credentials (from the signal hub).
    void onProxyAuthenticationRequired(QNetworkProxy proxy, QString realm);

private:
    QPointer<CAdminPanel> m_AdminPanel;
};
