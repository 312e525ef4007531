/*
 * Builds, compares and merges profiles field by field; merge passes each pair of texts to
 * joinText, which decides whether a separator is needed.
 */
#include "core/CUserProfile.h"

CUserProfile::CUserProfile(const QString &name, const QString &email, const QString &phone, const QString &mobile,
                           const QString &notes)
    : m_Name(name)
    , m_Email(email)
    , m_Phone(phone)
    , m_Mobile(mobile)
    , m_Notes(notes)
{
}

bool CUserProfile::operator==(const CUserProfile &other) const
{
    // QString's == takes null and empty as equal, so profiles that differ only in "not given"
    // against "cleared" count as equal.
    return m_Name == other.m_Name && m_Email == other.m_Email && m_Phone == other.m_Phone
        && m_Mobile == other.m_Mobile && m_Notes == other.m_Notes;
}

void CUserProfile::merge(const CUserProfile &source)
{
    const QString separator = QStringLiteral("; ");
    m_Name = joinText(m_Name, separator, source.m_Name);
    m_Email = joinText(m_Email, separator, source.m_Email);
    m_Phone = joinText(m_Phone, separator, source.m_Phone);
    m_Mobile = joinText(m_Mobile, separator, source.m_Mobile);
    m_Notes = joinText(m_Notes, QStringLiteral("\n\n"), source.m_Notes);
}

QString CUserProfile::joinText(const QString &own, const QString &separator, const QString &other)
{
    if (other.isEmpty())
        return own;
    if (own.isEmpty())
        return other;
    // Avoids a doubled separator: "a" and "b" give "a; b", and so do "a; " and "b".
    if (own.endsWith(separator))
        return own + other;
    return own + separator + other;
}
