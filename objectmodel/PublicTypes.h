#pragma once
// Enumerations shared by the object model and every persistent class.

#include "objectmodel/Persistent.h"

namespace trovisk {

enum TObjectState { omCreated, omInserted, omUpdated, omDeleted };
TROVISK_ENUM(TObjectState, "omCreated", "omInserted", "omUpdated", "omDeleted")

// Kind of a model; stored with it, not interpreted by the framework.
enum TOMDataType { dtSystem, dtDataIn, dtData, dtDataOut, dtPendingIn, dtTemporary, dtEmpty };
TROVISK_ENUM(TOMDataType, "dtSystem", "dtDataIn", "dtData", "dtDataOut", "dtPendingIn", "dtTemporary", "dtEmpty")

enum TSortType { stAscending, stDescending };
TROVISK_ENUM(TSortType, "stAscending", "stDescending")

}  // namespace trovisk
