#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>

// The log-upload service of the test registration server: it reads the
// multipart form a support request posts and keeps the latest few, so that
// a test or the local run's check can see what arrived. A form it cannot
// read, or one past the size it keeps, is refused and not kept.
class CTestLogUploads
{
public:
    // The largest form kept, and how many are kept (the oldest goes first).
    static constexpr int MaxFormBytes = 16 * 1024 * 1024;
    static constexpr int MaxKept = 4;

    struct FilePart
    {
        QString name;
        QString fileName;
        QString contentType;
        QByteArray data;
    };
    struct Upload
    {
        QMap<QString, QString> fields;
        QList<FilePart> files;
    };

    // The HTTP status of the answer: 200 when the form was kept, 400 when
    // it is none, 413 when it is too large.
    int receive(const QByteArray &contentType, const QByteArray &body);
    // Every kept form, oldest first: "fields" (an object of texts) and
    // "files" ("name", "filename", "type", "size", "data" in Base64).
    QJsonArray toJson() const;

    // The form read from a body with the boundary the content type names;
    // false when it is no well-formed multipart form.
    static bool parse(const QByteArray &contentType, const QByteArray &body, Upload *upload);

private:
    static QByteArray boundaryOf(const QByteArray &contentType);
    static bool parsePart(const QByteArray &part, Upload *upload);
    static QByteArray parameter(const QByteArray &header, const QByteArray &name);

    QList<Upload> m_Kept;
};
