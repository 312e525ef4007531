#pragma once

// The client status codes of the registration-server transport
// (CRegServerAccess, which inherits them). The member messages queued by the
// core read them to tell a message that did not get through from a refusal.
struct RegServerStatusCodes
{
    enum Status {
        eOK = 0,
        ePasswordIncorrect = -3,
        eDeviceNotFound = -10,
        eUserDeactivated = -14,
        eNotActivated = -1000,
        eServerException = -1001,
        eServerKeyFailed = -1002,
        eEncryptFailed = -1003,
        eDecryptFailed = -1004,
        ePermissionDenied = -1005,
        eBadAnswer = -1006,
        eResent = -1007,
        eDeviceRemoved = -1008,
        eInvalidUrl = -1009,
        eProductNotFound = -1010,
        eAuthorizationFailed = -1012,
        eAccessDenied = -1013,
        eNotSupported = -1014,
        eHostAuthorizationFailed = -1015,
        eNoBanner = -1016,
        eNoAnswer = -2000,
        eBusy = -2002,
        eDeviceWalkStopped = -2002,
        eNoAuthenticationCode = -2003,
        eKeyMissing = -2004,
    };
};
