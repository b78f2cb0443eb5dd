#pragma once
// Packs bundle sources into bundle files and the manifest bundle "StreamingAssets".
//
// Every "<name>.bundle.json" below the sources folder is one bundle; its file name is the
// relative path without ".bundle.json", lower-cased, plus ".ab" ("maps/Forest.bundle.json" ->
// "maps/forest.ab"), unless the source gives "name". See docs/formats.md for the source format.

#include <string>
#include <vector>

namespace packer {

struct PackResult {
  bool ok = false;
  std::vector<std::string> errors;   // one line per problem; nothing is written when any
  std::vector<std::string> bundles;  // bundle file names written, manifest last
};

// Writes into outDir (created when missing). The key must be 16 characters.
PackResult PackBundles(const std::string& sourcesDir, const std::string& outDir, const std::string& key);

}  // namespace packer
