#pragma once
// The card-reader machine's system tree read by the volume layer, with the
// volume cache off, for the suites whose items live on volumes.

#include <gtest/gtest.h>

#include "common/VolumeTree.h"
#include "foundation/uPublic.h"
#include "platform/Volumes.h"

namespace trovisk::test {

class CardReaderVolumes : public ::testing::Test, public VolumeTree {
protected:
  void SetUp() override {
    CardReaderMachine();
    SetVolumeSystemRoot(root.path().string());
    ClearVolumeCache();
    UseVolumeCache = false;
  }
  void TearDown() override {
    SetVolumeSystemRoot("");
    ClearVolumeCache();
    UseVolumeCache = false;
  }
};

}  // namespace trovisk::test
