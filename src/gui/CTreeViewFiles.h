#pragma once

#include <QTreeView>

// The file tree of the Spaces view. Its drag and drop and background
// states come with the tree's own work; the form configures it.
class CTreeViewFiles : public QTreeView
{
    Q_OBJECT

public:
    explicit CTreeViewFiles(QWidget *parent = nullptr);
};
