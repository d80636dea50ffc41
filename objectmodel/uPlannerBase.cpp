/*
 * Finds a plan object's model through the collection that holds it, and registers the published
 * members of the plan classes.
 */
#include "objectmodel/uPlannerBase.h"

namespace trovisk {

TROVISK_PUBLISHED(TPlanObject)

TPlanModel* TPlanObject::GetPlanModel() {
  // Only a found model is kept; after a null answer the next call looks again.
  if (PlanModel) return PlanModel;
  TOMClass* c = Collection();
  if (auto* plan = dynamic_cast<TPlanClass*>(c))
    PlanModel = plan->GetPlanModel();
  else if (auto* rel = dynamic_cast<TPlanRelation*>(c))
    PlanModel = rel->GetPlanModel();
  return PlanModel;
}

TROVISK_PUBLISHED(TPlanClass, Published("ClearClass", &TPlanClass::ClearClassMethod))
TROVISK_PUBLISHED(TPlanRelation, Published("ClearClass", &TPlanRelation::ClearClassMethod))
TROVISK_PUBLISHED(TPlanModel)

}  // namespace trovisk
