// Writes a frame-design file from its text form: the shipped designs are
// kept as text beside the sources and compressed by the model's own writer
// when the program folder is built. A text that does not read as a design
// file fails the build.

#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "model/uWallSchedFrameDesign.h"

int main(int argc, char** argv) {
  using namespace trovisk;
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " <text file> <frame-design file>\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::ostringstream text;
    text << in.rdbuf();
    TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
    model->LoadFromText(text.str());
    if (model->FrameDesigns->Count() == 0) throw std::runtime_error("the file holds no frame design");
    model->SaveToFile(argv[2], true);
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
