#include "gui/CTreeViewFiles.h"

CTreeViewFiles::CTreeViewFiles(QWidget *parent)
    : QTreeView(parent)
{
}
