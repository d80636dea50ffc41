#pragma once
// The XML export of models: the model's published properties, its
// collections and their items as nested elements. There is no reader; models
// are stored as model files, the XML form is for display and exchange.

#include "objectmodel/XOM.h"
#include "platform/XmlDocument.h"

namespace trovisk {

// Writes Instance's stored published properties (read-only ones and ones at
// their default included), in the class's property order, as child elements
// of Node: each element is named after its property and holds the value's
// text (none for an empty value); an object property holds the lines of a
// text list joined by CR LF, or else the object's own properties as child
// elements. A collection adds "Items" (text "Items") with one "li" per item.
// An object met again below itself is not followed a second time.
void WritePersistentXML(TXmlNode Node, const TPersistent* Instance);

}  // namespace trovisk
