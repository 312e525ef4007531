#pragma once

#include <QString>
#include <QStringList>

#include "transfer/CTransferUrl.h"

class CIniFile;
struct DistributorInfo;

// One registration server of the installation's list: its name, its URL
// lists with one pick counter each, three single web-page URLs and whether
// this client's public keys have reached it in this run.
class CRegServerEntry
{
public:
    // The URL lists, in the order of their counters.
    enum UrlList {
        eRegServerUrl = 0,
        eNotificationUrl,
        eMediaServerUrl,
        eUpdateProgramUrl,
        eBalanceUrl,
        eLogUploadUrl,
        eRedirectorUrl,
        ePingUrl,
        ListCount
    };
    enum UrlText { eRegistrationUrl = 0, eLostPasswordUrl, eChangeEmailUrl, TextCount };

    // The keys of the list text: the lists, then the single URLs.
    static QString listKey(int list);
    static QString textKey(int text);

    QString name;
    quint32 counters[ListCount] = {};
    QStringList lists[ListCount];
    QString texts[TextCount];
    bool keyRegistered = false;

    // The section of the list text named name; counters drawn at random.
    static CRegServerEntry fromIni(const CIniFile &ini, const QString &name);
    void writeIni(CIniFile &ini) const;
    // Fills every empty URL from the distributor record.
    void mergeDefaults(const DistributorInfo &info);

    // The URL at the list's counter (then moved on); the empty URL for an
    // empty list. Pick from a copy to leave the entry's counter as it is.
    CTransferUrl pick(int list);
    // The URL at the counter of another list (the redirector follows the
    // ping URL's position).
    CTransferUrl pickAt(int list, int counterOf) const;
    CTransferUrl textUrl(int text) const;
    // The list joined with "|", leading empty parts dropped.
    QString joined(int list) const;
    // Every host (with its port) that the other entry's URLs name is one
    // of this entry's.
    bool hasEveryHostOf(const CRegServerEntry &other) const;
};
