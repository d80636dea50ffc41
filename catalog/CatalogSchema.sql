-- The catalog's schema at version 2709, written out whole: what the upgrade
-- chain (ztDataModuleSteps.cpp) makes of the template, table by table, with
-- the columns in the order the chain adds them. A test upgrades the template
-- and compares both column by column; change them together.
--
-- Types: texts and memos TEXT, numbers REAL, binaries BLOB, moments DATETIME
-- (a day number since 1899-12-30 in local time, as a REAL). GUIDs, category
-- and property names compare without regard to case; file names exactly.
-- Relations cascade updates and deletes. Values of a default of "now" come
-- from (julianday('now','localtime')-2415018.5).

CREATE TABLE ztUser (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ztUserName TEXT,
  ztPassword TEXT,
  FullUserName TEXT,
  DefaultShare TEXT,
  CatalogOwner REAL DEFAULT 0,
  UserOwner REAL DEFAULT 0,
  ImageOwner REAL DEFAULT 0,
  EMailAddress TEXT,
  LastInlog DATETIME DEFAULT 0,
  UDF1 TEXT,
  UDF2 TEXT,
  UDF3 TEXT,
  UDF4 TEXT,
  UDF5 TEXT,
  FirstInlog DATETIME DEFAULT 0,
  PrevInlog DATETIME DEFAULT 0,
  LastIP TEXT,
  ztCreated DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  WebAddress TEXT,
  ztQuota REAL DEFAULT 0,
  ztQuotaExpires DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztDiskQuota REAL DEFAULT 0,
  ztDiskQuotaExpires DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztDiskUsage REAL DEFAULT 0,
  ztUserType TEXT DEFAULT 'B',
  FailedLoginCount REAL DEFAULT 0,
  LoginLockExpires DATETIME DEFAULT NULL,
  LastFailedLogin DATETIME DEFAULT NULL,
  TimezoneOffset REAL DEFAULT 1,
  ztProtected REAL DEFAULT 0,
  ztPublished REAL DEFAULT 0
);
CREATE INDEX idxUserCreated ON ztUser (ztCreated);
CREATE INDEX idxUserUserType ON ztUser (ztUserType);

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
  UDF5 TEXT,
  MediumSerial REAL DEFAULT 0,
  UserGUID TEXT COLLATE NOCASE CONSTRAINT CatalogItem_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  AutoCataloged REAL DEFAULT 0,
  ThumbFile TEXT,
  SmallFile TEXT,
  MediumFile TEXT,
  LastUpdate DATETIME,
  ztCreated DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztCounter REAL DEFAULT 0,
  ztMarked REAL DEFAULT 0,
  ztLabel TEXT DEFAULT '',
  ztInSync REAL DEFAULT 0,
  ztBookmark REAL DEFAULT 0,
  ztFileNameLen REAL DEFAULT 0
);
CREATE INDEX ztCatalogItem_UserGUID ON ztCatalogItem (UserGUID);
CREATE UNIQUE INDEX ztCatalogItem_idxFileName ON ztCatalogItem (FileName, MediumType, MediumName, MediumSerial);
CREATE INDEX ztCatalogItem_idxMedium ON ztCatalogItem (MediumType, MediumName, MediumSerial);
CREATE INDEX ztCatalogItem_AutoCatalog ON ztCatalogItem (AutoCataloged);
CREATE INDEX idxItemCreated ON ztCatalogItem (ztCreated);
CREATE INDEX idxItemCreated2 ON ztCatalogItem (UserGUID, ztCreated);
CREATE INDEX idxItemCounter ON ztCatalogItem (ztCounter);
CREATE INDEX idxCatItemUserGUID ON ztCatalogItem (UserGUID);
CREATE INDEX idxCatItemGUIDUserGUID ON ztCatalogItem (GUID, UserGUID);
CREATE INDEX idxCatItemCreated ON ztCatalogItem (ztCreated);
CREATE INDEX idxCatItemMarked ON ztCatalogItem (ztMarked);
CREATE INDEX ztCatItem_idxLabel ON ztCatalogItem (ztLabel);
CREATE INDEX ztCatItem_idxRating ON ztCatalogItem (Rating);
CREATE INDEX ztCatItem_idxInSync ON ztCatalogItem (ztInSync);
CREATE INDEX ztCatItem_idxBookmark ON ztCatalogItem (ztBookmark);

CREATE TABLE ztProp (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ParentGUID TEXT COLLATE NOCASE,
  PropName TEXT COLLATE NOCASE,
  PropValue TEXT,
  Quick REAL,
  UserGUID TEXT COLLATE NOCASE CONSTRAINT ztProp_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ztCreated DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztLastAccess DATETIME DEFAULT 0,
  PropXMPLink TEXT DEFAULT ''
);
CREATE INDEX ztProp_idxParent ON ztProp (ParentGUID, PropName);
CREATE INDEX ztProp_GUID_VALUE ON ztProp (GUID, PropValue);
CREATE INDEX idxPropUserGUID ON ztProp (UserGUID);
CREATE INDEX idxPropValue ON ztProp (PropValue);
CREATE INDEX idxPropName ON ztProp (PropName);
CREATE INDEX idxPropGUIDUserGUID ON ztProp (GUID, UserGUID);
CREATE INDEX idxPropCreate ON ztProp (ztCreated);
CREATE INDEX ztPropLastAccess ON ztProp (ztLastAccess, Quick, PropValue);

CREATE TABLE ztPropCategory (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  CategoryName TEXT COLLATE NOCASE,
  IsPrivate REAL DEFAULT 0
);

CREATE TABLE ztCatalogItemDefinition (
  GUID TEXT COLLATE NOCASE,
  CatalogItemGUID TEXT COLLATE NOCASE CONSTRAINT Catalog_Definition REFERENCES ztCatalogItem (GUID) ON UPDATE CASCADE ON DELETE CASCADE
);
CREATE INDEX ztCatalogItemDefinition_idxProp ON ztCatalogItemDefinition (GUID, CatalogItemGUID);
CREATE INDEX ztCatalogItemDefinition_idxItem ON ztCatalogItemDefinition (CatalogItemGUID);

CREATE TABLE ztVersionInfo (
  VersionNr REAL
);
INSERT INTO ztVersionInfo (VersionNr) VALUES (2709);

CREATE TABLE ztCollectionInfo (
  GUID TEXT COLLATE NOCASE,
  CollectionSource TEXT,
  CollectionName TEXT,
  CollectionDescription TEXT,
  CollectionHotItemGUID TEXT COLLATE NOCASE,
  LastSort TEXT,
  ViewStyle TEXT,
  LastSortOrder TEXT,
  LastUsedTemplate TEXT,
  LastUsedFTPDir TEXT,
  LastUsedTargetDir TEXT
);
CREATE UNIQUE INDEX idxGUID ON ztCollectionInfo (GUID);
CREATE UNIQUE INDEX idxSource ON ztCollectionInfo (CollectionSource);

CREATE TABLE ztTempList (
  ClassGUID TEXT COLLATE NOCASE,
  GUID TEXT COLLATE NOCASE
);
CREATE UNIQUE INDEX ztTempList_CLASSGUID_GUID ON ztTempList (ClassGUID, GUID);
CREATE INDEX ztTempList_CLASSGUID ON ztTempList (ClassGUID);
CREATE INDEX ztTempList_GUID ON ztTempList (GUID);

CREATE TABLE ztImageBox (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ShareName TEXT,
  ztProtected REAL,
  ztPassword TEXT,
  BoxName TEXT
);

CREATE TABLE ztImageBoxUsage (
  BoxGUID TEXT NOT NULL COLLATE NOCASE CONSTRAINT BoxUsage_Box REFERENCES ztImageBox (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  UserGUID TEXT NOT NULL COLLATE NOCASE CONSTRAINT BoxUsage_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  PRIMARY KEY (BoxGUID, UserGUID)
);
CREATE INDEX ztImageBoxUsage_BoxGUID ON ztImageBoxUsage (BoxGUID);
CREATE INDEX ztImageBoxUsage_UserGUID ON ztImageBoxUsage (UserGUID);

CREATE TABLE ztImageVersion (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  MainImageGUID TEXT COLLATE NOCASE CONSTRAINT CatalogItem_Version REFERENCES ztCatalogItem (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  DateCreated DATETIME,
  VersionName TEXT,
  FileName TEXT,
  MediumType TEXT,
  MediumName TEXT,
  MediumSerial REAL,
  FileSize REAL DEFAULT 0,
  FileStamp DATETIME,
  ztPlaceHolder TEXT,
  Rating REAL DEFAULT 0,
  ztLabel TEXT DEFAULT '',
  ztInSync REAL DEFAULT 0,
  ztBookmark REAL DEFAULT 0,
  ztFileNameLen REAL DEFAULT 0
);
CREATE UNIQUE INDEX ztImageVersion_FileName ON ztImageVersion (FileName, MediumType, MediumName, MediumSerial);
CREATE INDEX ztImageVersion_MainImageGUID ON ztImageVersion (MainImageGUID);
CREATE INDEX ztImageVersion_idxInSync ON ztImageVersion (ztInSync);
CREATE INDEX ztImgVers_idxBookmark ON ztImageVersion (ztBookmark);

CREATE TABLE ztImageIPTC (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ImageGUID TEXT COLLATE NOCASE CONSTRAINT CatalogItem_IPTC REFERENCES ztCatalogItem (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  IPTC_TagName TEXT DEFAULT '',
  IPTC_TagValue TEXT DEFAULT '',
  IPTC_MaxSize REAL DEFAULT 0,
  IPTC_Description TEXT DEFAULT ''
);
CREATE INDEX ztImageIPTC_idxImageGuid ON ztImageIPTC (ImageGUID);
CREATE UNIQUE INDEX ztImageIPTC_idxIptcImageGUID_Tag ON ztImageIPTC (ImageGUID, IPTC_TagName);

CREATE TABLE ztUserProp (
  GUID TEXT NOT NULL COLLATE NOCASE CONSTRAINT ztUserProp_Prop REFERENCES ztProp (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  UserGUID TEXT NOT NULL COLLATE NOCASE CONSTRAINT ztUserProp_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ExpirationDate DATETIME
);
CREATE INDEX ztUserProp_idxGuid ON ztUserProp (GUID);
CREATE INDEX ztUserProp_idxUserGuid ON ztUserProp (UserGUID);
CREATE UNIQUE INDEX ztUserProp_idxGuidUserGuid ON ztUserProp (GUID, UserGUID);

CREATE TABLE ztSyncImageIPTC (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ImageGUID TEXT COLLATE NOCASE,
  IPTC_TagName TEXT DEFAULT '',
  IPTC_TagValue TEXT DEFAULT '',
  RequestMoment DATETIME
);
CREATE INDEX ztSyncImageIPTC_idxImageGuid ON ztSyncImageIPTC (ImageGUID);

CREATE TABLE ztImageModel (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ModelName TEXT DEFAULT '',
  LastUsedTemplate TEXT,
  LastUsedFTPDir TEXT,
  LastUsedTargetDir TEXT,
  UserGUID TEXT COLLATE NOCASE CONSTRAINT ImageModel_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ztCreated DATETIME DEFAULT (julianday('now','localtime')-2415018.5)
);
CREATE INDEX idxImageModelUser ON ztImageModel (GUID, UserGUID);
CREATE INDEX idxModelCreated ON ztImageModel (ztCreated);

CREATE TABLE ztImageGallery (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ModelGUID TEXT COLLATE NOCASE CONSTRAINT ImageGallery_Model REFERENCES ztImageModel (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  GalleryName TEXT DEFAULT '',
  LastUsedTemplate TEXT,
  LastUsedFTPDir TEXT,
  LastUsedTargetDir TEXT,
  LastOpenState REAL DEFAULT 1,
  ModelOrder REAL DEFAULT 0,
  ztCreated DATETIME DEFAULT (julianday('now','localtime')-2415018.5)
);
CREATE INDEX idxImageGalleryModelOrder ON ztImageGallery (ModelGUID, ModelOrder);
CREATE INDEX idxGalleryCreated ON ztImageGallery (ztCreated);

CREATE TABLE ztImageCollection (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ParentGUID TEXT COLLATE NOCASE,
  CollectionName TEXT DEFAULT '',
  CollectionDescription TEXT,
  CollectionSource TEXT,
  Locked REAL DEFAULT 0,
  Remark TEXT,
  UDF1 TEXT,
  UDF2 TEXT,
  UDF3 TEXT,
  UDF4 TEXT,
  UDF5 TEXT,
  LastUsedTemplate TEXT,
  LastUsedFTPDir TEXT,
  LastUsedTargetDir TEXT,
  GalleryGUID TEXT COLLATE NOCASE CONSTRAINT ImageCollection_Gallery REFERENCES ztImageGallery (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  GalleryOrder REAL DEFAULT 0,
  ParentOrder REAL DEFAULT 0,
  ztCreated DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztOpen DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztClose DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztEnd DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztThumb BLOB
);
CREATE INDEX idxImageCollectionParent ON ztImageCollection (ParentGUID);
CREATE INDEX idxImageCollectionGallOrder ON ztImageCollection (GalleryGUID, GalleryOrder);
CREATE INDEX idxImageCollectionParentOrder ON ztImageCollection (ParentGUID, ParentOrder);
CREATE INDEX idxCollectionCreated ON ztImageCollection (ztCreated);
CREATE INDEX idxImageColClose ON ztImageCollection (ztClose);
CREATE INDEX idxImageColEnd ON ztImageCollection (ztEnd);
CREATE INDEX idxImageColOpen ON ztImageCollection (ztOpen);
CREATE INDEX idxImageCollectionGUIDProt ON ztImageCollection (GUID, UDF1);
CREATE INDEX idxImageCollectionProt ON ztImageCollection (UDF1, ztCreated);

CREATE TABLE ztImageCollectionItem (
  GUID TEXT COLLATE NOCASE CONSTRAINT ztCollectionItem_Coll REFERENCES ztImageCollection (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ItemGUID TEXT COLLATE NOCASE CONSTRAINT ztCollectionItem_Item REFERENCES ztCatalogItem (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  CollectionOrder REAL DEFAULT 0,
  HotItem REAL DEFAULT 0
);
CREATE UNIQUE INDEX ztImageCollectionItem_idxGuidItemGuid ON ztImageCollectionItem (GUID, ItemGUID);
CREATE INDEX idxImageCollItemCollOrder ON ztImageCollectionItem (GUID, CollectionOrder);
CREATE INDEX idxColItemGUID ON ztImageCollectionItem (GUID);
CREATE INDEX idxColItemItemGUID ON ztImageCollectionItem (ItemGUID);

CREATE TABLE ztImageComment (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ImageGUID TEXT COLLATE NOCASE CONSTRAINT ztComment_Image REFERENCES ztCatalogItem (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ztMoment DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  UserGUID TEXT COLLATE NOCASE CONSTRAINT ztComment_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  CommentLine TEXT,
  ztRating REAL DEFAULT 0
);
CREATE INDEX idxCommentUser ON ztImageComment (UserGUID);
CREATE INDEX idxCommentMoment ON ztImageComment (ztMoment);
CREATE INDEX idxCommentUserMoment ON ztImageComment (UserGUID, ztMoment);
CREATE INDEX idxCommentImageMoment ON ztImageComment (ImageGUID, ztMoment);
CREATE INDEX idxCommentUserImage ON ztImageComment (UserGUID, ImageGUID);

CREATE TABLE ztUserFavorite (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ImageGUID TEXT COLLATE NOCASE CONSTRAINT ztImageFavo REFERENCES ztCatalogItem (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ztMoment DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  UserGUID TEXT COLLATE NOCASE CONSTRAINT ztUserFavo REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE
);
CREATE UNIQUE INDEX idxUserImageFavorite ON ztUserFavorite (UserGUID, ImageGUID);
CREATE INDEX idxUserFavoImageGUID ON ztUserFavorite (ImageGUID);

CREATE TABLE ztImageScore (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ContestGUID TEXT COLLATE NOCASE,
  ImageGUID TEXT COLLATE NOCASE,
  ztMoment DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  UserGUID TEXT COLLATE NOCASE CONSTRAINT ztScore_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ztScore REAL DEFAULT 0,
  CONSTRAINT ztScore_Image FOREIGN KEY (ContestGUID, ImageGUID) REFERENCES ztImageCollectionItem (GUID, ItemGUID) ON UPDATE CASCADE ON DELETE CASCADE
);
CREATE INDEX idxScoreContest ON ztImageScore (ContestGUID, ImageGUID);
CREATE INDEX idxScoreUser ON ztImageScore (UserGUID);
CREATE INDEX idxScoreMoment ON ztImageScore (ztMoment);
CREATE INDEX idxScoreUserMoment ON ztImageScore (UserGUID, ztMoment);
CREATE INDEX idxScoreImageMoment ON ztImageScore (ImageGUID, ztMoment);
CREATE INDEX idxScoreUserImage ON ztImageScore (UserGUID, ContestGUID, ImageGUID);

CREATE TABLE ztUserUser (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  UserGUID TEXT COLLATE NOCASE CONSTRAINT ztUser_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  UserGUID2 TEXT COLLATE NOCASE CONSTRAINT ztUser_User2 REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ztMoment DATETIME DEFAULT (julianday('now','localtime')-2415018.5)
);
CREATE INDEX idxUserUserUser ON ztUserUser (UserGUID);
CREATE INDEX idxUserUserUsers ON ztUserUser (UserGUID, UserGUID2);
CREATE INDEX idxUserUserUsers2 ON ztUserUser (UserGUID2, UserGUID);

CREATE TABLE ztUserUsage (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  UserGUID TEXT COLLATE NOCASE CONSTRAINT ztUser_Usage_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ztPeriod TEXT DEFAULT '',
  ztUsage REAL DEFAULT 0,
  ztDiskUsage REAL DEFAULT 0
);
CREATE INDEX idxUserUsageUser ON ztUserUsage (UserGUID);
CREATE INDEX idxUserUsageUserPeriod ON ztUserUsage (UserGUID, ztPeriod);
CREATE INDEX idxUserUsagePeriod ON ztUserUsage (ztPeriod);

CREATE TABLE ztImageCard (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ImageGUID TEXT COLLATE NOCASE CONSTRAINT ztImageCard_Image REFERENCES ztCatalogItem (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  UserGUID TEXT COLLATE NOCASE CONSTRAINT ztImageCard_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ztPassword TEXT,
  ReceiverName TEXT,
  ReceiverEMail TEXT,
  IsRead REAL DEFAULT 0,
  ztCreated DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztMessage TEXT,
  AskConfirm REAL DEFAULT 1
);
CREATE INDEX idxImageCardUser ON ztImageCard (UserGUID);
CREATE INDEX idxImageCardImage ON ztImageCard (ImageGUID);
CREATE INDEX idxImageCardReadCreated ON ztImageCard (IsRead, ztCreated);
CREATE INDEX idxImageCardCreated ON ztImageCard (ztCreated);

CREATE TABLE ztMediumInfo (
  MediumType TEXT,
  MediumName TEXT,
  MediumSerial REAL,
  AlternateName TEXT
);
CREATE UNIQUE INDEX idxMediumNameType ON ztMediumInfo (MediumType, MediumName, MediumSerial);

CREATE TABLE ztImageSubscription (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ImageGUID TEXT COLLATE NOCASE CONSTRAINT ztImageSubscr_Image REFERENCES ztCatalogItem (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  UserGUID TEXT COLLATE NOCASE CONSTRAINT ztImageSubscr_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ztCreated DATETIME DEFAULT (julianday('now','localtime')-2415018.5)
);
CREATE INDEX idxImageSubscription ON ztImageSubscription (UserGUID);
CREATE INDEX idxImageSubscriptionImage ON ztImageSubscription (ImageGUID);

CREATE TABLE ztImageXMP (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  ImageGUID TEXT COLLATE NOCASE CONSTRAINT CatalogItem_XMP REFERENCES ztCatalogItem (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  XMP_Property TEXT COLLATE NOCASE DEFAULT '',
  XMP_Value TEXT CHECK (length(XMP_Value) <= 255),
  VersionGUID TEXT COLLATE NOCASE
);
CREATE INDEX ztImageXMP_idxXmpVersionGUID_Tag ON ztImageXMP (VersionGUID, XMP_Property);
CREATE INDEX ztImageXMP_idxImageGUID_Tag_Val ON ztImageXMP (ImageGUID, XMP_Property, XMP_Value);

CREATE TABLE ztImageData (
  GUID TEXT COLLATE NOCASE,
  ImageGUID TEXT COLLATE NOCASE,
  DataName TEXT COLLATE NOCASE,
  ztCreated DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztUpdated DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztData BLOB,
  Extension TEXT DEFAULT '',
  ztMarked REAL DEFAULT 0
);
CREATE UNIQUE INDEX ztImageData_idxGUID ON ztImageData (GUID);
CREATE UNIQUE INDEX ztImageData_idxImageGUID_Name ON ztImageData (ImageGUID, DataName);
CREATE INDEX ztImageData_idxImageData ON ztImageData (DataName);

CREATE TABLE ztPropGroup (
  GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  GroupName TEXT,
  GroupStyle REAL DEFAULT 1,
  InclHierarchical REAL DEFAULT 1,
  ExclHierarchical REAL DEFAULT 1,
  UserGUID TEXT COLLATE NOCASE CONSTRAINT Group_User REFERENCES ztUser (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  ztCreated DATETIME DEFAULT (julianday('now','localtime')-2415018.5),
  ztRatings TEXT DEFAULT '',
  ztLabels TEXT DEFAULT ''
);

CREATE TABLE ztPropGroupContent (
  GUID TEXT COLLATE NOCASE CONSTRAINT Group_GroupContent REFERENCES ztPropGroup (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  PropGUID TEXT COLLATE NOCASE CONSTRAINT Prop_GroupContent REFERENCES ztProp (GUID) ON UPDATE CASCADE ON DELETE CASCADE,
  PropType TEXT
);
CREATE UNIQUE INDEX idxPropGroupContentPK ON ztPropGroupContent (GUID, PropGUID, PropType);
CREATE INDEX idxPropGroupContentPropGUID ON ztPropGroupContent (PropGUID);

-- The views the catalog is read through; counts are computed per row. A
-- category node with "A" in PropValue is automatic and not counted.
CREATE VIEW v_CatalogItem AS SELECT ztCatalogItem.*,
  (SELECT count(*) FROM ztImageVersion AS s WHERE s.MainImageGUID = ztCatalogItem.GUID) AS ztVersionCount,
  0 AS ztMainVersion,
  ztCatalogItem.GUID AS MainGUID,
  (SELECT count(*) FROM ztCatalogItemDefinition AS d JOIN ztProp AS p ON p.GUID = d.GUID
    WHERE d.CatalogItemGUID = ztCatalogItem.GUID AND p.PropValue IS NOT 'A') AS ztPropCount
FROM ztCatalogItem;

CREATE VIEW v_ImageVersion AS SELECT ztImageVersion.*,
  (SELECT count(*) FROM ztImageVersion AS s WHERE s.MainImageGUID = ztImageVersion.MainImageGUID) AS ztVersionCount,
  1 AS ztMainVersion,
  (SELECT count(*) FROM ztCatalogItemDefinition AS d JOIN ztProp AS p ON p.GUID = d.GUID
    WHERE d.CatalogItemGUID = ztImageVersion.MainImageGUID AND p.PropValue IS NOT 'A') AS ztPropCount
FROM ztImageVersion JOIN ztCatalogItem ON ztCatalogItem.GUID = ztImageVersion.MainImageGUID;

CREATE VIEW v_CatalogItemAlbumVersion AS SELECT
  c.GUID AS MainGUID,
  CASE WHEN v.GUID IS NULL THEN c.GUID ELSE v.GUID END AS GUID,
  CASE WHEN v.GUID IS NULL THEN c.FileName ELSE v.FileName END AS FileName,
  CASE WHEN v.GUID IS NULL THEN c.DateTimeStamp ELSE v.DateCreated END AS DateTimeStamp,
  CASE WHEN v.GUID IS NULL THEN c.MediumType ELSE v.MediumType END AS MediumType,
  CASE WHEN v.GUID IS NULL THEN c.MediumName ELSE v.MediumName END AS MediumName,
  CASE WHEN v.GUID IS NULL THEN c.MediumSerial ELSE v.MediumSerial END AS MediumSerial,
  CASE WHEN v.GUID IS NULL THEN c.Rating ELSE v.Rating END AS Rating,
  CASE WHEN v.GUID IS NULL THEN c.ztLabel ELSE v.ztLabel END AS ztLabel,
  c.UserGUID AS UserGUID,
  c.ztVersionCount AS ztVersionCount,
  CASE WHEN v.GUID IS NULL THEN 0 ELSE 1 END AS ztMainVersion,
  c.ztPropCount AS ztPropCount,
  CASE WHEN v.GUID IS NULL THEN c.FileSize ELSE v.FileSize END AS FileSize,
  CASE WHEN v.GUID IS NULL THEN c.FileStamp ELSE v.FileStamp END AS FileStamp,
  CASE WHEN v.GUID IS NULL THEN c.ImageName ELSE v.VersionName END AS ImageName,
  c.ImageDescription AS ImageDescription,
  CASE WHEN v.GUID IS NULL THEN c.UDF1 ELSE '' END AS UDF1,
  CASE WHEN v.GUID IS NULL THEN c.UDF2 ELSE '' END AS UDF2,
  CASE WHEN v.GUID IS NULL THEN c.UDF3 ELSE '' END AS UDF3,
  CASE WHEN v.GUID IS NULL THEN c.UDF4 ELSE '' END AS UDF4,
  CASE WHEN v.GUID IS NULL THEN c.UDF5 ELSE '' END AS UDF5,
  CASE WHEN v.GUID IS NULL THEN c.ztInSync ELSE v.ztInSync END AS ztInSync,
  CASE WHEN v.GUID IS NULL THEN c.ztBookmark ELSE v.ztBookmark END AS ztBookmark,
  CASE WHEN v.GUID IS NULL THEN c.ztCreated ELSE v.DateCreated END AS ztCreated,
  CASE WHEN v.GUID IS NULL THEN c.ztFileNameLen ELSE v.ztFileNameLen END AS ztFileNameLen,
  v.ztPlaceHolder AS ztPlaceHolder
FROM v_CatalogItem AS c
  LEFT JOIN ztImageVersion AS v ON v.MainImageGUID = c.GUID AND v.ztPlaceHolder LIKE '%phtAlbumDisplay%';

CREATE VIEW v_CatalogItemVersion AS SELECT
  v.GUID AS GUID,
  v.MainImageGUID AS MainGUID,
  v.FileName AS FileName,
  v.DateCreated AS DateTimeStamp,
  v.MediumType AS MediumType,
  v.MediumName AS MediumName,
  v.MediumSerial AS MediumSerial,
  v.Rating AS Rating,
  v.ztLabel AS ztLabel,
  c.UserGUID AS UserGUID,
  c.ztVersionCount AS ztVersionCount,
  1 AS ztMainVersion,
  c.ztPropCount AS ztPropCount,
  v.FileSize AS FileSize,
  v.FileStamp AS FileStamp,
  v.VersionName AS ImageName,
  c.ImageDescription AS ImageDescription,
  '' AS UDF1,
  '' AS UDF2,
  '' AS UDF3,
  '' AS UDF4,
  '' AS UDF5,
  v.ztInSync AS ztInSync,
  v.ztBookmark AS ztBookmark,
  v.ztFileNameLen AS ztFileNameLen
FROM ztImageVersion AS v JOIN v_CatalogItem AS c ON c.GUID = v.MainImageGUID;
