/*
 * Defines the two drag format names and a default constructor.
 */
#include "ZQ2DataModules/CFileMimeData.h"

const QString CFileMimeData::FileDataFormat = QStringLiteral("application/ZQ.File.Data");
const QString CFileMimeData::UriListFormat = QStringLiteral("text/uri-list");

CFileMimeData::CFileMimeData() = default;
