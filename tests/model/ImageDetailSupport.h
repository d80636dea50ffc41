#pragma once
// Helpers of the image-detail suites: the units a detail's packet needs (the
// model, the XMP definitions, the macros, an application for the cursor) and
// packets made with definitions, as a detail stores them.

#include <functional>
#include <string>

#include "ModelTestSupport.h"
#include "macro/uMacroParser.h"
#include "objectmodel/ModelFile.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::test {

struct StartedDetailUnits {
  StartedModelUnit unit;
  ScopedDefinitionModel definitions;
  StartedDetailUnits() {
    GuiApp();
    InitMacroRegistries();
    BuildXmpDefinitionModel(false);
  }
  ~StartedDetailUnits() { DoneMacroRegistries(); }
};

// A packet with definitions filled by Fill, as its parameter model's stream.
inline std::string PacketStream(const std::function<void(TXMP&)>& Fill) {
  TXMP packet(true);
  Fill(packet);
  TModelStream stream;
  packet.Model->SaveToStream(stream, false);
  return stream.Data;
}

inline void SetXMPValue(TXMP& Packet, const char* URI, const char* Name, const std::string& Value) {
  Packet.SetPropertyValue(URI, Name, Variant(Value));
}

}  // namespace trovisk::test
