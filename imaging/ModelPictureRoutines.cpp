/*
 * Holds one process-wide set of routines behind a mutex; readers get a copy, so a later
 * registration does not alter the set they already hold.
 */
#include "imaging/ModelPictureRoutines.h"

#include <mutex>

namespace trovisk {

namespace {

std::mutex& RoutinesLock() {
  static std::mutex lock;
  return lock;
}

TModelPictureRoutines& Registered() {
  static TModelPictureRoutines routines;
  return routines;
}

}  // namespace

void RegisterModelPictureRoutines(TModelPictureRoutines Routines) {
  std::lock_guard guard(RoutinesLock());
  Registered() = std::move(Routines);
}

TModelPictureRoutines ModelPictureRoutines() {
  std::lock_guard guard(RoutinesLock());
  return Registered();
}

}  // namespace trovisk
