#pragma once
// Plan objects, collections, relations and models: persistent classes that
// find the plan model they belong to (and keep it once found).

#include "objectmodel/XOM.h"

namespace trovisk {

class TPlanModel;

class TPlanObject : public TXOMObject {
  TROVISK_CLASS(TPlanObject, TXOMObject)
public:
  // The cached model; else the plan model of its plan collection, cached.
  virtual TPlanModel* GetPlanModel();

protected:
  TPlanModel* PlanModel = nullptr;  // not owned
};

class TPlanClass : public TXOMClass {
  TROVISK_CLASS(TPlanClass, TXOMClass)
public:
  TPlanClass(const TClassInfo& ItemClass, std::string Name = {}, uint8_t Flags = 0, TXOMModel* Owner = nullptr);

  void DefineProps() override;
  virtual void SetPlanModel(TPlanModel* Model) { PlanModel = Model; }
  // The cached model; else the collection's model when it is a plan model, cached.
  virtual TPlanModel* GetPlanModel();
  // Empties the collection.
  virtual void ClearClass() { Clear(); }

  // ClearClass as a published method, for editors that list actions.
  TPublishedMethod ClearClassMethod;

protected:
  TPlanModel* PlanModel = nullptr;  // not owned
};

class TPlanRelation : public TXOMRelation {
  TROVISK_CLASS(TPlanRelation, TXOMRelation)
public:
  TPlanRelation(const TClassInfo& ItemClass, std::string Name, std::string FirstText = {}, std::string SecondText = {},
                TXOMModel* Owner = nullptr);

  void DefineProps() override;
  virtual void SetPlanModel(TPlanModel* Model) { PlanModel = Model; }
  virtual TPlanModel* GetPlanModel();
  virtual void ClearClass() { Clear(); }

  TPublishedMethod ClearClassMethod;

protected:
  TPlanModel* PlanModel = nullptr;  // not owned
};

class TPlanModel : public TXOMModel {
  TROVISK_CLASS(TPlanModel, TXOMModel)
public:
  using TXOMModel::TXOMModel;
};

}  // namespace trovisk
