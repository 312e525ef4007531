#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>

#include "fs/CDir.h"

// A CDir whose recursive operations report how far they have come: prepare()
// collects the paths to be handled, and each path handled afterwards emits
// progress(handled so far, total, path).
class CProgressEnabledDir : public QObject, public CDir
{
    Q_OBJECT

public:
    explicit CProgressEnabledDir(const CPath &path);
    ~CProgressEnabledDir() override;

    // Collects the matching entries (name filters are wildcards found anywhere
    // in the absolute path, ignoring case; none means all) and gives the byte
    // size of the matching files, or -1 when the running thread was asked to
    // stop during the walk.
    qint64 prepare(const QStringList &nameFilters, QDir::Filters filters, bool recursive);

signals:
    void progress(int current, int max, QString path);

protected:
    void processingPath(const QString &path) override;

private:
    QSet<QString> m_Pending;
    int m_Total = 0;
};
