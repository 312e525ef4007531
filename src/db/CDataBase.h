#pragma once

#include <QObject>
#include <QString>

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

// Prepares the SQLite engine once per start (its folder for temporary files
// and its error-log hook) and closes every connection when the database file
// is to be replaced or the program ends.
class CDataBase : public QObject, public CSingleton<CDataBase>, public CKernel
{
    Q_OBJECT

public:
    CDataBase();
    ~CDataBase() override;

    // "@data_path/sqltemp", emptied and handed to SQLite, then the log hook.
    bool startUp();
    // Deletes every connection, then the temporary-file folder.
    bool shutDown();

    QString getTempPath() const { return m_TempPath; }

private:
    QString m_TempPath;
};

// SQLite's error-log callback: "[SQLite]" lines with the code and the message.
void sql_logger(void *context, int errorCode, const char *message);
