#pragma once

#include <QIcon>
#include <QMap>
#include <QTreeWidgetItem>
#include <QVariant>

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CKernel.h"

// One row of the version list: a version of the listed file with its number,
// size, dates, creator, parent, deletion, comment and publication marks,
// state icon and tool tip, read again through the GUI item cache whenever
// the row is rebuilt.
class CVersionModelItem : public QTreeWidgetItem, public CGuiKernel
{
public:
    CVersionModelItem(quint32 versionID, quint32 fileID, const QMap<quint32, quint32> &versionNumbers,
                      bool hasComment, bool isPublished, QTreeWidget *treeWidget);
    ~CVersionModelItem() override;

    bool operator<(const QTreeWidgetItem &other) const override;

    void setState(const QMap<quint32, quint32> &versionNumbers, bool hasComment, bool isPublished);
    void updateTexts();

    quint32 versionID() const { return m_VersionID; }
    bool hasComment() const { return m_HasComment; }
    bool isPublished() const { return m_IsPublished; }

    static int getOverlay(const CDBVersion &version, const CDBFile &file);
    static QIcon getStateIcon(const CDBVersion &version, const CDBFile &file);
    // The lines that apply, or an invalid value when none does.
    static QVariant getToolTip(const CDBVersion &version);

private:
    bool m_HasComment = false;
    bool m_IsPublished = false;
    quint32 m_VersionID = 0;
    quint32 m_FileID = 0;
    QMap<quint32, quint32> m_VersionNumbers;
    QTreeWidget *m_TreeWidget = nullptr;
};
