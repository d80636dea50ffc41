#pragma once
// Stands for the image model in the model suites: a model of that class name
// with options and a list of image items, so that an item in its list finds
// the options of its model. Its class table is in test_uWallSchedOptions.cpp.

#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"

namespace trovisk::test {

class TImageModel : public TXOMModel {
  TROVISK_CLASS(TImageModel, TXOMModel)
public:
  TOwned<TOptions> Options = Make<TOptions>();
  TOwned<TImageItems> Items;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    Items = Make<TImageItems>("Items", 0, this);
  }
  ~TImageModel() override { Items.reset(); }
};

}  // namespace trovisk::test
