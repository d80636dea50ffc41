#include "objectmodel/uPlannerBase.h"

namespace trovisk {

TROVISK_PUBLISHED(TPlanObject)

TPlanModel* TPlanObject::GetPlanModel() {
  if (PlanModel) return PlanModel;
  TOMClass* c = Collection();
  if (auto* plan = dynamic_cast<TPlanClass*>(c))
    PlanModel = plan->GetPlanModel();
  else if (auto* rel = dynamic_cast<TPlanRelation*>(c))
    PlanModel = rel->GetPlanModel();
  return PlanModel;
}

TROVISK_PUBLISHED(TPlanClass, Published("ClearClass", &TPlanClass::ClearClassMethod))

namespace {

// The method is named only for the program: a stream never binds it.
TPublishedMethod BoundClear(TObject* Data, std::function<void()> Code) { return TPublishedMethod{std::move(Code), Data, ""}; }

void DefineClearClass(TXOMClass& c) {
  if (TOMProp* p = c.DefineProp("ClearClass", dkMethod)) p->Caption = "Clear Class";
}

}  // namespace

TPlanClass::TPlanClass(const TClassInfo& ItemClass, std::string Name_, uint8_t Flags_, TXOMModel* Owner)
    : TXOMClass(ItemClass, std::move(Name_), Flags_, Owner),
      ClearClassMethod(BoundClear(this, [this] { ClearClass(); })) {}

void TPlanClass::DefineProps() {
  TXOMClass::DefineProps();
  DefineClearClass(*this);
}

TPlanModel* TPlanClass::GetPlanModel() {
  if (!PlanModel) PlanModel = dynamic_cast<TPlanModel*>(GetXOMModel());
  return PlanModel;
}

TROVISK_PUBLISHED(TPlanRelation, Published("ClearClass", &TPlanRelation::ClearClassMethod))

TPlanRelation::TPlanRelation(const TClassInfo& ItemClass, std::string Name_, std::string FirstText_,
                             std::string SecondText_, TXOMModel* Owner)
    : TXOMRelation(ItemClass, std::move(Name_), std::move(FirstText_), std::move(SecondText_), Owner),
      ClearClassMethod(BoundClear(this, [this] { ClearClass(); })) {}

void TPlanRelation::DefineProps() {
  TXOMRelation::DefineProps();
  DefineClearClass(*this);
}

TPlanModel* TPlanRelation::GetPlanModel() {
  if (!PlanModel) PlanModel = dynamic_cast<TPlanModel*>(GetXOMModel());
  return PlanModel;
}

TROVISK_PUBLISHED(TPlanModel)

}  // namespace trovisk
