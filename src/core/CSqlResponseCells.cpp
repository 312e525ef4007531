// The SQL page's cells and links: every result cell is shown through one
// formatter that knows the column names of the local database.
#include "core/CSqlResponse.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>

#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/EnumTexts.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBGlobal.h"
#include "events/CEvent.h"
#include "misc/CGuiHelper.h"
#include "RegServerCom/CRegServer.h"

namespace {

// Selects the branch of formatCell() that turns a value into HTML. General is the fallback for
// columns without a rule of their own.
enum CellKind
{
    Link,
    TableName,
    PathLink,
    PhaseCell,
    JoinModeCell,
    UserStatusCell,
    AddressFlagsCell,
    ServerFlagsCell,
    SpaceServerFlagsCell,
    UserRightsCell,
    Encrypted,
    OriginCell,
    Digest,
    EventCell,
    PermissionsCell,
    PublishPhaseCell,
    General,
};

// The table is set for Link rules only and stays null for the others, so no other branch may read
// it. The defaults matter: a failed lookup returns a CellRule built from them.
struct CellRule
{
    CellKind kind = General;
    const char *table = nullptr;
};

// The map is built once, on the first call, and only read afterwards. Column names must match
// exactly, including case. A new column needs an entry here, and a new kind also needs a branch in
// formatCell().
const QHash<QString, CellRule> &cellRules()
{
    static const QHash<QString, CellRule> rules = [] {
        QHash<QString, CellRule> r;
        // Registers several columns that hold IDs of the same table. The rules keep the bare table
        // pointer, so it must come from a string literal, which lives as long as the program.
        const auto links = [&r](const char *table, std::initializer_list<const char *> columns) {
            for (const char *column : columns)
                r.insert(QString::fromLatin1(column), CellRule { Link, table });
        };
        links("tbl_device", { "CreatorID", "TrasherID", "LocalDevice", "DeleterID" });
        links("tbl_space", { "SpaceID", "UserSpaceID" });
        links("tbl_addressbook", { "AddressID" });
        links("tbl_registration", { "RegistrationID" });
        links("tbl_user",
            { "MetaUserID", "DeviceUserID", "DeviceMetaUserID", "LocalUser", "SpaceOwner", "SpaceCreator" });
        links("tbl_file", { "FileID", "HistFileID" });
        links("tbl_version",
            { "VersionID", "CurrentVersionIDInFS", "CurrentVersionID", "ParentVersionID", "HistVersionID",
                "ResolvingVersionID" });
        r.insert(QStringLiteral("tbl_name"), CellRule { TableName });
        r.insert(QStringLiteral("Path"), CellRule { PathLink });
        r.insert(QStringLiteral("Phase"), CellRule { PhaseCell });
        r.insert(QStringLiteral("JoinMode"), CellRule { JoinModeCell });
        r.insert(QStringLiteral("UserStatus"), CellRule { UserStatusCell });
        r.insert(QStringLiteral("AddressFlags"), CellRule { AddressFlagsCell });
        r.insert(QStringLiteral("ServerFlags"), CellRule { ServerFlagsCell });
        r.insert(QStringLiteral("SpaceServerFlags"), CellRule { SpaceServerFlagsCell });
        r.insert(QStringLiteral("UserRights"), CellRule { UserRightsCell });
        for (const char *column : { "URL", "SpaceKey", "ServerURL" })
            r.insert(QString::fromLatin1(column), CellRule { Encrypted });
        r.insert(QStringLiteral("Origin"), CellRule { OriginCell });
        for (const char *column : { "Fingerprint", "EventMD5", "BlobMD5" })
            r.insert(QString::fromLatin1(column), CellRule { Digest });
        r.insert(QStringLiteral("Event"), CellRule { EventCell });
        r.insert(QStringLiteral("Permissions"), CellRule { PermissionsCell });
        r.insert(QStringLiteral("PublishPhase"), CellRule { PublishPhaseCell });
        return r;
    }();
    return rules;
}

// The title is escaped here but the text is not, so callers must pass text that is already HTML.
// Both are filled in by one arg() call, so percent signs in the title do no harm.
QString span(const QString &title, const QString &text)
{
    return QStringLiteral("<span title='%1'>%2</span>").arg(CHttpResponse::escapeHtml(title), text);
}

// An empty value becomes a non-breaking space, so that the cell is not left without content.
QString general(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("&nbsp;") : CHttpResponse::escapeHtml(text);
}

// Shows a number as a UTC date and keeps the raw value in the tooltip. Zero, text that is not a
// number and values without a valid date are shown as they are, and an empty value as 0.
QString dateCell(const QVariant &value, const QString &text)
{
    bool converted = false;
    const double msecs = value.toDouble(&converted);
    const QDateTime date = CDBGlobal::doubleToDateTime(msecs, true);
    const QString dateText
        = date.isValid() ? date.toUTC().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz")) : QString();
    if (converted && msecs != 0 && !dateText.isEmpty())
        return span(text, dateText);
    return general(text.isEmpty() ? QStringLiteral("0") : text);
}

// Decrypts with the identity of the given user name, or with that of the registered user when none
// was given. A value that cannot be decrypted is still shown in the tooltip.
QString decryptedCell(const QVariant &value, const QString &text, const QString &userName)
{
    const QByteArray bytes = value.toByteArray();
    // An empty value and a lone "-" are shown as they are, with no attempt to decrypt them.
    if (bytes.isEmpty() || bytes == "-")
        return general(text);
    const QString identity = userName.isEmpty() ? sRegServer()->getUserName() : userName;
    CUserDataCrypter crypter(identity);
    QByteArray plain;
    if (!crypter.decrypt(bytes, plain))
        return QStringLiteral("<span title='\"%1\"'>Failed to Decrypt</span>")
            .arg(CHttpResponse::escapeHtml(text));
    // The text ends at the first zero byte; whatever follows it in the decrypted data is not
    // shown.
    const int zero = plain.indexOf('\0');
    return CHttpResponse::escapeHtml(QString::fromUtf8(zero < 0 ? plain : plain.left(zero)));
}

QString eventCell(const QVariant &value, const QString &text)
{
    CEvent event(CEvent::ET_EndOfStream);
    // Data that cannot be read as an event falls back to its plain text, so the cell still shows
    // something.
    if (!event.fromBinary(value.toByteArray()))
        return general(text);
    return span(text, CHttpResponse::escapeHtml(event.toString()));
}

} // namespace

// The statement and the user name are encoded here, whereas the label goes in unchanged and must
// already be escaped. An empty user name or token is left out of the address.
QString CSqlResponse::queryLink(const QString &statement, const QString &label, quint64 limit,
    const QString &userName, const QString &token)
{
    // Every item percent-encoded, "+" included: the page reads "+" as a blank.
    QStringList items { QStringLiteral("query=") + QString::fromLatin1(QUrl::toPercentEncoding(statement)),
        QStringLiteral("limit=%1").arg(limit) };
    if (!userName.isEmpty())
        items.append(QStringLiteral("username=") + QString::fromLatin1(QUrl::toPercentEncoding(userName)));
    if (!token.isEmpty())
        items.append(tokenItem(token));
    // One arg() call has to fill both places. The encoded statement is full of sequences such as
    // %20, which a second, chained call would take for place markers.
    return QStringLiteral("<a href=\"?%1\" >%2</a>").arg(items.join(QLatin1Char('&')), label);
}

// Picks the cell's form by its column name alone, whatever table or statement the value came from.
// A named rule goes first, then the "Time" ending, then plain escaped text.
QString CSqlResponse::formatCell(const QVariant &value, const QString &columnName, const QString &tablePrefix,
    quint64 limit, const QString &userName, const QString &token)
{
    const QString text = value.toString();
    // A name without a rule yields the default CellRule, whose kind is General.
    const CellRule rule = cellRules().value(columnName);
    // The link shows the cell's own text and passes on the limit, user name and token, so they
    // survive from click to click.
    const auto link = [&](const QString &statement) {
        return queryLink(statement, escapeHtml(text), limit, userName, token);
    };
    switch (rule.kind) {
    case Link:
        // The places are numbered out of order: %1 is the ID, %2 the prefix and %3 the table. A
        // SpaceID of 7 on the support page gives "SELECT * FROM support.tbl_space WHERE ID=7".
        return link(QStringLiteral("SELECT * FROM %2%3 WHERE ID=%1")
                        .arg(text, tablePrefix, QLatin1String(rule.table)));
    case TableName:
        return link(QStringLiteral("SELECT * FROM %1%2").arg(tablePrefix, text));
    case PathLink:
        // Matches by prefix, so the link also finds files whose path continues beyond this one.
        return link(QStringLiteral("SELECT * FROM %1tbl_file WHERE %2")
                        .arg(tablePrefix,
                            CDBGlobal::makeMatchConditionLiteral(
                                QStringLiteral("Path"), false, CDBGlobal::MM_Prefix, text, false)));
    case PhaseCell: {
        // Two numbers share the value: the phase in the low 16 bits, the options in the high 16.
        // For example, 131075 is 0x20003, which gives phase 3 and options 2. The unsigned type
        // keeps the shift from spreading a sign bit.
        const quint32 v = quint32(value.toInt());
        const int phase = int(v & 0xFFFF);
        const int options = int(v >> 16);
        return QStringLiteral("<span title='%1, %2'>%3, %4</span>")
            .arg(phase)
            .arg(options)
            .arg(formatSpacePhase(phase), formatSpacePhaseOptions(options));
    }
    case JoinModeCell:
        return span(text, formatSpaceEnum("JoinMode", value.toInt(), false));
    case UserStatusCell:
        return span(text, formatUserStatus(value.toInt()));
    case AddressFlagsCell:
        return span(text, formatAddressFlags(value.toInt()));
    case ServerFlagsCell:
        return span(text, formatServerFlags(value.toInt()));
    case SpaceServerFlagsCell:
        return span(text, formatSpaceEnum("SpaceServerFlags", value.toInt(), true));
    case UserRightsCell:
        return span(text, escapeHtml(CRightMap::instance()->getRoleName(uint(value.toInt()))));
    case Encrypted:
        return decryptedCell(value, text, userName);
    case OriginCell:
        return span(text, formatHistoryOrigin(value.toInt()));
    case Digest:
        // The raw bytes are shown as capital hex digits, two for each byte: 0A FF appears as 0AFF.
        return span(text, QString::fromLatin1(value.toByteArray().toHex().toUpper()));
    case EventCell:
        return eventCell(value, text);
    case PermissionsCell:
        return span(text, CGuiHelper::permissionsToString(int(value.toUInt())));
    case PublishPhaseCell:
        return span(text, formatPublishPhase(value.toInt()));
    case General:
        break;
    }
    // Reached only by columns without a rule, so an entry in cellRules() takes precedence over the
    // "Time" ending.
    if (columnName.endsWith(QLatin1String("Time")))
        return dateCell(value, text);
    return general(text);
}
