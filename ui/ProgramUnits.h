#pragma once
// The units the program starts before its application object, in the order
// each needs the ones before it, and stops again in reverse.

namespace trovisk {

// The foundation (settings, translation, application globals), the event
// scripts, the macro registries, the XMP unit (its files, mapping and
// definitions), the image model, the catalog's data module and the viewer's
// cursors.
void StartProgramUnits();
void StopProgramUnits();

}  // namespace trovisk
