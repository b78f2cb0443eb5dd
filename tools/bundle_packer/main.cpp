// bundle_packer --sources <folder> --out <folder>
// Packs every "*.bundle.json" of the sources folder into a bundle file and writes the manifest
// bundle "StreamingAssets". The key is the build setting GAME_BUNDLE_KEY (environment variable
// of that name, else the build's default), never a command-line argument.

#include <iostream>
#include <string>

#include "engine/core/settings.h"
#include "tools/bundle_packer/packer.h"

int main(int argc, char** argv) {
  std::string sources, out;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--sources") sources = argv[i + 1];
    else if (flag == "--out") out = argv[i + 1];
  }
  if (sources.empty() || out.empty()) {
    std::cerr << "usage: bundle_packer --sources <folder> --out <folder>\n";
    return 2;
  }
  packer::PackResult r = packer::PackBundles(sources, out, engine::Settings::BundleKey());
  for (const std::string& e : r.errors) std::cerr << "bundle_packer: " << e << "\n";
  if (!r.ok) return 1;
  std::cout << "bundle_packer: " << r.bundles.size() << " bundles written to " << out << "\n";
  return 0;
}
