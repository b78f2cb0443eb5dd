#pragma once
// The layering rules of the tree, checked on the sources: every library (as the build lists it in
// "layers.txt") includes only its own headers and those of the libraries it links, directly or
// not; the library graph has no cycle; and the rules table below holds.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace layers {

struct Library {
  std::string name;
  std::string folder;
  std::vector<std::string> deps;
  std::vector<std::string> files;
};

// Reads the build's list; throws std::runtime_error on a malformed one.
std::vector<Library> ReadLayers(const std::filesystem::path& file);

// One line per broken rule, "<file>: <what>"; empty when the tree keeps every rule.
std::vector<std::string> Check(const std::vector<Library>& libraries, const std::filesystem::path& sourceRoot);

}  // namespace layers
