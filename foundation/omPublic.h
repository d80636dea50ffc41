#pragma once
// The general utility unit: the lock that guards the settings store and most
// helpers, and the typed settings store addressed by section and value name.
//
// Values live in the registry layer under
// \Software\<StoreApplication>\<StoreKey>[\<Section>]. Writing picks the stored
// type from the Variant (integers and Booleans as 32-bit integers, floating
// numbers, currency and date-times as 8 bytes of binary, everything else as
// text); reading picks the Variant from the stored type (texts as texts,
// integers as 32-bit integers, 8-byte binaries as date-times, other types
// Null), so callers convert the result to the type they want.

#include <mutex>
#include <string>

#include "foundation/UtilityLock.h"
#include "foundation/Variant.h"

namespace trovisk {

// (Re)initialises the store: the store key becomes "ZTF", a fresh accessor is
// made and the overrides "KWLDateSeparator" and "KWLShortDateFormat" are read
// (they take effect only when the store was ready already).
void InitSettingsStore();
void DoneSettingsStore();
void SetStoreName(const std::string& Name);
std::string GetStoreName();
// A blank name means "Tolvane"; other names are kept as given, blanks included.
void SetStoreApplication(const std::string& Name);
// The application whose settings folder the store uses.
std::string GetStoreApplication();

// Reads Name of Section ("" for the store key itself); Default when the store
// is not ready or the key or value is missing.
Variant ReadStoreValue(const std::string& Section, const std::string& Name, const Variant& Default);
// Writes Name of Section, creating the key; dropped while the store is not ready.
void WriteStoreValue(const std::string& Section, const std::string& Name, const Variant& Value);
// Removes Name of Section from the store; true when it was there and is gone.
bool DeleteStoreValue(const std::string& Section, const std::string& Name);

// Unit start and end. The start runs by itself on the first use of the unit;
// the program runs it explicitly in its start-up order. After the start the
// store is ready with application "Tolvane", key "ZTF" and name "KWLApplication".
void InitOmPublicUnit();
void DoneOmPublicUnit();

}  // namespace trovisk
