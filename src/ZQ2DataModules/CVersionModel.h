#pragma once

#include <QObject>

// The version list of the current file. So far it keeps the file it shows;
// its rows come with the version list itself.
class CVersionModel : public QObject
{
    Q_OBJECT

public:
    explicit CVersionModel(QObject *parent = nullptr);

    // Shows the versions of the file; 0 shows none.
    void setFileID(quint32 fileID) { m_CurrentFileID = fileID; }
    quint32 currentFileID() const { return m_CurrentFileID; }

private:
    quint32 m_CurrentFileID = 0;
};
