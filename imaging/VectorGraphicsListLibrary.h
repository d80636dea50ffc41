#pragma once
// A list of vector shapes; it does not own them.

#include <vector>

#include "imaging/VectorGraphicsNodeLibrary.h"

namespace trovisk {

class TVectorGraphicsList : public TObject {
public:
  void Add(TVectorGraphicsNode* Node) { items_.push_back(Node); }
  void Delete(int Index) { items_.erase(items_.begin() + Index); }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TVectorGraphicsNode* Items(int Index) const { return items_.at(static_cast<size_t>(Index)); }

  // Every shape's outline in its own pen, with a clear brush.
  void Draw(TCanvas& Canvas);
  // Every shape grown by Inset, in the canvas's current pen and brush.
  void DrawInset(TCanvas& Canvas, int Inset);

  int SelectedIndex = -1;

private:
  std::vector<TVectorGraphicsNode*> items_;
};

}  // namespace trovisk
