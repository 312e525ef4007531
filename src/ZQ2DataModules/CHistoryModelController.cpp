#include "ZQ2DataModules/CHistoryModelController.h"

CHistoryModelController::CHistoryModelController(QObject *parent)
    : QObject(parent)
{
}
