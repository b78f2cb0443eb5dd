// The tree keeps its layers, and the check finds each kind of wrong-way include.

#include "tests/layers/include_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using layers::Library;

TEST(IncludeRules, TheTreeKeepsEveryRule) {
  const std::vector<Library> libraries = layers::ReadLayers(GAME_LAYERS_FILE);
  // A floor on the library count, so that a list read as nearly empty cannot pass by leaving
  // nothing to check.
  ASSERT_GT(libraries.size(), 5u);
  const std::vector<std::string> problems = layers::Check(libraries, GAME_SOURCE_ROOT);
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << all;
}

// A small tree: engine/core below host (base), resources above it, host services on top.
struct Case {
  const char* name;
  const char* file;     // written into the tree
  const char* content;  // its includes
  const char* problem;  // a piece of the expected line, or "" for none
};

// GoogleTest calls this to print the parameter; without it, a struct with no stream operator is
// shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class IncludeRulesCases : public testsupport::TempFolderTest, public ::testing::WithParamInterface<Case> {};

// Each case puts one file's includes into an otherwise blank tree, so a reported problem can come
// only from that file.
TEST_P(IncludeRulesCases, FindsWhatBreaksTheLayers) {
  const Case& c = GetParam();
  // Two libraries share the folder "host" and differ only in their file lists. A folder match is
  // therefore not enough to place host/Service.h in game_host, which game_host_base does not link.
  const std::vector<Library> libraries = {
      {"engine_core", "engine/core", {}, {"engine/core/a.cpp"}},
      {"engine_lua", "engine/lua", {"engine_core"}, {"engine/lua/state.cpp"}},
      {"game_host_base", "host", {"engine_core", "engine_lua"}, {"host/Base.cpp"}},
      {"game_resources", "resources", {"game_host_base"}, {"resources/Res.cpp"}},
      {"game_host", "host", {"game_host_base", "game_resources"}, {"host/Service.cpp", "host/Service.h"}},
  };
  for (const char* f : {"engine/core/a.h", "engine/core/a.cpp", "engine/lua/state.h", "engine/lua/state.cpp",
                        "host/Base.h", "host/Base.cpp", "resources/Res.h", "resources/Res.cpp", "host/Service.h",
                        "host/Service.cpp"})
    testsupport::WriteFile(root_ / f, "");
  // Overwrites one of the blank files above, or adds a new one, as with resources/lua_Res.cpp.
  testsupport::WriteFile(root_ / c.file, c.content);

  const std::vector<std::string> problems = layers::Check(libraries, root_);
  if (std::string(c.problem).empty()) {
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(problems.empty()) << problems.front();
  } else {
    // Exactly one line per wrong include: engine/core/a.cpp including host/Base.h breaks the
    // engine rule and also lacks a link, yet only the engine rule is reported.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
  }
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncludeRulesCases,
    ::testing::Values(
        Case{"down_is_fine", "host/Service.cpp", "#include \"resources/Res.h\"\n#include \"engine/core/a.h\"\n", ""},
        Case{"own_header_is_fine", "host/Base.cpp", "#include \"host/Base.h\"\n", ""},
        Case{"base_includes_services", "host/Base.cpp", "#include \"host/Service.h\"\n", "does not link"},
        Case{"base_includes_resources", "host/Base.cpp", "  #  include \"resources/Res.h\"\n", "does not link"},
        Case{"engine_includes_system", "engine/core/a.cpp", "#include \"host/Base.h\"\n", "the engine includes the system"},
        Case{"binding_layer_outside_faces", "resources/Res.cpp", "#include \"engine/lua/state.h\"\n",
             "only script faces"},
        Case{"script_face_may_bind", "resources/lua_Res.cpp", "#include \"engine/lua/state.h\"\n", ""},
        Case{"engine_module_without_the_link", "engine/core/a.cpp", "#include \"engine/lua/state.h\"\n",
             "does not link"}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// The links run a to b to c and back to a. The libraries list no files and the root is a folder
// name not expected to exist, so the cycle has to come from the deps alone, and as the first
// problem.
TEST(IncludeRules, ACycleAmongLibrariesIsFound) {
  const std::vector<Library> libraries = {
      {"a", "a", {"b"}, {}},
      {"b", "b", {"c"}, {}},
      {"c", "c", {"a"}, {}},
  };
  const std::vector<std::string> problems = layers::Check(libraries, fs::temp_directory_path() / "no_such_tree");
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems[0].find("library cycle"), std::string::npos) << problems[0];
}

TEST(IncludeRules, AMalformedListIsRefused) {
  const fs::path file = testsupport::MakeTestFolder("layers") / "layers.txt";
  testsupport::WriteFile(file, "library a\nfolder a\n");
  EXPECT_THROW(layers::ReadLayers(file), std::runtime_error);
  fs::remove_all(file.parent_path());
}

}  // namespace
