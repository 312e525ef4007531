#pragma once

#include <QString>

// The profile a member publishes about himself: name, e-mail, phone, mobile
// and notes. One user can carry a different profile in every Space; the
// settings file keeps the local user's own. A null text means "not given":
// the settings file neither writes it nor reads it over a stored value,
// whereas an empty but non-null text is a value that clears the field.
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

    void setName(const QString &name) { m_Name = name; }
    void setEmail(const QString &email) { m_Email = email; }
    void setPhone(const QString &phone) { m_Phone = phone; }
    void setMobile(const QString &mobile) { m_Mobile = mobile; }
    void setNotes(const QString &notes) { m_Notes = notes; }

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
