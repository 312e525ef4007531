/*
 * Carries a Space's access data to and from a group of XML elements. The reader resets its object
 * and then picks child elements by tag name, while the writer takes the same fields from a live
 * CSpace under its lock. The two share only the tag names and the number format, so a change to
 * either has to be made on both sides. Integers pass through a pair of helpers that keep negative
 * values intact as unsigned 32-bit numbers.
 */
#include "core/CSpaceAccessData.h"

#include <QDomElement>

#include "core/CSpace.h"
#include "core/CSpaceLocker.h"
#include "core/CSpaceUser.h"
#include "cryptography/CEncryptedXMLWriter.h"

namespace {

// Numbers travel as unsigned 32-bit values: -1 is 4294967295.
int readNumber(const QString &text)
{
    // Text that is empty, signed negative or above 4294967295 fails to parse and gives 0, so a
    // literal "-1" reads as 0 while "4294967295" reads as -1.
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok ? static_cast<int>(value) : 0;
}

qint64 writtenNumber(int value)
{
    // The step through quint32 matters: widening -1 straight to qint64 would write "-1", which
    // readNumber turns into 0.
    return static_cast<qint64>(static_cast<quint32>(value));
}

} // namespace

// The reset also covers m_SpaceID, m_ParentFolder, m_JoinMode and m_Mode, which no element fills,
// so a caller has to set those after this call, not before.
void CSpaceAccessData::readFromElement(const QDomNode &node)
{
    *this = CSpaceAccessData();
    for (QDomElement child = node.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        const QString text = child.text();
        if (tag == QLatin1String("GlobalSpaceID")) {
            m_GlobalSpaceID = text.toLatin1();
        } else if (tag == QLatin1String("SpaceName")) {
            m_FolderName = text;
        } else if (tag == QLatin1String("OriginalName")) {
            m_OriginalName = text;
        } else if (tag == QLatin1String("SpaceURL")) {
            // Starts from a fresh URL so that nothing set by an earlier SpaceURL element carries
            // over.
            m_SpaceURL = CTransferUrl();
            m_SpaceURL.setEncodedUrl(text.toUtf8());
        } else if (tag == QLatin1String("SpaceKey")) {
            m_SpaceKey = text;
        } else if (tag == QLatin1String("SpaceRights")) {
            m_SpaceRights = readNumber(text);
        } else if (tag == QLatin1String("VersionCount")) {
            // Without this element the value stays at -1, and a written -1 comes back as -1 too.
            m_VersionCount = readNumber(text);
        } else if (tag == QLatin1String("OwnerRegUserName")) {
            m_OwnerRegUserName = text;
        } else if (tag == QLatin1String("GlobalServerID")) {
            m_GlobalServerID = text.toLatin1();
        } else if (tag == QLatin1String("LogPageSize")) {
            m_LogPageSize = readNumber(text);
        } else if (tag == QLatin1String("CreationTime")) {
            const qint64 msecs = text.toLongLong();
            // Zero stands for "no time", matching the writer, and unparsable text also ends here
            // because toLongLong then returns 0.
            m_CreationTime = msecs == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
        } else if (tag == QLatin1String("CreatorUserName")) {
            m_CreatorUserName = text;
        } else if (tag == QLatin1String("CreatorUserDisplayName")) {
            m_CreatorUserDisplayName = text;
        } else if (tag == QLatin1String("CreatorRegServer")) {
            m_CreatorRegServer = text;
        } else if (tag == QLatin1String("SpaceServerFlags")) {
            m_SpaceServerFlags = readNumber(text);
        }
    }
}

// The writer of the same group lives beside its reader.
void CSpace::writeSpaceAccessData(CEncryptedXMLWriter &writer) const
{
    // Held to the end of the method, since the creator and owner pointers are used until the last
    // elements.
    CSpaceLocker locker(this, 1, __LINE__);
    // Either user may be missing; the elements that depend on one are then written with empty text
    // rather than left out.
    const CSpaceUser *creator = getUser(getSpaceCreator());
    const CSpaceUser *owner = getUser(getSpaceOwner());
    const QDateTime created = getCreationTime();

    writer.writeTextElement(QStringLiteral("GlobalSpaceID"), QString::fromLatin1(getGlobalID()));
    writer.writeTextElement(QStringLiteral("SpaceName"), getName());
    writer.writeTextElement(QStringLiteral("OriginalName"), getOriginalName());
    writer.writeTextElement(QStringLiteral("SpaceURL"), getSpaceURLFullText());
    writer.writeTextElement(QStringLiteral("SpaceKey"), getSpaceKeyText());
    writer.writeNumberElement(QStringLiteral("SpaceRights"), writtenNumber(int(getLocalUserRights())));
    writer.writeNumberElement(QStringLiteral("VersionCount"), writtenNumber(getServerVersionCount()));
    writer.writeTextElement(QStringLiteral("OwnerRegUserName"), owner ? owner->getUserRegName() : QString());
    writer.writeTextElement(QStringLiteral("GlobalServerID"), QString::fromLatin1(getDepotGlobalID()));
    writer.writeNumberElement(QStringLiteral("LogPageSize"), writtenNumber(getLogPageSize()));
    // Milliseconds since 1970 in UTC, written directly because they exceed the 32 bits that
    // writtenNumber keeps.
    writer.writeNumberElement(QStringLiteral("CreationTime"), created.isValid() ? created.toMSecsSinceEpoch() : 0);
    writer.writeTextElement(QStringLiteral("CreatorUserName"), creator ? creator->getUserRegName() : QString());
    writer.writeTextElement(QStringLiteral("CreatorUserDisplayName"),
                            creator ? creator->getDisplayName(*this) : QString());
    writer.writeTextElement(QStringLiteral("CreatorRegServer"), creator ? creator->getRegServerName() : QString());
    writer.writeNumberElement(QStringLiteral("SpaceServerFlags"), writtenNumber(int(getSpaceServerFlags())));
}
