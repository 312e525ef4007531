#pragma once

#include <QDomDocument>
#include <QMutex>
#include <QString>

#include "RegServerCom/CRegistrationData.h"
#include "RegServerCom/CSyncNowComplete.h"
#include "kernel/ICurrentLogin.h"

// The registration-server client object (sRegServer): the registration data
// of the current login, the key store it opens and the name of this device.
// It is the current login that the foundation reads once the start-up
// installs it (ICurrentLogin::install).
class CRegServer : public CRegistrationData, public ICurrentLogin
{
    Q_OBJECT

public:
    // The device type this client registers.
    static constexpr int DeviceType = 1;
    // The computer name is cut to this length, as the system's own is.
    static constexpr int MaxComputerNameLength = 15;

    CRegServer();
    ~CRegServer() override;

    // Sets the key-store file (when it has none yet) and opens the store;
    // a failure is logged and the client goes on.
    void init();

    QString getDeviceName() const;
    void getDeviceInfo(int &deviceType, QString &deviceName, QString &productText) const;
    // "USB_<serial>" on a portable installation, else the host name cut to
    // 15 characters.
    static QString deviceName(bool portable, quint32 volumeSerial, const QString &hostName);

    // The text of the first element of that tag name anywhere; empty when
    // there is none.
    static QString firstElementText(const QDomDocument &document, const QString &tagName);

    quint32 getDeviceID() const override { return CRegistrationData::getDeviceID(); }
    QString getDistributor() const override { return CLoginData::getDistributor(); }

    CSyncNowComplete &syncNowCompleteTask() { return m_SyncNowComplete; }

protected:
    void start() override;

private:
    CSyncNowComplete m_SyncNowComplete;
    QMutex m_StartMutex;
    bool m_Started = false;
};
