/*
 * Holds the one process-wide effect processor factory and makes processors from it. One mutex
 * guards registering, querying and copying the factory.
 */
#include "imaging/EffectProcessorService.h"

#include <mutex>

namespace trovisk {

namespace {

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

TEffectProcessorFactory& Factory() {
  static TEffectProcessorFactory factory;
  return factory;
}

}  // namespace

void RegisterEffectProcessor(TEffectProcessorFactory NewFactory) {
  std::lock_guard guard(FactoryLock());
  Factory() = std::move(NewFactory);
}

bool HasEffectProcessor() {
  std::lock_guard guard(FactoryLock());
  return static_cast<bool>(Factory());
}

std::unique_ptr<TEffectProcessorService> NewEffectProcessor(const TProgressEvent& OnProgress) {
  TEffectProcessorFactory factory;
  {
    // Only the copy is made under the lock. The factory runs after it is released, so it may call
    // these functions without a deadlock.
    std::lock_guard guard(FactoryLock());
    factory = Factory();
  }
  std::unique_ptr<TEffectProcessorService> processor = factory ? factory(OnProgress) : nullptr;
  if (!processor) throw ERiduruzoError("No effect processor is registered");
  return processor;
}

}  // namespace trovisk
