#pragma once

#include <QList>
#include <QUrl>

#include "gui/CGuiEventsProgressWidget.h"
#include "misc/CPath.h"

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

    // The name under which a file next to the existing target keeps both:
    // the target's own name when nothing of that name is on disk or listed
    // (visible, not trashed) in its folder of the Space, else "base (n)" with
    // the suffix after the name's first dot, n counting from 2.
    static QString getFreeFileName(const CPath &target, quint32 spaceID);

    // What the dialogs made so far were given, oldest first; emptied.
    static QList<Request> takeRequests();

private:
    Request m_Request;
};
