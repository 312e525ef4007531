#pragma once

#include <QTreeWidget>

// The version list of the selected file. Its rows and actions come with the
// list's own work; the form configures it.
class CVersionModel : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CVersionModel(QWidget *parent = nullptr);
};
