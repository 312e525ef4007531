/*
 * Keeps one registration server's URL lists and page URLs, moves them between the ini text, the
 * distributor defaults and memory, and hands out URLs in rotation. An entry comes from fromIni;
 * mergeDefaults then fills what the ini text left empty, and writeIni puts the result back. Each
 * list has its own counter, which pick uses and advances, while pickAt reads another list's
 * counter without moving it. The counters are not written to the ini text, so each load starts
 * from new random positions.
 */
#include "RegServerCom/CRegServerEntry.h"

#include "IniFile/CIniFile.h"
#include "cryptography/CSecureRandom.h"
#include "misc/DistributorInfo.h"

#include <QSet>
#include <QUrl>

namespace {

const char *const ListKeys[CRegServerEntry::ListCount] = {
    "reg-server-url", "notification-url", "media-server-url", "update-program-url",
    "balance-url",    "log-upload-url",   "redirector-url",   "ping-url",
};
const char *const TextKeys[CRegServerEntry::TextCount] = { "registration-url", "lost-password-url",
                                                           "change-email-url" };

// The distributor record keeps the same keys in the same order, from the
// registration-server URL on.
int distributorField(int list) { return DistributorInfo::eRegServerUrl + list; }
int distributorTextField(int text) { return DistributorInfo::eRegistrationUrl + text; }

QStringList splitList(const QString &value)
{
    // Splitting an empty string would give a list with one empty part, which urlAt and
    // mergeDefaults would take for a filled list.
    return value.isEmpty() ? QStringList() : value.split(QLatin1Char('|'));
}

CTransferUrl urlAt(const QStringList &list, quint32 counter)
{
    if (list.isEmpty())
        return CTransferUrl();
    // The counter grows freely and is reduced only here: with three URLs, counter 7 gives index 1.
    // The unsigned modulo keeps the index in range even after the counter wraps to 0.
    return CTransferUrl(list.at(int(counter % quint32(list.size()))));
}

} // namespace

QString CRegServerEntry::listKey(int list)
{
    return QLatin1String(ListKeys[list]);
}

QString CRegServerEntry::textKey(int text)
{
    return QLatin1String(TextKeys[text]);
}

CRegServerEntry CRegServerEntry::fromIni(const CIniFile &ini, const QString &name)
{
    CRegServerEntry entry;
    entry.name = name;
    for (int list = 0; list < ListCount; ++list) {
        entry.counters[list] = secureRandomUInt32();
        entry.lists[list] = splitList(ini.value(name + QLatin1Char('/') + listKey(list)));
    }
    for (int text = 0; text < TextCount; ++text)
        entry.texts[text] = ini.value(name + QLatin1Char('/') + textKey(text));
    return entry;
}

void CRegServerEntry::writeIni(CIniFile &ini) const
{
    // Keys are relative to the group from here on, so the group must be reset at the end or later
    // accesses to ini would land in this section.
    ini.setGroup(name);
    for (int list = 0; list < ListCount; ++list) {
        const QString value = joined(list);
        // An empty value removes the key, so a URL stored earlier does not come back with the next
        // fromIni.
        if (value.isEmpty())
            ini.remove(listKey(list));
        else
            ini.setValue(listKey(list), value);
    }
    for (int text = 0; text < TextCount; ++text) {
        if (texts[text].isEmpty())
            ini.remove(textKey(text));
        else
            ini.setValue(textKey(text), texts[text]);
    }
    ini.setGroup(QString());
}

void CRegServerEntry::mergeDefaults(const DistributorInfo &info)
{
    for (int list = 0; list < ListCount; ++list) {
        // A list is replaced as a whole or not at all: one URL of its own is enough to keep all
        // the distributor's URLs for that list out.
        if (lists[list].isEmpty())
            lists[list] = splitList(info[distributorField(list)]);
    }
    for (int text = 0; text < TextCount; ++text) {
        if (texts[text].isEmpty())
            texts[text] = info[distributorTextField(text)];
    }
}

CTransferUrl CRegServerEntry::pick(int list)
{
    if (lists[list].isEmpty())
        return CTransferUrl();
    return urlAt(lists[list], counters[list]++);
}

CTransferUrl CRegServerEntry::pickAt(int list, int counterOf) const
{
    // Uses the other list's counter but this list's size: counter 5 with two URLs here gives index
    // 1.
    return urlAt(lists[list], counters[counterOf]);
}

CTransferUrl CRegServerEntry::textUrl(int text) const
{
    return CTransferUrl(texts[text]);
}

QString CRegServerEntry::joined(int list) const
{
    QString result;
    bool started = false;
    for (const QString &url : lists[list]) {
        // Empty parts are dropped only until the first URL: the parts "", "a", "", "b" become
        // "a||b". A list of nothing but empty parts gives an empty string, so writeIni removes its
        // key.
        if (!started && url.isEmpty())
            continue;
        if (started)
            result += QLatin1Char('|');
        result += url;
        started = true;
    }
    return result;
}

namespace {

QSet<QString> hostsOf(const CRegServerEntry &entry)
{
    QStringList urls;
    for (const QStringList &list : entry.lists)
        urls += list;
    for (const QString &text : entry.texts)
        urls += text;
    QSet<QString> hosts;
    for (const QString &text : urls) {
        const QUrl url(text.trimmed());
        // The port is -1 when the URL names none, so a host with an explicit port and the same
        // host without one are two different entries.
        if (!text.trimmed().isEmpty())
            hosts.insert(url.host().toLower() + QLatin1Char(':') + QString::number(url.port()));
    }
    return hosts;
}

} // namespace

bool CRegServerEntry::hasEveryHostOf(const CRegServerEntry &other) const
{
    const QSet<QString> mine = hostsOf(*this);
    const QSet<QString> theirs = hostsOf(other);
    // Also true when the other entry has no URLs, as an empty set is contained in every set.
    return mine.contains(theirs);
}
