#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "CApacheDavServer.h"
#include "CHarnessProcess.h"
#include "CTestRegServer.h"
#include "CXvfbDisplay.h"

// The client's main job on local servers, for scripts/run.sh and its check:
// the test registration server and Apache WebDAV on 127.0.0.1 (or a real
// registration server or WebDAV share), an account logged in on one device,
// or two, whose data folders a harness client prepared, one Space on the
// share that every device keeps in step, and the real client started on
// each device's data folder. Everything it started ends with it.
class CLocalRun
{
public:
    struct Options
    {
        QString client;
        QString harness;
        QString stateFolder;
        bool secondDevice = false;
        // Non-interactive: window, screenshot, a file from the first device
        // to the second, an invitation to the second account, a support
        // request from the Help menu, then the end.
        QString checkFolder;
        bool ownDisplay = false;
        QString regServerName;
        QString regServerUrl;
        QString regServerKeys;
        QString userName = QStringLiteral("alex");
        // A second local account (--user given twice), with a window of its
        // own; the check invites it into the Space.
        QString inviteeName;
        QString password;
        QString webdavUrl;
    };

    explicit CLocalRun(const Options &options);
    ~CLocalRun();

    // The whole run; the process exit code.
    int run();

private:
    struct Device
    {
        QString home;
        QString spaceRoot;
        std::unique_ptr<QProcess> client;
    };

    bool startDisplay();
    bool startServers();
    bool prepareDevices();
    bool prepareInvitee();
    bool waitUntilSetUp(CHarnessProcess &device, quint32 spaceID);
    bool startClients();
    bool startClient(Device &device);
    bool waitForWindow();
    int check();
    bool fileReachesSecondDevice();
    bool invitationReachesInvitee();
    bool supportRequestArrives();
    bool supportFormCarriesClientValues(const QJsonObject &upload);
    bool troubleInLogs() const;
    void waitForClients();
    void stopClients();
    void stopClient(Device &device);
    void stopAll();

    QProcessEnvironment environment(const QString &home) const;
    bool quitFromTray(Device &device);
    int runTool(const QString &home, const QString &program, const QStringList &arguments, int timeoutMs);
    QString windowTitle() const { return QStringLiteral("Korvalink 3 - ") + m_Options.userName; }
    static void say(const QString &text);
    static QByteArray depotDocument(const QString &url);

    Options m_Options;
    CTestRegServer m_RegServer;
    CApacheDavServer m_Dav;
    CXvfbDisplay m_Xvfb;
    QString m_Display;
    QString m_ShareUrl;
    std::vector<Device> m_Devices;
    // The second account's device (no home while there is none).
    Device m_Invitee;
};
