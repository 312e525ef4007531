#include "ZQ2DataModules/CVersionModel.h"

CVersionModel::CVersionModel(QObject *parent)
    : QObject(parent)
{
}
