// The declared schema: column texts, table and index statements, 30 tables
// and 24 indexes. Their statement texts are part of the stored data format.
#include "db/CCreateDatabase.h"

namespace {

// Gives the SQLite type text, with a leading space so that columnDefinition can append it straight
// to the column name. SQLite does not enforce declared lengths, so none is taken here: a CT_LATIN1
// column of length 40 becomes plain "TEXT COLLATE BINARY". An unknown type gives an empty text and
// so a column without a type.
QString sqliteTypeText(int type)
{
    switch (type) {
    // The word must stay exactly INTEGER: SQLite accepts AUTOINCREMENT only on an INTEGER PRIMARY
    // KEY, and key() builds the ID column from this type.
    case CCreateDatabase::CT_UINT32: return QStringLiteral(" INTEGER");
    case CCreateDatabase::CT_DOUBLE: return QStringLiteral(" REAL");
    case CCreateDatabase::CT_LATIN1:
    case CCreateDatabase::CT_UCS2:
    case CCreateDatabase::CT_BLOB:
    case CCreateDatabase::CT_VARBINARY: return QStringLiteral(" TEXT COLLATE BINARY");
    // UTF16CI and UTF16 are not built into SQLite. The connection has to register both collations
    // before it creates these tables or compares and sorts their columns; otherwise the statement
    // fails.
    case CCreateDatabase::CT_LATIN1_CI:
    case CCreateDatabase::CT_UCS2_CI:
    case CCreateDatabase::CT_MEDIUMTEXT_CI:
    case CCreateDatabase::CT_TEXT_CI: return QStringLiteral(" TEXT COLLATE UTF16CI");
    case CCreateDatabase::CT_MEDIUMTEXT:
    case CCreateDatabase::CT_TEXT: return QStringLiteral(" TEXT COLLATE UTF16");
    // The signed and unsigned 64-bit types share one text here; only the MySQL text tells them
    // apart.
    case CCreateDatabase::CT_UINT64:
    case CCreateDatabase::CT_INT64: return QStringLiteral(" NUMERIC");
    default: return QString();
    }
}

// Gives the MySQL type text for the same type codes. The length goes only into the VARCHAR and
// VARBINARY forms and is ignored by the others, so a column of those types must be declared with a
// real length, as in column("GlobalID", CT_LATIN1, NN, DV_NONE, 40), which gives VARCHAR(40).
QString mysqlTypeText(int type, int length)
{
    switch (type) {
    case CCreateDatabase::CT_UINT32: return QStringLiteral(" INT UNSIGNED");
    case CCreateDatabase::CT_DOUBLE: return QStringLiteral(" DOUBLE UNSIGNED");
    case CCreateDatabase::CT_LATIN1:
        return QStringLiteral(" VARCHAR(%1) CHARACTER SET latin1 COLLATE latin1_bin").arg(length);
    case CCreateDatabase::CT_LATIN1_CI:
        return QStringLiteral(" VARCHAR(%1) CHARACTER SET latin1 COLLATE latin1_general_ci").arg(length);
    case CCreateDatabase::CT_UCS2: return QStringLiteral(" VARCHAR(%1) CHARACTER SET ucs2").arg(length);
    case CCreateDatabase::CT_UCS2_CI:
        return QStringLiteral(" VARCHAR(%1) CHARACTER SET ucs2 COLLATE ucs2_unicode_ci").arg(length);
    case CCreateDatabase::CT_BLOB: return QStringLiteral(" MEDIUMBLOB");
    case CCreateDatabase::CT_MEDIUMTEXT: return QStringLiteral(" MEDIUMTEXT CHARACTER SET ucs2");
    case CCreateDatabase::CT_MEDIUMTEXT_CI:
        return QStringLiteral(" MEDIUMTEXT CHARACTER SET ucs2 COLLATE ucs2_unicode_ci");
    case CCreateDatabase::CT_TEXT: return QStringLiteral(" TEXT CHARACTER SET ucs2");
    case CCreateDatabase::CT_TEXT_CI: return QStringLiteral(" TEXT CHARACTER SET ucs2 COLLATE ucs2_unicode_ci");
    case CCreateDatabase::CT_VARBINARY: return QStringLiteral(" VARBINARY(%1)").arg(length);
    case CCreateDatabase::CT_UINT64: return QStringLiteral(" BIGINT UNSIGNED");
    case CCreateDatabase::CT_INT64: return QStringLiteral(" BIGINT SIGNED");
    default: return QString();
    }
}

// Gives the DEFAULT clause, the same for both database systems. DV_NONE has no case and falls
// through to the empty text, so a NOT NULL column declared with it has to be given a value by each
// INSERT on SQLite.
QString defaultText(int defaultValue)
{
    switch (defaultValue) {
    case CCreateDatabase::DV_ZERO: return QStringLiteral(" DEFAULT 0");
    // In a REAL column 0 and 0.0 store the same value, but the two texts differ, and the statement
    // text is part of the stored format. Do not merge this with DV_ZERO.
    case CCreateDatabase::DV_ZERO_REAL: return QStringLiteral(" DEFAULT 0.0");
    case CCreateDatabase::DV_CURRENT_TIMESTAMP: return QStringLiteral(" DEFAULT CURRENT_TIMESTAMP");
    case CCreateDatabase::DV_3600: return QStringLiteral(" DEFAULT 3600");
    case CCreateDatabase::DV_ONE: return QStringLiteral(" DEFAULT 1");
    case CCreateDatabase::DV_MINUS_ONE: return QStringLiteral(" DEFAULT -1");
    // The unsigned type makes arg() write 4294967295; the same bits as a signed int would be
    // written as -1.
    case CCreateDatabase::DV_UINT_MAX: return QStringLiteral(" DEFAULT %1").arg(quint32(0xFFFFFFFFu));
    default: return QString();
    }
}

} // namespace

// Trims the ends and turns each run of white space into one space, so a statement has one form
// however its parts were joined. It would also shorten spaces inside a quoted literal; the schema
// declared below has none.
QString CCreateDatabase::simplifySql(const QString &statement)
{
    return statement.simplified();
}

// Joins name, type, nullability, key and default in a fixed order; the type must directly follow
// the name. For example, LocalUser with CT_UINT32, not nullable and DV_ZERO becomes "LocalUser
// INTEGER NOT NULL DEFAULT 0" on SQLite and "LocalUser INT UNSIGNED NOT NULL DEFAULT 0" on MySQL.
QString CCreateDatabase::columnDefinition(const QString &name, int type, bool nullable, bool isKey,
                                          int defaultValue, int length) const
{
    QString text = name;
    // The choice is made while the text is built, and addTable and addIndex store the finished
    // text. m_UsingMySQL therefore has to be set before declareSchema runs; a later change leaves
    // the stored statements as they are.
    text += m_UsingMySQL ? mysqlTypeText(type, length) : sqliteTypeText(type);
    text += nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
    // On SQLite an INTEGER PRIMARY KEY is the row id itself, so the salvage that walks a table by
    // rowid walks it by ID. AUTOINCREMENT keeps the highest ID ever given in sqlite_sequence, so
    // the ID of a deleted row is not handed out again; salvageSequences carries that position
    // over.
    if (isKey)
        text += m_UsingMySQL ? QStringLiteral(" AUTO_INCREMENT PRIMARY KEY") : QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
    text += defaultText(defaultValue);
    return text;
}

// Builds and stores the CREATE TABLE statement without running it. The entries are finished texts
// from key() and column(), and may end with table constraints such as UNIQUE; SQLite demands that
// these come after the last column.
void CCreateDatabase::addTable(const QString &name, const QStringList &entries, int averageRowLength)
{
    // The first declaration of a name wins and a later one is dropped silently, even if its
    // columns differ. This keeps m_TableOrder free of duplicates and in step with m_Tables.
    if (m_Tables.contains(name))
        return;
    // Both arguments go into one arg() call, which fills the places in a single pass, so a percent
    // sign inside an entry would not be taken for a place to fill.
    QString statement = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ( %2 )").arg(name, entries.join(QStringLiteral(", ")));
    if (m_UsingMySQL) {
        statement += QStringLiteral(" ENGINE=InnoDB");
        // Zero means that no row length was declared. SQLite has no such table option, so the
        // value is used only inside the MySQL branch.
        if (averageRowLength != 0)
            statement += QStringLiteral(" avg_row_length=%1").arg(averageRowLength);
    }
    // A table definition carries its own name twice; for an index the third argument is the table
    // it belongs to.
    m_Tables.insert(name, CDBSchemaDefinition(CDBSchemaDefinition::T_Table, name, name, simplifySql(statement)));
    m_TableOrder.append(name);
}

// Builds and stores a CREATE INDEX statement. The columns come with their parentheses and may hold
// %1 and %2 where a key prefix length belongs. Nothing checks that the table is declared, and the
// statement can only run once the table exists.
void CCreateDatabase::addIndex(const QString &name, const QString &table, const QString &columns, bool unique,
                               int length1, int length2)
{
    // Indexes are looked up by name alone, so a name must be unique over all tables, as SQLite
    // requires too. A second index with a used name would be lost without a message.
    if (m_Indexes.contains(name))
        return;
    QString columnList = columns;
    // MySQL cannot index a TEXT column without a prefix length, while SQLite has no such syntax.
    // The marker therefore becomes "(40)" for a length of 40 on MySQL, and vanishes on SQLite or
    // for a length of 0.
    const auto placeholder = [this](int length) {
        return (m_UsingMySQL && length != 0) ? QStringLiteral("(%1)").arg(length) : QString();
    };
    // Plain replacement is used because most column lists have no marker, and arg() would warn
    // about each of those. The inserted text holds no percent sign, so the second replacement
    // cannot touch the first.
    columnList.replace(QLatin1String("%1"), placeholder(length1));
    columnList.replace(QLatin1String("%2"), placeholder(length2));
    QString statement = unique ? QStringLiteral("CREATE UNIQUE INDEX ") : QStringLiteral("CREATE INDEX ");
    // MySQL does not know IF NOT EXISTS for indexes, so there the statement fails if the index is
    // already present. On SQLite it does nothing when the name exists, even if the columns differ.
    if (!m_UsingMySQL)
        statement += QStringLiteral("IF NOT EXISTS ");
    statement += name + QStringLiteral(" ON ") + table + QLatin1Char(' ') + columnList;
    m_Indexes.insert(name, CDBSchemaDefinition(CDBSchemaDefinition::T_Index, name, table, simplifySql(statement)));
    m_IndexOrder.append(name);
}

// The ID column that stands first in every table declared here. It takes no default, since the
// database assigns the value.
QString CCreateDatabase::key() const
{
    return columnDefinition(QStringLiteral("ID"), CT_UINT32, false, true, DV_NONE);
}

// An ordinary column: columnDefinition with the key flag off, so that ID stays the only
// auto-increment column of a table.
QString CCreateDatabase::column(const QString &name, int type, bool nullable, int defaultValue, int length) const
{
    return columnDefinition(name, type, nullable, false, defaultValue, length);
}

// Fills m_Tables and m_Indexes and their order lists. The call order fixes the declaration order:
// tbl_control comes first and the file tables come last, although their method is written before
// that of the queue tables. No table declares a foreign key, so none depends on another being
// created earlier, and the database does not check that an ID stored in another table exists.
void CCreateDatabase::declareSchema()
{
    declareAccountTables();
    declareQueueTables();
    declareFileTables();
}

void CCreateDatabase::declareAccountTables()
{
    const bool N = true;   // nullable
    const bool NN = false; // not null
    addTable(QStringLiteral("tbl_control"),
             { key(), column("DatabaseVersion", CT_UINT32, NN), column("KernelVersion", CT_LATIN1, N, DV_NONE, 240) });
    // UserRegName may be NULL, and NULLs do not collide in a UNIQUE constraint, so one
    // RegistrationID can have several rows without a name. On SQLite the name is compared byte by
    // byte, so two spellings that differ only in case are two entries.
    addTable(QStringLiteral("tbl_addressbook"),
             { key(), column("RegistrationID", CT_UINT32, NN, DV_ONE),
               column("UserRegName", CT_UCS2, N, DV_NONE, 240), column("RegServerName", CT_UCS2_CI, N, DV_NONE, 240),
               column("RegEmail", CT_UCS2_CI, N, DV_NONE, 240), column("AddressFlags", CT_UINT32, NN, DV_ZERO),
               QStringLiteral("UNIQUE (RegistrationID, UserRegName)") });
    // Both columns of the UNIQUE constraint are nullable, so it holds only for rows where both are
    // set.
    addTable(QStringLiteral("tbl_user"),
             { key(), column("UserSpaceID", CT_UINT32, N), column("AddressID", CT_UINT32, N),
               column("UserStatus", CT_UINT32, N), column("JoinTime", CT_DOUBLE, N), column("LeaveTime", CT_DOUBLE, N),
               column("InviteTime", CT_DOUBLE, N), column("KickTime", CT_DOUBLE, N),
               column("LastActiveTime", CT_DOUBLE, N), column("UserRights", CT_UINT32, N),
               QStringLiteral("UNIQUE (UserSpaceID, AddressID)") });
    // Without a UNIQUE entry, the table accepts several rows with the same MetaUserID and
    // UserMetaName. Keeping one value per name is up to the code that writes them; the same goes
    // for tbl_devicemeta and tbl_spacemeta.
    addTable(QStringLiteral("tbl_usermeta"),
             { key(), column("MetaUserID", CT_UINT32, NN), column("UserMetaName", CT_LATIN1_CI, NN, DV_NONE, 1024),
               column("UserMetaValue", CT_MEDIUMTEXT_CI, N) });
    // DeviceCatagory is the stored column name. A corrected spelling would no longer match
    // existing databases, because CREATE TABLE IF NOT EXISTS leaves their table unchanged.
    addTable(QStringLiteral("tbl_device"),
             { key(), column("DeviceUserID", CT_UINT32, N), column("DeviceGlobalID", CT_LATIN1, N, DV_NONE, 40),
               column("DeviceStatus", CT_UINT32, N), column("RegServerDeviceID", CT_UINT32, N),
               column("JoinTime", CT_DOUBLE, N), column("LeaveTime", CT_DOUBLE, N), column("KickTime", CT_DOUBLE, N),
               column("LastActiveTime", CT_DOUBLE, N), column("DeviceCatagory", CT_UINT32, N),
               column("DeviceName", CT_UCS2_CI, N, DV_NONE, 240), column("DeviceType", CT_UCS2_CI, N, DV_NONE, 120),
               QStringLiteral("UNIQUE (DeviceUserID, DeviceGlobalID)") });
    addTable(QStringLiteral("tbl_devicemeta"),
             { key(), column("MetaDeviceID", CT_UINT32, NN), column("DeviceMetaUserID", CT_UINT32, NN),
               column("DeviceMetaName", CT_LATIN1_CI, NN, DV_NONE, 1024), column("DeviceMetaValue", CT_MEDIUMTEXT_CI, N) });
    addTable(QStringLiteral("tbl_server"),
             { key(), column("RegistrationID", CT_UINT32, NN, DV_ONE), column("ServerName", CT_UCS2_CI, NN, DV_NONE, 260),
               column("ServerGlobalID", CT_LATIN1, NN, DV_NONE, 32), column("ServerOwnerName", CT_UCS2, N, DV_NONE, 240),
               column("ServerURL", CT_VARBINARY, NN, DV_NONE, 1024), column("CreationTime", CT_DOUBLE, NN),
               column("RepositoryID", CT_UINT32, NN), column("ContractNumber", CT_UCS2_CI, N, DV_NONE, 240),
               column("PublicKeyID", CT_UCS2_CI, N, DV_NONE, 240), column("ServerFlags", CT_UINT32, NN),
               column("LogPageSize", CT_UINT32, NN) });
    // ServerVersionCount and ArchiveVersionCount start at 4294967295, which keeps a new row apart
    // from one whose count is really 0. GlobalID is both NOT NULL and UNIQUE, so here no row
    // escapes the constraint.
    addTable(QStringLiteral("tbl_space"),
             { key(), column("RegistrationID", CT_UINT32, NN, DV_ONE), column("Phase", CT_UINT32, NN),
               column("Mode", CT_UINT32, NN), column("LocalUser", CT_UINT32, NN, DV_ZERO),
               column("LocalDevice", CT_UINT32, NN, DV_ZERO), column("SpaceCreator", CT_UINT32, NN, DV_ZERO),
               column("SpaceOwner", CT_UINT32, NN, DV_ZERO), column("PollInterval", CT_UINT32, NN, DV_3600),
               column("TransferEnabled", CT_UINT32, NN, DV_ONE), column("JoinMode", CT_UINT32, NN, DV_ZERO),
               column("ServerVersionCount", CT_UINT32, NN, DV_UINT_MAX),
               column("ArchiveVersionCount", CT_UINT32, NN, DV_UINT_MAX), column("RestoreID", CT_UINT64, NN, DV_ONE),
               column("GlobalID", CT_LATIN1, NN, DV_NONE, 32), column("DepotGlobalID", CT_LATIN1, N, DV_NONE, 32),
               column("URL", CT_VARBINARY, NN, DV_NONE, 1024), column("LogPosition", CT_LATIN1, N, DV_NONE, 240),
               column("OriginalName", CT_UCS2_CI, NN, DV_NONE, 260), column("SpaceRoot", CT_UCS2_CI, N, DV_NONE, 260),
               column("PreviousSpaceRoot", CT_UCS2_CI, N, DV_NONE, 260),
               column("BackupSpaceRoot", CT_UCS2_CI, N, DV_NONE, 260), column("SpaceKey", CT_VARBINARY, NN, DV_NONE, 512),
               column("LogPageSize", CT_UINT32, N), column("CreationTime", CT_DOUBLE, NN),
               column("PhaseChangeTime", CT_DOUBLE, NN), column("FileCount", CT_UINT32, N),
               column("FileSystemSize", CT_UINT64, N), column("ScanInterval", CT_UINT64, NN, DV_ZERO),
               column("ScanMode", CT_UINT32, NN, DV_ZERO), column("ScanOptions", CT_UINT32, NN, DV_ONE),
               column("SpaceServerFlags", CT_UINT32, NN, DV_ZERO), QStringLiteral("UNIQUE (GlobalID)") });
    addTable(QStringLiteral("tbl_spacemeta"),
             { key(), column("SpaceID", CT_UINT32, NN), column("SpaceMetaName", CT_LATIN1_CI, NN, DV_NONE, 1024),
               column("SpaceMetaValue", CT_MEDIUMTEXT_CI, N) });
    addIndex(QStringLiteral("IndSpaceMetaSpaceID"), QStringLiteral("tbl_spacemeta"), QStringLiteral("(SpaceID)"));
    addTable(QStringLiteral("tbl_invitation"),
             { key(), column("RegistrationID", CT_UINT32, NN, DV_ONE), column("ServerMessageID", CT_UINT32, NN),
               column("MessageText", CT_MEDIUMTEXT_CI, NN), column("Read", CT_UINT32, NN, DV_ZERO) });
    addTable(QStringLiteral("tbl_notificationmessage"),
             { key(), column("SpaceID", CT_UINT32, NN), column("FileID", CT_UINT32, N), column("VersionID", CT_UINT32, N),
               column("Type", CT_UINT32, NN), column("Created", CT_DOUBLE, NN),
               column("Subject", CT_UCS2_CI, NN, DV_NONE, 240), column("MessageText", CT_MEDIUMTEXT_CI, N),
               column("Receivers", CT_MEDIUMTEXT_CI, NN) });
    // MessageText is a CT_BLOB here but CT_MEDIUMTEXT_CI in the two tables before. On SQLite it is
    // therefore compared byte by byte and not with UTF16CI.
    addTable(QStringLiteral("tbl_regservermessage"),
             { key(), column("RegistrationID", CT_UINT32, NN, DV_ONE), column("SpaceID", CT_UINT32, NN),
               column("MessageType", CT_UINT32, NN), column("MessageText", CT_BLOB, NN) });
    addTable(QStringLiteral("tbl_registration"),
             { key(), column("UserRegName", CT_UCS2_CI, N, DV_NONE, 240), column("RegEmail", CT_UCS2_CI, N, DV_NONE, 240),
               column("Current", CT_UINT32, NN), column("LoginData", CT_BLOB, NN), column("RegServerList", CT_BLOB, NN) });
}

void CCreateDatabase::declareFileTables()
{
    const bool N = true;
    const bool NN = false;
    // CurrentVersionID and CurrentVersionIDInFS default to 0, which matches no generated ID, since
    // these start at 1. GlobalID is nullable and only indexed, so the table does not refuse
    // duplicates.
    addTable(QStringLiteral("tbl_file"),
             { key(), column("SpaceID", CT_UINT32, NN), column("CurrentVersionID", CT_UINT32, NN, DV_ZERO),
               column("CurrentVersionIDInFS", CT_UINT32, NN, DV_ZERO), column("CreatorID", CT_UINT32, NN),
               column("TrasherID", CT_UINT32, NN, DV_ZERO), column("CreateTime", CT_DOUBLE, NN),
               column("TrashTime", CT_DOUBLE, NN, DV_ZERO_REAL), column("Flags", CT_UINT32, NN),
               column("FSID", CT_UINT64, NN, DV_ZERO), column("VersionNo", CT_UINT32, NN, DV_ZERO),
               column("Attributes", CT_UINT32, NN, DV_ZERO), column("Permissions", CT_UINT32, NN, DV_ZERO),
               column("GlobalID", CT_LATIN1, N, DV_NONE, 40), column("Path", CT_TEXT, NN), column("Name", CT_TEXT, NN) });
    // On MySQL this gives "(SpaceID, Path(40), Name(20), Flags)", on SQLite "(SpaceID, Path, Name,
    // Flags)". A MySQL index entry thus tells paths apart only by their first 40 characters, and
    // the rest is compared in the row.
    addIndex(QStringLiteral("IndFileSpaceIDPathNameFlags"), QStringLiteral("tbl_file"),
             QStringLiteral("(SpaceID, Path%1, Name%2, Flags)"), false, 40, 20);
    addIndex(QStringLiteral("IndFileGlobalID"), QStringLiteral("tbl_file"), QStringLiteral("(GlobalID)"));
    addIndex(QStringLiteral("IndCurrentVersionIDFlags"), QStringLiteral("tbl_file"), QStringLiteral("(CurrentVersionID, Flags)"));

    // Size is signed because it defaults to -1, which stays distinct from the size 0 of an empty
    // file. An unsigned type could not hold it.
    addTable(QStringLiteral("tbl_version"),
             { key(), column("SpaceID", CT_UINT32, NN), column("FileID", CT_UINT32, NN),
               column("ParentVersionID", CT_UINT32, NN, DV_ZERO), column("ResolvingVersionID", CT_UINT32, NN, DV_ZERO),
               column("CreatorID", CT_UINT32, NN), column("DeleterID", CT_UINT32, NN, DV_ZERO),
               column("CreateTime", CT_DOUBLE, NN), column("DeleteTime", CT_DOUBLE, NN, DV_ZERO_REAL),
               column("ArchiveTime", CT_DOUBLE, NN, DV_ZERO_REAL), column("Size", CT_INT64, NN, DV_MINUS_ONE),
               column("VersionNo", CT_UINT32, NN, DV_ZERO), column("Flags", CT_UINT32, NN),
               column("Fingerprint", CT_VARBINARY, N, DV_NONE, 32), column("GlobalID", CT_LATIN1, NN, DV_NONE, 40),
               column("ResourceID", CT_LATIN1, N, DV_NONE, 40) });
    addIndex(QStringLiteral("IndVersionSpaceIDFileIDFlags"), QStringLiteral("tbl_version"),
             QStringLiteral("(SpaceID, FileID, Flags)"));
    // This index leads with FileID and so serves a search by file alone, which the previous one,
    // led by SpaceID, does not.
    addIndex(QStringLiteral("IndVersionFileIDVersionNo"), QStringLiteral("tbl_version"), QStringLiteral("(FileID, VersionNo)"));
    addIndex(QStringLiteral("IndVersionGlobalID"), QStringLiteral("tbl_version"), QStringLiteral("(GlobalID)"));
    addIndex(QStringLiteral("IndVersionResourceID"), QStringLiteral("tbl_version"), QStringLiteral("(ResourceID)"));

    // ResourceID is unique over the whole table and not per space, so two spaces cannot each have
    // a row for the same resource. In tbl_version the same column is only indexed and may repeat.
    addTable(QStringLiteral("tbl_package"),
             { key(), column("SpaceID", CT_UINT32, NN), column("ResourceID", CT_LATIN1, NN, DV_NONE, 40),
               column("Status", CT_UINT32, NN, DV_ZERO), column("StatusUpdateTime", CT_DOUBLE, NN, DV_ZERO_REAL),
               column("AccessTime", CT_DOUBLE, NN, DV_ZERO_REAL), column("Size", CT_INT64, NN, DV_MINUS_ONE),
               QStringLiteral("UNIQUE (ResourceID)") });
    addTable(QStringLiteral("tbl_comment"),
             { key(), column("SpaceID", CT_UINT32, NN), column("FileID", CT_UINT32, NN), column("VersionID", CT_UINT32, NN),
               column("CreatorID", CT_UINT32, NN), column("CreateTime", CT_DOUBLE, NN),
               column("GlobalID", CT_LATIN1, NN, DV_NONE, 40), column("Comment", CT_MEDIUMTEXT_CI, NN) });
    addTable(QStringLiteral("tbl_publishedversion"),
             { key(), column("SpaceID", CT_UINT32, NN), column("FileID", CT_UINT32, NN), column("VersionID", CT_UINT32, NN),
               column("ResourceID", CT_LATIN1, N, DV_NONE, 40), column("PublishPhase", CT_UINT32, NN),
               column("PublisherID", CT_UINT32, NN), column("PublishTime", CT_DOUBLE, NN),
               column("PublishName", CT_TEXT_CI, NN), column("PublishEvent", CT_BLOB, N) });
    addIndex(QStringLiteral("IndPublishVersionID"), QStringLiteral("tbl_publishedversion"), QStringLiteral("(VersionID)"));
}

void CCreateDatabase::declareQueueTables()
{
    const bool N = true;
    const bool NN = false;
    // Reaches the statement only on MySQL, as avg_row_length=800. The transfer and history tables
    // below pass no row length.
    const int eventRowLength = 800;
    addTable(QStringLiteral("tbl_eventin"),
             { key(), column("SpaceID", CT_UINT32, NN), column("Event", CT_BLOB, NN) }, eventRowLength);
    // IDs grow with each insert, so this index yields the events of one space in the order they
    // were added, without a sort. The other queue tables have the same kind of index.
    addIndex(QStringLiteral("IndEventInSpaceIDID"), QStringLiteral("tbl_eventin"), QStringLiteral("(SpaceID, ID)"));
    addTable(QStringLiteral("tbl_eventout"),
             { key(), column("SpaceID", CT_UINT32, NN), column("Event", CT_BLOB, NN) }, eventRowLength);
    addIndex(QStringLiteral("IndEventOutSpaceIDID"), QStringLiteral("tbl_eventout"), QStringLiteral("(SpaceID, ID)"));
    // The UNIQUE constraint refuses a second row with the same EventMD5 in one space, while
    // another space may hold it too. tbl_eventin and tbl_eventout have no such constraint and
    // accept repeated events.
    addTable(QStringLiteral("tbl_eventfs"),
             { key(), column("SpaceID", CT_UINT32, NN), column("EventMD5", CT_VARBINARY, NN, DV_NONE, 32),
               column("Event", CT_BLOB, NN), QStringLiteral("UNIQUE (SpaceID, EventMD5)") },
             eventRowLength);
    addIndex(QStringLiteral("IndEventFsSpaceIDID"), QStringLiteral("tbl_eventfs"), QStringLiteral("(SpaceID, ID)"));
    addTable(QStringLiteral("tbl_eventfsdelayed"),
             { key(), column("SpaceID", CT_UINT32, NN), column("EventMD5", CT_VARBINARY, NN, DV_NONE, 32),
               column("Event", CT_BLOB, NN), QStringLiteral("UNIQUE (SpaceID, EventMD5)") },
             eventRowLength);
    addIndex(QStringLiteral("IndEventFsDelayedSpaceIDID"), QStringLiteral("tbl_eventfsdelayed"),
             QStringLiteral("(SpaceID, ID)"));
    addTable(QStringLiteral("tbl_eventdelayed"),
             { key(), column("SpaceID", CT_UINT32, NN), column("OriginalEventID", CT_UINT32, NN),
               column("DelayGroupID", CT_UINT32, NN), column("Event", CT_BLOB, NN) },
             eventRowLength);
    addIndex(QStringLiteral("IndEventDelayedSpaceIDID"), QStringLiteral("tbl_eventdelayed"), QStringLiteral("(SpaceID, ID)"));
    // Finds the rows of one delay group within a space; the index before it only orders them by
    // ID.
    addIndex(QStringLiteral("IndEventDelayedSpaceIDDelayGroupID"), QStringLiteral("tbl_eventdelayed"),
             QStringLiteral("(SpaceID, DelayGroupID)"));
    addTable(QStringLiteral("tbl_eventpurge_unpurge"),
             { key(), column("SpaceID", CT_UINT32, NN), column("ResourceID", CT_LATIN1, N, DV_NONE, 40),
               column("EventMD5", CT_VARBINARY, NN, DV_NONE, 32), column("Event", CT_BLOB, NN),
               QStringLiteral("UNIQUE (SpaceID, EventMD5)") },
             eventRowLength);
    addIndex(QStringLiteral("IndEventPurgeUnpurgeSpaceIDID"), QStringLiteral("tbl_eventpurge_unpurge"),
             QStringLiteral("(SpaceID, ID)"));
    addIndex(QStringLiteral("IndEventPurgeUnpurgeResourceID"), QStringLiteral("tbl_eventpurge_unpurge"),
             QStringLiteral("(ResourceID)"));

    addTable(QStringLiteral("tbl_transferin"),
             { key(), column("SpaceID", CT_UINT32, NN), column("GlobalID", CT_LATIN1, NN, DV_NONE, 40),
               column("LogPosition", CT_LATIN1, NN, DV_NONE, 240) });
    addIndex(QStringLiteral("IndTransferInSpaceIDID"), QStringLiteral("tbl_transferin"), QStringLiteral("(SpaceID, ID)"));
    // GlobalID leads the UNIQUE constraint, so its automatic index also serves a search by
    // GlobalID alone. tbl_transferin has no such constraint and can hold the same GlobalID twice
    // for one space.
    addTable(QStringLiteral("tbl_transferout"),
             { key(), column("SpaceID", CT_UINT32, NN), column("Type", CT_UINT32, NN), column("CreateTime", CT_DOUBLE, NN),
               column("BlobMD5", CT_VARBINARY, NN, DV_NONE, 32), column("GlobalID", CT_LATIN1, NN, DV_NONE, 40),
               QStringLiteral("UNIQUE (GlobalID, SpaceID)") });
    addIndex(QStringLiteral("IndTransferOutSpaceIDID"), QStringLiteral("tbl_transferout"), QStringLiteral("(SpaceID, ID)"));
    // Has the columns of tbl_transferout plus OriginalID. Its own ID is counted separately, so the
    // two numbers are not interchangeable.
    addTable(QStringLiteral("tbl_transferoutdelayed"),
             { key(), column("OriginalID", CT_UINT32, NN), column("SpaceID", CT_UINT32, NN), column("Type", CT_UINT32, NN),
               column("CreateTime", CT_DOUBLE, NN), column("BlobMD5", CT_VARBINARY, NN, DV_NONE, 32),
               column("GlobalID", CT_LATIN1, NN, DV_NONE, 40), QStringLiteral("UNIQUE (GlobalID, SpaceID)") });
    addIndex(QStringLiteral("IndTransferOutDelayedSpaceIDID"), QStringLiteral("tbl_transferoutdelayed"),
             QStringLiteral("(SpaceID, ID)"));
    // SpaceID leads the constraint here, so a resource can be listed once per space, and a search
    // by ResourceID alone is not helped by it. tbl_transferload is built the same way.
    addTable(QStringLiteral("tbl_transferdelete"),
             { key(), column("SpaceID", CT_UINT32, NN), column("CreateTime", CT_DOUBLE, NN),
               column("ResourceID", CT_LATIN1, NN, DV_NONE, 40), QStringLiteral("UNIQUE (SpaceID, ResourceID)") });
    addIndex(QStringLiteral("IndTransferDeleteSpaceIDID"), QStringLiteral("tbl_transferdelete"),
             QStringLiteral("(SpaceID, ID)"));
    addTable(QStringLiteral("tbl_transferload"),
             { key(), column("SpaceID", CT_UINT32, NN), column("CreateTime", CT_DOUBLE, NN),
               column("ResourceID", CT_LATIN1, NN, DV_NONE, 40), QStringLiteral("UNIQUE (SpaceID, ResourceID)") });
    addIndex(QStringLiteral("IndTransferLoadSpaceIDID"), QStringLiteral("tbl_transferload"), QStringLiteral("(SpaceID, ID)"));

    // Event is a number here, whereas the queue tables store a blob under that name. Size may be
    // NULL, unlike tbl_version, where -1 is the default. SpaceName and UserName are held as text
    // in the row itself.
    addTable(QStringLiteral("tbl_history"),
             { key(), column("SpaceID", CT_UINT32, NN), column("Origin", CT_UINT32, NN), column("Event", CT_UINT32, NN),
               column("Status", CT_UINT32, NN), column("StartTime", CT_DOUBLE, NN, DV_ZERO_REAL),
               column("LastActiveTime", CT_DOUBLE, NN, DV_ZERO_REAL), column("Size", CT_INT64, N),
               column("HistFileID", CT_UINT32, NN, DV_ZERO), column("HistVersionID", CT_UINT32, NN, DV_ZERO),
               column("ResourceID", CT_LATIN1, N, DV_NONE, 40), column("SpaceName", CT_UCS2_CI, NN, DV_NONE, 260),
               column("UserName", CT_UCS2, N, DV_NONE, 240), column("Subject", CT_TEXT_CI, NN),
               column("Details", CT_TEXT_CI, N) });
    // The index name is stored as spelled. Under a corrected name, IF NOT EXISTS would not find
    // the old index, and an existing SQLite database would get a second one on the same column.
    addIndex(QStringLiteral("IndHistoryResoureID"), QStringLiteral("tbl_history"), QStringLiteral("(ResourceID)"));
    addIndex(QStringLiteral("IndHistoryStatus"), QStringLiteral("tbl_history"), QStringLiteral("(Status, ID)"));
}
