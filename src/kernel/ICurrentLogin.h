#pragma once

#include <QString>
#include <QtGlobal>

// What the foundation needs of the current login of the registration-server
// client, which lives in a library above it and installs itself here.
class ICurrentLogin
{
public:
    virtual ~ICurrentLogin() = default;

    // The device ID of the login; 0 before any login.
    virtual quint32 getDeviceID() const = 0;
    // The distributor code of the login, or empty when it has none.
    virtual QString getDistributor() const = 0;

    // The installed login, or null. The installer keeps it alive until it
    // installs another (or null).
    static ICurrentLogin *current();
    static void install(ICurrentLogin *login);
};
