#include "ZQ2DataModules/CVersionModel.h"

CVersionModel::CVersionModel(QWidget *parent)
    : QTreeWidget(parent)
{
}
