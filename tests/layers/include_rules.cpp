/*
 * Compares the quoted includes of the source tree with the library graph the build declares.
 * ReadLayers turns the text description into Library entries; Check indexes them, works out what
 * each library links directly or through others, then scans the library folders and returns one
 * text per problem. An empty result means no rule was found broken. A malformed description
 * throws, while a broken rule is only collected, so one run lists all problems found.
 */
#include "tests/layers/include_rules.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace layers {
namespace {

// The rules the library graph alone does not say.
//  - The engine never includes the system.
//  - In the system, only script faces (files named lua_*) and the script bridge include the
//    binding layer; the bridge is the host behaviour, the callback registry, the script loader,
//    the scripts' file access and the composition root.
const std::set<std::string> kScriptBridge = {
    "host/EventManager.h", "host/EventManager.cpp", "host/CustomLuaLoader.h", "host/CustomLuaLoader.cpp",
    "host/MiddleApi.cpp",  "host/GameInit.h",       "host/GameInit.cpp",      "host/GameRoot.cpp",
    "host/HostPlatform_desktop.cpp",
};

// Splits at runs of whitespace, so repeated spaces give no empty entries and an empty text gives
// an empty list.
std::vector<std::string> Split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Removes only the last extension, so host/A.h and host/A.cpp both give host/A. The generic form
// uses forward slashes on every platform, which keeps the keys comparable.
std::string Stem(const std::string& path) {
  const fs::path p(path);
  return (p.parent_path() / p.stem()).generic_string();
}

// Lookup tables built by Check. The three owner tables go from exact to coarse, and closure holds
// for each library everything it reaches through its dependencies, direct or not.
struct Index {
  std::map<std::string, std::string> owner;       // file -> library
  std::map<std::string, std::string> folderOwner;  // folder -> first library declared there
  std::map<std::string, std::string> stemOwner;    // folder/stem of a listed .cpp -> library
  std::map<std::string, std::set<std::string>> closure;
};

// The library a repository file belongs to; "" when no library of the build holds it.
std::string OwnerOf(const Index& index, const std::string& file) {
  // The most exact match wins. A header that is not listed goes to the library of the .cpp with
  // the same stem, and only then to the first library declared for its folder; this matters where
  // several libraries share one folder.
  if (auto it = index.owner.find(file); it != index.owner.end()) return it->second;
  if (auto it = index.stemOwner.find(Stem(file)); it != index.stemOwner.end()) return it->second;
  const std::string folder = fs::path(file).parent_path().generic_string();
  if (auto it = index.folderOwner.find(folder); it != index.folderOwner.end()) return it->second;
  return "";
}

std::vector<std::string> IncludesOf(const fs::path& file) {
  // The delimiter re is needed because the pattern itself contains )" and would end a plain raw
  // string early. Includes in angle brackets do not match and are thus never checked.
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::ifstream in(file);
  std::vector<std::string> out;
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, include)) out.push_back(m[1]);
  return out;
}

}  // namespace

// Reads blocks that open with "library <name>", carry folder, deps and files lines, and close with
// "end". A nested block, a line outside a block or an unknown key throws, so a damaged description
// cannot pass as a smaller graph.
std::vector<Library> ReadLayers(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<Library> out;
  Library current;
  bool open = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // A line without a space, such as "end", becomes the key as a whole, with an empty value.
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "library") {
      if (open) throw std::runtime_error("library " + current.name + " has no end");
      // Replaces all fields, so a block that leaves out deps or files does not inherit those of
      // the block before.
      current = Library{value, {}, {}, {}};
      open = true;
    } else if (!open) {
      throw std::runtime_error("line outside a library: " + line);
    } else if (key == "folder") {
      current.folder = value;
    } else if (key == "deps") {
      current.deps = Split(value);
    } else if (key == "files") {
      current.files = Split(value);
    } else if (key == "end") {
      out.push_back(current);
      open = false;
    } else {
      throw std::runtime_error("unknown line: " + line);
    }
  }
  // A library is stored only at its "end", so without this test a file cut short would silently
  // lose its last one.
  if (open) throw std::runtime_error("library " + current.name + " has no end");
  return out;
}

std::vector<std::string> Check(const std::vector<Library>& libraries, const fs::path& sourceRoot) {
  std::vector<std::string> problems;
  Index index;
  std::map<std::string, const Library*> byName;
  for (const Library& lib : libraries) {
    // These pointers refer into the caller's vector, which stays unchanged during the call.
    byName[lib.name] = &lib;
    // emplace keeps an existing entry, so the first library declared for a folder remains its
    // owner.
    index.folderOwner.emplace(lib.folder, lib.name);
    for (const std::string& f : lib.files) {
      index.owner[f] = lib.name;
      if (fs::path(f).extension() == ".cpp") index.stemOwner[Stem(f)] = lib.name;
    }
  }

  // Transitive dependencies, and cycles.
  std::map<std::string, int> state;  // 1 visiting, 2 done
  // Depth-first walk that fills index.closure. The state map is shared by all starting points, so
  // a finished library is not walked again; path holds the chain of libraries now being visited.
  std::function<void(const std::string&, std::vector<std::string>&)> visit = [&](const std::string& name,
                                                                                   std::vector<std::string>& path) {
    if (state[name] == 2) return;
    if (state[name] == 1) {
      std::string cycle;
      // Starts at the earlier visit of name, leaving out what merely led there: with the path a,
      // b, c and a return to b, the text is "b -> c -> b".
      for (auto it = std::find(path.begin(), path.end(), name); it != path.end(); ++it) cycle += *it + " -> ";
      problems.push_back("library cycle: " + cycle + name);
      return;
    }
    state[name] = 1;
    path.push_back(name);
    // The reference survives the recursive calls although they add entries, because inserting into
    // a std::map does not move its elements.
    std::set<std::string>& all = index.closure[name];
    if (auto it = byName.find(name); it != byName.end()) {
      for (const std::string& dep : it->second->deps) {
        // A dependency that the description does not declare is left out of the closure and is not
        // reported.
        if (!byName.count(dep)) continue;
        // The dependency must be visited first, since its closure is copied just below.
        visit(dep, path);
        all.insert(dep);
        all.insert(index.closure[dep].begin(), index.closure[dep].end());
      }
    }
    path.pop_back();
    state[name] = 2;
  };
  for (const Library& lib : libraries) {
    std::vector<std::string> path;
    visit(lib.name, path);
  }

  // Every source and header of every library's folder.
  std::set<std::string> folders;
  // A set, so a folder shared by several libraries is scanned once and its problems are not
  // repeated.
  for (const Library& lib : libraries) folders.insert(lib.folder);
  for (const std::string& folder : folders) {
    std::error_code ec;
    // With the error_code overload a folder that cannot be opened gives an empty range instead of
    // throwing. Subfolders are not entered; they count only if a library names them.
    for (const auto& entry : fs::directory_iterator(sourceRoot / folder, ec)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::string file = folder + "/" + entry.path().filename().string();
      const std::string owner = OwnerOf(index, file);
      const bool inEngine = StartsWith(file, "engine/");
      const bool scriptFace = StartsWith(entry.path().filename().string(), "lua_");
      for (const std::string& inc : IncludesOf(entry.path())) {
        // Includes are looked up from the source root, so one written relative to its own folder
        // is skipped unless that path also exists from the root.
        if (!fs::exists(sourceRoot / inc)) continue;  // generated or not of the tree
        if (inEngine && !StartsWith(inc, "engine/")) {
          problems.push_back(file + ": the engine includes the system (" + inc + ")");
          continue;
        }
        // Passing this rule is not enough: a lua_* file or a bridge file still goes through the
        // link test below.
        if (!inEngine && StartsWith(inc, "engine/lua/") && !scriptFace && !kScriptBridge.count(file)) {
          problems.push_back(file + ": only script faces and the script bridge include the binding layer (" + inc + ")");
          continue;
        }
        const std::string target = OwnerOf(index, inc);
        if (target.empty() || target == owner) continue;
        // The closure makes indirect links count: if a depends on b and b on c, a file of a may
        // include a header of c. The reverse is reported.
        if (!index.closure[owner].count(target))
          problems.push_back(file + " (" + owner + "): includes " + inc + " of " + target + ", which " + owner +
                             " does not link");
      }
    }
  }
  return problems;
}

}  // namespace layers
