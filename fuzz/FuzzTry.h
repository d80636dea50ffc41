#pragma once
// Runs one step of a fuzz target: a clean exception ends that step only.

#include <exception>

namespace trovisk::fuzz {

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

}  // namespace trovisk::fuzz
