// kestrel_make_dwarf [directory]: writes the demo's model, "dwarf1.b3d", the
// same model as glTF, "dwarf1.glb", and their texture, "dwarf1.png", into the
// directory (the working directory when none is given). The output is the
// same on every run.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "b3d_writer/b3d_writer.h"
#include "dwarf_model.h"
#include "gltf_writer/gltf_writer.h"
#include "platform/png_writer.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace kestrel;
  if (argc > 2) {
    std::cerr << "usage: kestrel_make_dwarf [directory]\n";
    return 2;
  }
  try {
    const fs::path dir = argc == 2 ? fs::path(argv[1]) : fs::current_path();
    fs::create_directories(dir);
    const std::string texture = "dwarf1.png";
    const dwarf::Image image = dwarf::PaintTexture();
    SavePng((dir / texture).string(), image.width, image.height, image.rgba.data());
    const b3d::Model model = dwarf::BuildModel(texture);
    b3d::WriteFile((dir / "dwarf1.b3d").string(), b3d::Write(model));
    gltf::WriteFile((dir / "dwarf1.glb").string(), gltf::Glb(gltf::FromB3d(model)));
  } catch (const std::exception& e) {
    std::cerr << "kestrel_make_dwarf: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
