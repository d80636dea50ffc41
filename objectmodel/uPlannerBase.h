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

// What plan collections and plan relations add to their base.
template <class Base>
class TPlanCollection : public Base {
public:
  using Base::Base;

  void DefineProps() override {
    Base::DefineProps();
    if (TOMProp* p = this->DefineProp("ClearClass", dkMethod)) p->Caption = "Clear Class";
  }
  virtual void SetPlanModel(TPlanModel* Model) { PlanModel = Model; }
  // The cached model; else the collection's model when it is a plan model, cached.
  virtual TPlanModel* GetPlanModel();
  // Empties the collection.
  virtual void ClearClass() { this->Clear(); }

  // ClearClass as a published method, for editors that list actions; named
  // only for the program, so a stream never binds it.
  TPublishedMethod ClearClassMethod{[this] { ClearClass(); }, this, ""};

protected:
  TPlanModel* PlanModel = nullptr;  // not owned
};

class TPlanClass : public TPlanCollection<TXOMClass> {
  TROVISK_CLASS(TPlanClass, TPlanCollection<TXOMClass>)
public:
  using TPlanCollection::TPlanCollection;
};

class TPlanRelation : public TPlanCollection<TXOMRelation> {
  TROVISK_CLASS(TPlanRelation, TPlanCollection<TXOMRelation>)
public:
  using TPlanCollection::TPlanCollection;
};

class TPlanModel : public TXOMModel {
  TROVISK_CLASS(TPlanModel, TXOMModel)
public:
  using TXOMModel::TXOMModel;
};

template <class Base>
TPlanModel* TPlanCollection<Base>::GetPlanModel() {
  if (!PlanModel) PlanModel = dynamic_cast<TPlanModel*>(this->GetXOMModel());
  return PlanModel;
}

}  // namespace trovisk
