#pragma once

#include <QByteArray>
#include <QMap>
#include <QStringList>

#include "core/CHttpResponse.h"

// The console's crypter page: encrypts or decrypts a text, an uploaded file
// or both joined with the master crypter or the user-data crypter of a
// chosen identity, optionally in the Qt data-stream form of a byte array,
// and shows the result as text and as a blob literal or sends it as a
// download. A POST body is gathered until the request ends and handled
// once; other requests are answered from their query items at once.
class CCryptResponse : public CHttpResponse
{
    Q_OBJECT

public:
    CCryptResponse(QHttpRequest *request, QHttpResponse *response, const QString &token = QString());

protected slots:
    void onData(const QByteArray &data);

private slots:
    void onBodyPiece(const QByteArray &piece);
    void onRequestEnd();

private:
    QByteArray m_Body;
};

// The fields of a multipart/form-data body by name (quotation marks
// removed; a part without a name parameter under the empty name).
QMap<QString, QByteArray> parseMultipartFormData(const QByteArray &body);
// "<option>" elements of values, the one equal to selected marked.
QString htmlOptions(const QStringList &values, const QString &selected);
