#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// The body of a "multipart/form-data" POST. Each form has its own random
// boundary, named in contentType(), so that no part can contain it by chance.
// The file part closes the form: add it last.
class CMultipartFormData
{
public:
    CMultipartFormData();
    // A form whose body was built elsewhere with that boundary.
    static CMultipartFormData fromBody(const QByteArray &boundary, const QByteArray &body);

    void addField(const QString &name, const QString &value);
    void addFile(const QString &name, const QString &fileName, const QString &contentType, const QByteArray &data);

    const QByteArray &data() const { return m_Data; }
    const QByteArray &boundary() const { return m_Boundary; }
    // "multipart/form-data; boundary=<boundary>"
    QByteArray contentType() const;

private:
    QByteArray partStart(const QString &name) const;

    QByteArray m_Boundary;
    QByteArray m_Data;
};

Q_DECLARE_METATYPE(CMultipartFormData)
