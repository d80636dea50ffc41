#pragma once
// The units the program starts, in the order each needs the ones before it,
// and stops again in reverse. The program, the benchmark tools and the window
// suites start them here and nowhere else, so what is timed and tested is
// what runs:
//
//   StartProgramUnits();   // before the application object
//   TTroviskApplication app(argc, argv);
//   StartWindowUnits();    // once it stands
//   ... the main window ...
//   StopWindowUnits();     // before it goes
//   StopProgramUnits();

namespace trovisk {

// The foundation (settings, translation, application globals), the event
// scripts, the macro registries, the XMP unit (its files, mapping and
// definitions), the image model, the catalog (its data module, then its
// items) and the viewer's cursors.
void StartProgramUnits();
void StopProgramUnits();

// What needs the application object: the main-thread hand-over as a queued
// call in its event loop, the macro editors' frames, and the alpha preview's
// default size measured on the screen.
void StartWindowUnits();
void StopWindowUnits();

}  // namespace trovisk
