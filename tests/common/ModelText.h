#pragma once
// The text forms of component streams compared as the two converters write
// them: Free Pascal's and ours lay out text and write floats each in their
// own way.

#include <string>

namespace trovisk::test {

// Where two text forms of a component stream differ, token by token (quoted
// texts, binary blocks, numbers, names, single marks; floats agreeing to 15
// digits count as equal); empty when they agree.
std::string ModelTextDifference(const std::string& A, const std::string& B);

}  // namespace trovisk::test
