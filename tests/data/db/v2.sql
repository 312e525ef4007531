-- A database of schema version 2: older layouts of some tables, tables that
-- came later missing, one table that is no longer declared, and rows.
CREATE TABLE tbl_control ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, DatabaseVersion INTEGER NOT NULL, KernelVersion TEXT COLLATE BINARY NULL );
CREATE TABLE tbl_registration ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, UserRegName TEXT COLLATE UTF16CI NULL, RegEmail TEXT COLLATE UTF16CI NULL, Current INTEGER NOT NULL, LoginData TEXT COLLATE BINARY NOT NULL, RegServerList TEXT COLLATE BINARY NOT NULL );
CREATE TABLE tbl_space ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, RegistrationID INTEGER NOT NULL DEFAULT 1, Phase INTEGER NOT NULL, Mode INTEGER NOT NULL, LocalUser INTEGER NOT NULL DEFAULT 0, LocalDevice INTEGER NOT NULL DEFAULT 0, SpaceCreator INTEGER NOT NULL DEFAULT 0, SpaceOwner INTEGER NOT NULL DEFAULT 0, PollInterval INTEGER NOT NULL DEFAULT 3600, TransferEnabled INTEGER NOT NULL DEFAULT 1, JoinMode INTEGER NOT NULL DEFAULT 0, ServerVersionCount INTEGER NOT NULL DEFAULT 4294967295, ArchiveVersionCount INTEGER NOT NULL DEFAULT 4294967295, RestoreID NUMERIC NOT NULL DEFAULT 1, GlobalID TEXT COLLATE BINARY NOT NULL, DepotGlobalID TEXT COLLATE BINARY NULL, URL TEXT COLLATE BINARY NOT NULL, LogPosition TEXT COLLATE BINARY NULL, OriginalName TEXT COLLATE UTF16CI NOT NULL, SpaceRoot TEXT COLLATE UTF16CI NULL, BackupSpaceRoot TEXT COLLATE UTF16CI NULL, SpaceKey TEXT COLLATE BINARY NOT NULL, LogPageSize INTEGER NULL, CreationTime REAL NOT NULL, PhaseChangeTime REAL NOT NULL, FileCount INTEGER NULL, FileSystemSize NUMERIC NULL, UNIQUE (GlobalID) );
CREATE TABLE tbl_file ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, SpaceID INTEGER NOT NULL, CurrentVersionID INTEGER NOT NULL DEFAULT 0, CurrentVersionIDInFS INTEGER NOT NULL DEFAULT 0, CreatorID INTEGER NOT NULL, TrasherID INTEGER NOT NULL DEFAULT 0, CreateTime REAL NOT NULL, TrashTime REAL NOT NULL DEFAULT 0.0, Flags INTEGER NOT NULL, VersionNo INTEGER NOT NULL DEFAULT 0, Attributes INTEGER NOT NULL DEFAULT 0, GlobalID TEXT COLLATE BINARY NULL, Path TEXT COLLATE UTF16 NOT NULL, Name TEXT COLLATE UTF16 NOT NULL );
CREATE INDEX IndFileSpaceIDPathNameFlags ON tbl_file (SpaceID, Path, Name, Flags);
CREATE INDEX IndFileGlobalID ON tbl_file (GlobalID);
CREATE TABLE tbl_version ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, SpaceID INTEGER NOT NULL, FileID INTEGER NOT NULL, ParentVersionID INTEGER NOT NULL DEFAULT 0, ResolvingVersionID INTEGER NOT NULL DEFAULT 0, CreatorID INTEGER NOT NULL, DeleterID INTEGER NOT NULL DEFAULT 0, CreateTime REAL NOT NULL, DeleteTime REAL NOT NULL DEFAULT 0.0, Size NUMERIC NOT NULL DEFAULT -1, Flags INTEGER NOT NULL, Fingerprint TEXT COLLATE BINARY NULL, GlobalID TEXT COLLATE BINARY NOT NULL, ResourceID TEXT COLLATE BINARY NULL );
CREATE INDEX IndVersionSpaceIDFileIDFlags ON tbl_version (SpaceID, FileID, Flags);
CREATE INDEX   IndVersionGlobalID  ON tbl_version    (GlobalID);
CREATE INDEX IndVersionResourceID ON tbl_version (resourceid);
CREATE TABLE tbl_eventin ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, SpaceID INTEGER NOT NULL, Event TEXT COLLATE BINARY NOT NULL );
CREATE INDEX IndEventInSpaceIDID ON tbl_eventin (SpaceID, ID);
CREATE TABLE tbl_history ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, SpaceID INTEGER NOT NULL, Origin INTEGER NOT NULL, Event INTEGER NOT NULL, Status INTEGER NOT NULL, StartTime REAL NOT NULL DEFAULT 0.0, LastActiveTime REAL NOT NULL DEFAULT 0.0, Size NUMERIC NULL, HistFileID INTEGER NOT NULL DEFAULT 0, HistVersionID INTEGER NOT NULL DEFAULT 0, ResourceID TEXT COLLATE BINARY NULL, SpaceName TEXT COLLATE UTF16CI NOT NULL, UserName TEXT COLLATE BINARY NULL, Subject TEXT COLLATE UTF16CI NOT NULL );
CREATE TABLE tbl_oldsettings ( ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, Name TEXT, Value TEXT );
CREATE INDEX IndOldSettingsName ON tbl_oldsettings (Name);
INSERT INTO tbl_control (DatabaseVersion, KernelVersion) VALUES (2, '3.0.200');
INSERT INTO tbl_registration (UserRegName, RegEmail, Current, LoginData, RegServerList) VALUES ('alice', 'alice@example.org', 1, x'0102', x'0304');
INSERT INTO tbl_space (Phase, Mode, GlobalID, URL, OriginalName, SpaceRoot, SpaceKey, CreationTime, PhaseChangeTime) VALUES (5, 1, 'space-one', x'AA', 'Photos', '/home/alice/Photos', x'BB', 1000.0, 2000.0);
INSERT INTO tbl_file (ID, SpaceID, CreatorID, CreateTime, Flags, VersionNo, GlobalID, Path, Name) VALUES (3, 1, 1, 10.5, 5, 0, 'root', '/', '/');
INSERT INTO tbl_file (ID, SpaceID, CurrentVersionID, CreatorID, CreateTime, Flags, VersionNo, GlobalID, Path, Name) VALUES (7, 1, 11, 1, 20.25, 4, 2, 'file-a', '/', 'a.txt');
INSERT INTO tbl_file (ID, SpaceID, CreatorID, CreateTime, Flags, GlobalID, Path, Name) VALUES (9, 1, 1, 30.0, 4, 'file-b', '/', 'B.txt');
DELETE FROM tbl_file WHERE ID = 9;
INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, Flags, Fingerprint, GlobalID, ResourceID) VALUES (11, 1, 7, 1, 20.25, 1234, 4, x'00FF', 'version-a', 'blob-a');
INSERT INTO tbl_eventin (SpaceID, Event) VALUES (1, x'DEADBEEF');
INSERT INTO tbl_history (SpaceID, Origin, Event, Status, SpaceName, Subject) VALUES (1, 1, 3, 4, 'Photos', 'a.txt');
INSERT INTO tbl_oldsettings (Name, Value) VALUES ('x', 'y');
