#pragma once

#include <QObject>

#include "misc/CPath.h"

// Shell operations on files: open with the associated application, show in
// the file manager. (The least the support dialog needs until the file
// actions bring the whole class.)
class CFileBrowser : public QObject
{
    Q_OBJECT

public:
    enum ShowMode { ShowNormal = 11 };

    explicit CFileBrowser(QObject *parent = nullptr);

    // False when the file does not exist or no application could be asked.
    bool openFile(const CPath &path, bool readOnly, int showMode);
    // Opens the folder that holds the item.
    bool showInFileSystem(const CPath &path, int showMode);
};
