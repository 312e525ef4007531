#pragma once

#include <QList>
#include <QUrl>

#include "gui/CGuiEventsProgressWidget.h"

class CFileModelItemFolder;

// The import of local files and folders into a folder of a Space, as one
// row of the progress list. So far it records what it was given and
// prepares nothing, so the list drops it; the import itself comes with the
// dropping of outside files.
class CCopyDialog : public CGuiEventsProgressWidget
{
    Q_OBJECT

public:
    struct Request {
        QList<QUrl> sources;
        quint32 spaceID = 0;
        quint32 targetFileID = 0;
    };

    CCopyDialog(const QList<QUrl> &sources, CFileModelItemFolder *target, QWidget *parent);

    bool prepare() override;
    void start() override;

    // What the dialogs made so far were given, oldest first; emptied.
    static QList<Request> takeRequests();

private:
    Request m_Request;
};
