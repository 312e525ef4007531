#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QUrl>
#include <optional>

#include "db/CDBFile.h"
#include "fs/CFileInfo.h"
#include "gui/CGuiEventsProgressWidget.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "sync/CGenerateEvent.h"

class CConflictDialog;
class CFSFilter;
class CFileModelItemFolder;

// The import of local files and folders into a folder of a Space, as one
// row of the progress list: prepare() walks what was dropped or pasted and
// collects one event group (folders first, then files, each dropped folder
// before the next source), asking about name conflicts; start() hands the
// group on. Ignored, identical and skipped items produce nothing; a drop
// that yields no event leaves no row. Failures are assertion reports in the
// log, never message boxes. GUI thread only.
class CCopyDialog : public CGuiEventsProgressWidget, public CGuiKernel
{
    Q_OBJECT

public:
    // What becomes of one item; the conflict dialog answers with the same
    // codes.
    enum ItemResult { R_Stop = 3, R_Skip = 4, R_Import = 5, R_ImportRenamed = 6 };

    // The target's Space, path and name are taken here: the tree item may
    // go while the scan runs the event loop.
    CCopyDialog(const QList<QUrl> &sources, CFileModelItemFolder *target, QWidget *parent);
    ~CCopyDialog() override;

    // The scan: true when there is a group to hand on (or a lock failure to
    // show).
    bool prepare() override;
    // Hands the group on unless the row was cancelled meanwhile.
    void start() override;

    // The name under which a file next to the existing target keeps both:
    // the target's own name when nothing of that name is on disk or listed
    // (visible, not trashed) in its folder of the Space, else "base (n)" with
    // the suffix after the name's first dot, n counting from 2.
    static QString getFreeFileName(const CPath &target, quint32 spaceID);

public slots:
    void onCancel();

private:
    struct TargetFolder
    {
        quint32 spaceID = 0;
        QString pathText;
        QString nameText;
    };
    // Entries at or below the target folder by Space-relative path.
    using ExistingEntries = QHash<CPath, CDBFile>;

    CPath targetFolder() const;
    bool readExistingEntries(ExistingEntries &existing) const;
    bool importFolderContents(const CFileInfo &folder, const ExistingEntries &existing);
    bool importItem(const CPath &sourceRoot, const CFileInfo &info, const ExistingEntries &existing);
    // The item's Space-relative target below the target folder, following
    // folders imported under another name; empty when it cannot be placed.
    CPath targetOf(const CPath &relative) const;
    int checkTarget(const CFileInfo &info, CPath &target, const ExistingEntries &existing);
    int compareWithCurrentVersion(const CFileInfo &info, const CDBFile &entry);
    int askUser(const CFileInfo &info, CPath &target, const ExistingEntries &existing);
    void letEventsRun();

    CConflictDialog *m_ConflictDialog = nullptr;
    // Source folder text below the source root ("/Photos/") -> its text
    // below the target folder ("/Photos (2)/").
    QMap<QString, QString> m_RenamedFolders;
    QList<QUrl> m_Sources;
    std::optional<TargetFolder> m_Target;
    CGenerateEvent m_EventGenerator;
    CFSFilter *m_FsFilter = nullptr;
    CPath m_SpaceRoot;
    bool m_Continue = true;
};
