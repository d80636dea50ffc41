-- The empty catalog a new catalog file is copied from: the four base tables
-- the upgrade chain starts from (it reads version 0 here, for there is no
-- ztVersionInfo yet, and builds everything else), with the keys the chain's
-- relations point at and the indexes the catalog's look-ups and cascading
-- deletes need. The chain drops idxlFileName and keys the definitions'
-- CatalogItemGUID itself.

CREATE TABLE ztCatalogItem (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  FileName TEXT,
  DateTimeStamp DATETIME,
  MediumType TEXT,
  MediumName TEXT,
  FileSize REAL,
  FileStamp DATETIME,
  Rating REAL,
  ImageName TEXT,
  ImageDescription TEXT,
  UDF1 TEXT,
  UDF2 TEXT,
  UDF3 TEXT,
  UDF4 TEXT,
  UDF5 TEXT
);
CREATE INDEX idxlFileName ON ztCatalogItem (FileName, MediumType, MediumName);

CREATE TABLE ztProp (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ParentGUID TEXT COLLATE NOCASE,
  PropName TEXT COLLATE NOCASE,
  PropValue TEXT,
  Quick REAL
);
CREATE INDEX ztProp_idxParent ON ztProp (ParentGUID, PropName);

CREATE TABLE ztPropCategory (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  CategoryName TEXT COLLATE NOCASE
);

CREATE TABLE ztCatalogItemDefinition (
  GUID TEXT COLLATE NOCASE,
  CatalogItemGUID TEXT COLLATE NOCASE
);
CREATE INDEX ztCatalogItemDefinition_idxProp ON ztCatalogItemDefinition (GUID, CatalogItemGUID);
CREATE INDEX ztCatalogItemDefinition_idxItem ON ztCatalogItemDefinition (CatalogItemGUID);
