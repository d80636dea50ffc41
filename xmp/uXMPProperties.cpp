// The loop over the property rows, the shared steps, and the tables of the
// descriptive namespaces: dc, photoshop, xap, xapRights, xapMM, xapBJ,
// xapTPg and pdf.
#include "xmp/uXMPProperties.h"

#include "foundation/omPublicDates.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

// Turns the default a table row describes into the content its definition starts with.
// AddPropertyRows calls it once per row, so each parameter gets a Variant of its own. Kind alone
// decides which member counts: Number is read for dkInteger, Text for dkText, and neither for the
// other kinds.
Variant XMPDefaultValue(const TXMPDefault& Default) {
  switch (Default.Kind) {
    case TXMPDefault::dkInteger: return Variant(Default.Number);
    // The one boolean default is false and Number is not consulted. xapRights:Marked therefore
    // starts unchecked; a default of true would need a kind of its own.
    case TXMPDefault::dkBoolean: return Variant(false);
    // The clock is read during the call, so a date default is the local time at which the
    // definition was built, not the time at which a property is later made from it.
    case TXMPDefault::dkNow: return Variant::FromDate(NowLocalDateTime());
    // Null differs from an integer default of 0: xap:Rating starts null, meaning no rating was
    // given, while 0 is one of its entries, "no star".
    case TXMPDefault::dkNull: return Variant::Null();
    case TXMPDefault::dkText: break;
  }
  // Reached through the break for dkText, and also for a Kind outside the cases, so each path
  // returns a value. Text must not be null here, because std::string cannot be built from a null
  // pointer.
  return Variant(std::string(Default.Text));
}

// Adds one parameter per row to the group's SubParams, in table order. The order inside the loop
// matters: Id, content, editor and data type are in place before either step runs, because fields
// and vocabulary entries added by a step take such values from their owner when they are added.
// Setting them afterwards would leave the entries with the old ones. An empty span adds nothing.
void AddPropertyRows(TMacroParam& Group, std::span<const TXMPPropertyRow> Rows) {
  for (const TXMPPropertyRow& row : Rows) {
    // A row without an Id belongs to the group's own namespace and takes the group's Id. A
    // structure row names its type's prefix instead: xapMM:History gets the Id "stEvt" although
    // its group is xapMM, and its fields then take "stEvt" from it.
    TMacroParam* p = Group.SubParams->AddParam(row.Caption, row.Command, row.Editor, row.DataType,
                                               row.Id ? row.Id : Group.Id, row.Kind, XMPDefaultValue(row.Default));
    // Set ahead of both steps, so that a step finds the kind of the items already decided, such as
    // ptStructure for the items of xapMM:Versions.
    p->ArrayElementParamType = row.ItemKind;
    // Whatever this step writes to Description or Tag is overwritten by the two assignments that
    // follow; a step that has to change either must be the row's After.
    if (row.Before) row.Before(p);
    p->Description = row.Hint;
    p->Tag = row.Tag;
    // Runs last, on a finished parameter, so what it changes stays as the definition's final
    // state.
    if (row.After) row.After(p);
  }
}

// Gives a property a vocabulary of numbers: Text is what the user sees, Value is what is stored.
// The entry {3, "3 stars"} shows "3 stars" and holds the integer 3. An entry takes the owner's Id,
// editor and data type when added, so the owner needs these first.
void AddNumberEntries(TMacroParam* Param, std::span<const TXMPNumberEntry> Entries) {
  for (const TXMPNumberEntry& e : Entries) Param->AddValidValue(e.Text, "", ptConstant, Variant(e.Value));
}

// The same for text values. Caption and stored text are separate members, so a caption can be
// reworded without changing the value that packets hold.
void AddTextEntries(TMacroParam* Param, std::span<const TXMPTextEntry> Entries) {
  for (const TXMPTextEntry& e : Entries) Param->AddValidValue(e.Text, "", ptConstant, Variant(std::string(e.Value)));
}

// For vocabularies whose words are shown exactly as they are stored. Rewording such an entry
// changes the stored value as well; where the two must differ, AddTextEntries is the one to use.
void AddWordEntries(TMacroParam* Param, std::span<const char* const> Words) {
  for (const char* w : Words) Param->AddValidValue(w, w, ptConstant, Variant(std::string(w)));
}

// Wraps the member function in a plain function taking a TMacroParam*, the form a table row needs
// for its step. In the tables here it serves the ptAlternative texts that can hold several
// languages: dc:description, dc:rights, dc:title and xapRights:UsageTerms.
void AddLanguage(TMacroParam* Property) { Property->AddLanguageQualifier(); }

// Appends the numbers as items in the order given, repeated ones included. Where AddArrayElement
// returns no element, that number is passed over and the loop goes on with the next; otherwise the
// item is explicitly made a ptVariable.
void AddIntegerItems(TMacroParam* Array, std::span<const int32_t> Items) {
  for (int32_t v : Items)
    if (TMacroParam* item = Array->AddArrayElement(Variant(v))) item->ParamType = ptVariable;
}

// Adds a vocabulary entry that is itself a sequence, for a property whose permitted values are
// whole lists of numbers. With Items {1, 2} the entry shows Text, holds Content and has two
// elements, 1 and 2, in that order. The element kind is set on the entry before the first element
// is added.
void AddSequenceEntry(TMacroParam* Param, const char* Text, const Variant& Content, std::span<const int32_t> Items) {
  TMacroParam* entry = Param->AddValidValue(Text, "", ptSequence, Content);
  entry->ArrayElementParamType = ptVariable;
  for (int32_t v : Items) entry->AddArrayElement(Variant(v));
}

namespace {

// ---- steps --------------------------------------------------------------------------

// Keywords are edited one a line, each item in a plain edit.
void KeywordEditors(TMacroParam* Property) {
  // Replaces the etDefault that the dc:subject row passed to AddParam. The bag and its items have
  // separate editor settings, so both are assigned.
  Property->EditType = etLineSeparatedText;
  Property->ArrayElementEditType = etEdit;
}

// Adds the qualifier to the definition of the whole xap:Identifier property. Its command carries
// the prefix xmpidq, not the xap of the group.
void IdentifierScheme(TMacroParam* Property) {
  Property->AddQualifier("Scheme", "xmpidq:Scheme", etDefault, dtString, ptVariable, Variant(std::string()));
}

// ---- vocabularies ---------------------------------------------------------------------

constexpr TXMPTextEntry kLabels[] = {
    {"", "No Label"}, {"Red", "Red"}, {"Yellow", "Yellow"}, {"Green", "Green"}, {"Blue", "Blue"}, {"Purple", "Purple"},
};

// The number is the stored value, the text its caption. Renumbering reaches beyond xap:Rating:
// PrepareForSave copies the rating into photoshop:Urgency when a packet has both, and writes "0"
// there for a null rating.
constexpr TXMPNumberEntry kRatings[] = {
    {0, "no star"}, {1, "1 star"}, {2, "2 stars"}, {3, "3 stars"}, {4, "4 stars"}, {5, "5 stars"},
};

// ---- tables -----------------------------------------------------------------------------

constexpr TXMPPropertyRow kDublinCore[] = {
    {"dc:contributor", "Contributors", ptBag, dtString, etDefault, XMPEmpty, 0,
     "Contributors to the resource other than its creators"},
    {"dc:coverage", "Coverage", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The extent or scope of the resource, such as the place or the time it covers"},
    {"dc:creator", "Creators", ptSequence, dtString, etDefault, XMPEmpty, 80,
     "The authors of the resource, the most important first"},
    {"dc:date", "Dates", ptSequence, dtDateTime, etDefault, XMPNow, 0,
     "Dates of events in the life of the resource"},
    {"dc:description", "Descriptions", ptAlternative, dtString, etMemo, XMPEmpty, 120,
     "A description of the content of the resource, in one or more languages", ptVariable, nullptr, AddLanguage},
    {"dc:format", "Format", ptVariable, dtString, etComboBoxText, XMPEmpty, 0,
     "The file format of the resource as a MIME type, such as image/jpeg"},
    {"dc:identifier", "Identifier", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "An unambiguous reference to the resource within a given context"},
    {"dc:language", "Used Languages", ptBag, dtString, etDefault, XMPEmpty, 0,
     "The languages used in the content of the resource"},
    {"dc:publisher", "Publishers", ptBag, dtString, etDefault, XMPEmpty, 0,
     "The people or organisations that make the resource available"},
    {"dc:relation", "Relationships", ptBag, dtString, etDefault, XMPEmpty, 0, "References to related resources"},
    {"dc:rights", "Rights Statements", ptAlternative, dtString, etMemo, XMPEmpty, 116,
     "Statements about the rights held in and over the resource, in one or more languages", ptVariable, nullptr,
     AddLanguage},
    {"dc:source", "Source", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "A reference to a resource from which this one is derived"},
    // Created with the default editor; the step gives the keyword editors.
    {"dc:subject", "Subjects/Keywords", ptBag, dtString, etDefault, XMPEmpty, 25,
     "Keywords or phrases that describe the topic of the content", ptVariable, nullptr, KeywordEditors},
    {"dc:title", "Titles", ptAlternative, dtString, etDefault, XMPEmpty, 5,
     "The title or name of the resource, in one or more languages", ptVariable, nullptr, AddLanguage},
    {"dc:type", "Document Types", ptBag, dtString, etDefault, XMPEmpty, 0, "The nature or genre of the resource"},
};

// The limits on Category and Urgency are told to the user in the hints; the rows themselves set
// none. The commands photoshop:Urgency and photoshop:DateCreated are also spelled out in
// uXMPFiles.cpp, which looks them up when opening and saving, so renaming one here means changing
// it there too.
constexpr TXMPPropertyRow kPhotoshop[] = {
    {"photoshop:AuthorsPosition", "Authors Position", ptVariable, dtString, etDefault, XMPEmpty, 85,
     "The job title of the creator"},
    {"photoshop:CaptionWriter", "Caption Writer", ptVariable, dtString, etDefault, XMPEmpty, 122,
     "The person who wrote or edited the description"},
    {"photoshop:Category", "Category", ptVariable, dtString, etDefault, XMPEmpty, 15,
     "Category. Limited to 3 7-bit ASCII characters"},
    {"photoshop:City", "City", ptVariable, dtString, etDefault, XMPEmpty, 90, "The city where the picture was taken"},
    {"photoshop:Country", "Country", ptVariable, dtString, etDefault, XMPEmpty, 101,
     "The full name of the country where the picture was taken"},
    {"photoshop:Credit", "Credit", ptVariable, dtString, etDefault, XMPEmpty, 110,
     "The provider of the picture, to be credited when it is published"},
    {"photoshop:DateCreated", "Date Created", ptVariable, dtDateTime, etDefault, XMPNow, 55,
     "The date the content was created, which may be earlier than the date the file was made"},
    {"photoshop:Headline", "Headline", ptVariable, dtString, etDefault, XMPEmpty, 105,
     "A short synopsis of the content"},
    {"photoshop:Instructions", "Instructions", ptVariable, dtString, etMemo, XMPEmpty, 40,
     "Special instructions on the use of the picture, such as an embargo"},
    {"photoshop:Source", "Source", ptVariable, dtString, etDefault, XMPEmpty, 115,
     "The original owner of the copyright of the picture"},
    {"photoshop:State", "State", ptVariable, dtString, etDefault, XMPEmpty, 95,
     "The province or state where the picture was taken"},
    {"photoshop:SupplementalCategories", "Supplemental Categories", ptBag, dtString, etDefault, XMPEmpty, 20,
     "Further categories that refine the subject of the picture"},
    {"photoshop:TransmissionReference", "Transmission Reference", ptVariable, dtString, etDefault, XMPEmpty, 103,
     "A code that identifies the transmission of the picture, for tracking it"},
    {"photoshop:Urgency", "Urgency", ptVariable, dtInteger, etDefault, XMPInteger(1), 10,
     "Urgency. Valid range is 1-8"},
};

// PrepareForSave looks up the definition of xap:CreatorTool to add the property to a packet
// without one; if the row were gone, it would return without naming the program. The
// xap:Thumbnails row meets what AddThumbnailFields expects of its caller: an array with structure
// items, the Id xapGImg and the thumbnail namespace as content.
constexpr TXMPPropertyRow kXap[] = {
    {"xap:Advisory", "Advisories", ptBag, dtString, etURL, XMPText("http://"), 0,
     "Properties that were edited outside the application that last wrote the metadata"},
    {"xap:BaseURL", "Base URL", ptVariable, dtString, etURL, XMPText("http://"), 0,
     "The base address for relative addresses in the content of the document"},
    {"xap:CreateDate", "Create Date", ptVariable, dtDateTime, etDefault, XMPNow, 0,
     "The date and time the resource was originally created"},
    {"xap:CreatorTool", "Creator Tool", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The name of the first tool that created the resource"},
    {"xap:Identifier", "Identifiers", ptBag, dtString, etDefault, XMPEmpty, 0,
     "Identifiers of the resource, each in the scheme its qualifier names", ptVariable, nullptr, nullptr,
     IdentifierScheme},
    {"xap:Label", "Label", ptVariable, dtString, etComboBoxText, XMPEmpty, 0,
     "A word or short phrase that makes the resource one of a collection of the user's", ptVariable, nullptr, nullptr,
     XMPTexts<kLabels>},
    {"xap:MetadataDate", "Metadata Date", ptVariable, dtDateTime, etDefault, XMPNow, 0,
     "The date and time the metadata of the resource was last changed"},
    {"xap:ModifyDate", "Modify Date", ptVariable, dtDateTime, etDefault, XMPNow, 0,
     "The date and time the resource was last changed"},
    {"xap:Nickname", "Nickname", ptVariable, dtString, etDefault, XMPEmpty, 0, "A short informal name of the resource"},
    {"xap:Rating", "Rating", ptVariable, dtInteger, etComboBox, XMPNull, 0,
     "The user's rating of the resource, from no star to five stars", ptVariable, nullptr, nullptr,
     XMPNumbers<kRatings>},
    {"xap:Thumbnails", "Thumbnails", ptAlternative, dtUnknown, etDefault, XMPText(XMPTypeThumbnail), 0,
     "Small pictures of the content, in one or more sizes", ptStructure, "xapGImg", nullptr, AddThumbnailFields},
};

constexpr TXMPPropertyRow kXapRights[] = {
    {"xapRights:Certificate", "Certificate", ptVariable, dtString, etURL, XMPText("http://"), 0,
     "The web address of a certificate of the rights to the resource"},
    {"xapRights:Marked", "Rights-managed resource?", ptVariable, dtBoolean, etDefault, XMPFalse, 0,
     "Whether the resource is rights-managed; unchecked, it is in the public domain"},
    {"xapRights:Owner", "Owners", ptBag, dtString, etDefault, XMPEmpty, 0, "The legal owners of the resource"},
    {"xapRights:UsageTerms", "Usage Terms", ptAlternative, dtString, etMemo, XMPEmpty, 0,
     "How the resource may be used legally, in one or more languages", ptVariable, nullptr, AddLanguage},
    {"xapRights:WebStatement", "Web Statement", ptVariable, dtString, etURL, XMPEmpty, 0,
     "The web address of a statement of the ownership and the usage rights of the resource"},
};

// For the structure rows the default is no sample value but the namespace URI of the shared type,
// and it belongs together with the Id: XMPTypeResourceRef goes with "stRef". DerivedFrom and
// ManagedFrom are single structures built by the same routine, so a change to DefineResourceRef
// alters both. History and Versions are sequences with ptStructure items, and their fields are
// still added to the property itself.
constexpr TXMPPropertyRow kXapMM[] = {
    {"xapMM:DerivedFrom", "Original Document Reference", ptStructure, dtUnknown, etDefault,
     XMPText(XMPTypeResourceRef), 0, "A reference to the original document from which this one is derived",
     ptVariable, "stRef", nullptr, DefineResourceRef},
    {"xapMM:DocumentID", "Document ID", ptVariable, dtString, etURI, XMPText("uuid:"), 0,
     "The identifier shared by all versions and renditions of the document"},
    {"xapMM:InstanceID", "Instance ID", ptVariable, dtString, etURI, XMPText("uuid:"), 0,
     "The identifier of this saved state of the document, new with every save"},
    {"xapMM:History", "History", ptSequence, dtUnknown, etDefault, XMPText(XMPTypeResourceEvent), 0,
     "The actions that changed the document, the oldest first", ptStructure, "stEvt", nullptr, DefineResourceEvent},
    {"xapMM:ManagedFrom", "Managed From", ptStructure, dtUnknown, etDefault, XMPText(XMPTypeResourceRef), 0,
     "A reference to the document as the asset management system held it before it was checked out", ptVariable,
     "stRef", nullptr, DefineResourceRef},
    {"xapMM:Manager", "Manager", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The name of the asset management system that manages the resource"},
    {"xapMM:ManageTo", "Manage To", ptVariable, dtString, etURI, XMPText("uuid:"), 0,
     "The identifier of the resource in the asset management system"},
    {"xapMM:ManageUI", "Manage UI", ptVariable, dtString, etURI, XMPText("uuid:"), 0,
     "The web address where the asset management system shows the resource"},
    {"xapMM:ManagerVariant", "Manager Variant", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The particular variant of the asset management system"},
    {"xapMM:RenditionClass", "Rendition Class", ptVariable, dtString, etComboBoxText, XMPText("default"), 0,
     "The kind of rendition this document is of its original", ptVariable, nullptr, nullptr, DefineRenditionClass},
    {"xapMM:RenditionParams", "Rendition Parameters", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "Details of the rendition beyond its class"},
    {"xapMM:VersionID", "Version ID", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The version of the document in the asset management system"},
    {"xapMM:Versions", "Versions", ptSequence, dtUnknown, etDefault, XMPText(XMPTypeVersion), 0,
     "The versions of the document, the oldest first", ptStructure, "stVer", nullptr, DefineVersion},
    {"xapMM:PreservedFileName", "Preserved File Name", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The name the file had when it was first saved"},
};

// One job structure, not an array of them.
constexpr TXMPPropertyRow kXapBJ[] = {
    {"xapBJ:JobRef", "Job References", ptStructure, dtUnknown, etDefault, XMPText(XMPTypeJob), 0,
     "The job the document is made for", ptVariable, "stJob", nullptr, DefineJob},
};

// MaxPageSize takes its fields from DefineDimensions and so carries that type's namespace and the
// Id "stDim", while NPages is a plain integer under the group's own Id.
constexpr TXMPPropertyRow kXapTPg[] = {
    {"xapTPg:MaxPageSize", "Largest Document Page", ptStructure, dtUnknown, etDefault, XMPText(XMPTypeDimensions), 0,
     "The size of the largest page of the document, bleed areas included", ptVariable, "stDim", nullptr,
     DefineDimensions},
    {"xapTPg:NPages", "Page Count", ptVariable, dtInteger, etDefault, XMPInteger(0), 0,
     "The number of pages of the document"},
};

// Unlike the bag dc:subject, pdf:Keywords is one string, so the commas are part of the stored
// value. PDFVersion is text because as a number 1.10 would turn into 1.1.
constexpr TXMPPropertyRow kPDF[] = {
    {"pdf:Keywords", "Keywords", ptVariable, dtString, etCommaText, XMPEmpty, 0, "Comma separated list of keywords"},
    {"pdf:PDFVersion", "PDF Version", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The version of the PDF format of the file, such as 1.4"},
    {"pdf:Producer", "Producer", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "The name of the tool that wrote the PDF file"},
};

}  // namespace

// This and the functions below have the signature of TXMPPropertyTable, so a namespace definition
// can hold them as its AddProperties. The tables are local to this file and reachable only this
// way. The span takes its length from the array, so a new row needs no count changed.
void AddDublinCoreProperties(TMacroParam& Group) { AddPropertyRows(Group, kDublinCore); }
void AddPhotoshopProperties(TMacroParam& Group) { AddPropertyRows(Group, kPhotoshop); }
void AddXapProperties(TMacroParam& Group) { AddPropertyRows(Group, kXap); }
void AddXapRightsProperties(TMacroParam& Group) { AddPropertyRows(Group, kXapRights); }
// The Group passed on supplies the Id of the plain rows only; the structure rows of this table
// bring "stRef", "stEvt" or "stVer" with them.
void AddXapMMProperties(TMacroParam& Group) { AddPropertyRows(Group, kXapMM); }
void AddXapBJProperties(TMacroParam& Group) { AddPropertyRows(Group, kXapBJ); }
void AddXapTPgProperties(TMacroParam& Group) { AddPropertyRows(Group, kXapTPg); }
void AddPDFProperties(TMacroParam& Group) { AddPropertyRows(Group, kPDF); }

}  // namespace trovisk
