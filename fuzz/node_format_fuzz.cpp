// Node trees as scene files and templates hold them; a tree that reads is written back.
#include "engine/core/game_object.h"
#include "engine/core/json_depth.h"
#include "engine/core/node_format.h"
#include "engine/core/object.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Tested on the raw text before parsing, so input nested too deeply never reaches the tree
  // reader or writer.
  if (!engine::JsonWithinDepth(text)) return 0;
  // The false turns parse exceptions off; malformed text gives a discarded value instead.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return 0;
  engine::NodeReadOptions options;
  // Every asset reference resolves to null, so trees are read without any bundle.
  options.resolveAsset = [](const std::string&) -> std::shared_ptr<engine::Object> { return nullptr; };
  if (auto root = engine::ReadNodeTree(doc, options)) {
    (void)engine::WriteNodeTree(*root).dump();
    engine::DestroyImmediate(root.get());
  }
  engine::ObjectLifetime::EndOfFrame();
  return 0;
}
