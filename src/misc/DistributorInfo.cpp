/*
 * Supplies the fixed data of a distributor record: the key list, a set of fallback values and one
 * host name. Keys and values are tied by position alone, so a key, its enum field and its default
 * have to be changed together.
 */
#include "misc/DistributorInfo.h"

const QStringList &DistributorInfo::keys()
{
    // The entry at index 4, notification-url, belongs to eNotificationUrl, which is also 4. A key
    // inserted or moved here without the same change in Field shifts the keys after it onto the
    // wrong values.
    static const QStringList keys = {
        QStringLiteral("code"),
        QStringLiteral("reg-server-list-url"),
        QStringLiteral("reg-server-name"),
        QStringLiteral("reg-server-url"),
        QStringLiteral("notification-url"),
        QStringLiteral("media-server-url"),
        QStringLiteral("update-program-url"),
        QStringLiteral("balance-url"),
        QStringLiteral("log-upload-url"),
        QStringLiteral("redirector-url"),
        QStringLiteral("ping-url"),
        QStringLiteral("registration-url"),
        QStringLiteral("lost-password-url"),
        QStringLiteral("change-email-url"),
    };
    return keys;
}

DistributorInfo DistributorInfo::defaults()
{
    // Each field gets a line below; one added to the enum without a line here would stay a null
    // QString.
    DistributorInfo info;
    info[eCode] = QStringLiteral("LEER");
    info[eRegServerListUrl] = QStringLiteral("http://127.0.0.1/reg-server-list.ini");
    info[eRegServerName] = QStringLiteral("KorvalinkMaster");
    info[eRegServerUrl] = QStringLiteral("https://reg.korvalink.example/velk/zq2as/reg/");
    info[eNotificationUrl] = QStringLiteral("https://notify.korvalink.example/velk/zq2as/reg/");
    info[eMediaServerUrl] = QStringLiteral("https://media.korvalink.example/velk/zq2as/reg/");
    info[eUpdateProgramUrl] = QStringLiteral("https://update.korvalink.example/velk/zq2as/upd/update.xml");
    info[eBalanceUrl] = QStringLiteral("https://balance.korvalink.example/balance/balance.xml");
    info[eLogUploadUrl] = QStringLiteral("https://support.korvalink.example/upload.php");
    info[eRedirectorUrl] = QStringLiteral("https://www.korvalink.example/redirector.php");
    info[ePingUrl] = QStringLiteral("https://ping.korvalink.example/ping.xml");
    info[eRegistrationUrl] = QString(QLatin1String(""));
    info[eLostPasswordUrl] = QString(QLatin1String(""));
    info[eChangeEmailUrl] = QString(QLatin1String(""));
    return info;
}

QString DistributorInfo::testHostName()
{
    return QStringLiteral("test.korvalink.internal");
}
