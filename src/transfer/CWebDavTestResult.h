#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

// What one step of a WebDAV compatibility test found at its last run.
struct CWebDavTestResult
{
    // The HTTP status of the last judged reply; -1 while not judged.
    int status = -1;
    bool succeeded = false;
    QMap<QString, QVariant> attributes;
    // The label of the step class ("PROPFIND", "CLEANUP", ...).
    QString method;
    // The body of the last judged reply whose status was not 2xx.
    QByteArray data;

    QVariant getAttribute(const QString &key) const { return attributes.value(key); }
    void setAttribute(const QString &key, const QVariant &value) { attributes.insert(key, value); }
    // Back to "not judged"; the label stays.
    void reset();
};
