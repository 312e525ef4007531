#pragma once

#include <QString>

// The profile a member publishes about himself: name, e-mail, phone, mobile
// and notes. One user can carry a different profile in every Space.
class CUserProfile
{
public:
    CUserProfile() = default;
    CUserProfile(const QString &name, const QString &email, const QString &phone, const QString &mobile,
                 const QString &notes);

    QString getName() const { return m_Name; }
    QString getEmail() const { return m_Email; }
    QString getPhone() const { return m_Phone; }
    QString getMobile() const { return m_Mobile; }
    QString getNotes() const { return m_Notes; }

    bool operator==(const CUserProfile &other) const;
    bool operator!=(const CUserProfile &other) const { return !(*this == other); }

    // Folds the source's texts into this profile, field by field; duplicates
    // are kept.
    void merge(const CUserProfile &source);
    static QString joinText(const QString &own, const QString &separator, const QString &other);

private:
    QString m_Name;
    QString m_Email;
    QString m_Phone;
    QString m_Mobile;
    QString m_Notes;
};
