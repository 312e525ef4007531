/*
 * Builds the body of a form post in memory as one growing byte array. Text fields and the file
 * part open with the same boundary line, which ends the part before them. The file part also
 * writes the closing delimiter, so whatever is appended after it lies outside the form.
 */
#include "transfer/CMultipartFormData.h"

#include "cryptography/CSecureRandom.h"

namespace {

const QByteArray LineEnd("\r\n");

QByteArray randomBoundary()
{
    // Three random numbers of 8 hex digits after 27 dashes make 51 characters, within the 70 that
    // a boundary may have; zero padding keeps that length, as 0x2a becomes 0000002a.
    QByteArray boundary(27, '-');
    for (int i = 0; i < 3; ++i)
        boundary += QByteArray::number(secureRandomUInt32(), 16).rightJustified(8, '0');
    return boundary;
}

QByteArray quoted(const QString &text)
{
    return '"' + text.toUtf8() + '"';
}

} // namespace

CMultipartFormData::CMultipartFormData()
    : m_Boundary(randomBoundary())
{
}

CMultipartFormData CMultipartFormData::fromBody(const QByteArray &boundary, const QByteArray &body)
{
    CMultipartFormData form;
    form.m_Boundary = boundary;
    form.m_Data = body;
    return form;
}

QByteArray CMultipartFormData::partStart(const QString &name) const
{
    return "--" + m_Boundary + LineEnd + "Content-Disposition: form-data; name=" + quoted(name);
}

void CMultipartFormData::addField(const QString &name, const QString &value)
{
    m_Data += partStart(name) + LineEnd + LineEnd + value.toUtf8() + LineEnd;
}

void CMultipartFormData::addFile(const QString &name, const QString &fileName, const QString &contentType,
                                 const QByteArray &data)
{
    m_Data += partStart(name) + "; filename=" + quoted(fileName) + LineEnd;
    m_Data += "Content-Type: " + contentType.toUtf8() + LineEnd + LineEnd;
    m_Data += data + LineEnd + "--" + m_Boundary + "--";
}

QByteArray CMultipartFormData::contentType() const
{
    return "multipart/form-data; boundary=" + m_Boundary;
}
