/*
 * Reads the boot records from the "KV" object or a local file, and keeps one lazily made instance
 * with the parsed results. Text readers wrap each failure in a message naming the record, and the
 * typed accessors parse that text. The instance, its kept failure, the channel sink and the server
 * override live in function-local statics, which ResetForTests clears together.
 */
#include "host/GlobalConfigComponent.h"

#include <stdexcept>

#include "engine/core/safe_name.h"
#include "engine/io/file.h"
#include "host/Define.h"
#include "host/JsonHelper.h"
#include "host/KVResource.h"
#include "host/PathHelper.h"

namespace {

// After a first attempt exactly one member is set: the instance on success, the exception on
// failure.
struct Holder {
  GlobalConfigComponent* instance = nullptr;
  std::exception_ptr failure;
};

// The holder is never deleted, so it stays usable while other statics are destroyed at exit.
Holder& H() {
  static auto* holder = new Holder();
  return *holder;
}

std::string ReadDevInfo(const char* key) {
  try {
    return ReadKVText(key);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("load devinfo config file fail: ") + e.what());
  }
}

}  // namespace

// The paths become map keys with the value 1. Duplicates collapse: "a", "a", "b" gives two
// entries.
GlobalConfigComponent::GlobalConfigComponent() {
  const auto list = JsonHelper::FromJson<CoreScriptList>(ReadCoreScriptList());
  CoreScriptFiles.clear();
  for (const std::string& path : list.CorePaths) CoreScriptFiles.emplace(path, 1);
}

GlobalConfigComponent* GlobalConfigComponent::Instance() {
  Holder& h = H();
  if (h.instance != nullptr) return h.instance;
  if (h.failure) std::rethrow_exception(h.failure);
  try {
    h.instance = new GlobalConfigComponent();
  } catch (...) {
    h.failure = std::current_exception();
    throw;
  }
  return h.instance;
}

// Pointers from Instance and references from LocalVerInfo dangle after this call. The channel sink
// is dropped too and must be plugged in again.
void GlobalConfigComponent::ResetForTests() {
  Holder& h = H();
  delete h.instance;
  h.instance = nullptr;
  h.failure = nullptr;
  ChannelIdSink() = nullptr;
  SetServerOverride({});
}

std::function<void(int)>& GlobalConfigComponent::ChannelIdSink() {
  static auto* sink = new std::function<void(int)>();
  return *sink;
}

namespace {
std::string& ServerOverride() {
  static auto* address = new std::string();
  return *address;
}

// Without an override the text is returned unparsed. With one, both address members are replaced
// or added, and the text is written anew as compact JSON.
std::string WithServer(const std::string& text) {
  if (ServerOverride().empty()) return text;
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(text);
  if (!record.is_object()) throw std::runtime_error("the boot record is not a JSON object");
  record["Address"] = ServerOverride();
  record["UpdateConfigAddress"] = ServerOverride();
  return record.dump();
}
}  // namespace

void GlobalConfigComponent::SetServerOverride(std::string address) { ServerOverride() = std::move(address); }

std::string GlobalConfigComponent::GetGlobal() {
  try {
    return WithServer(ReadGlobal());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("load global config file fail: ") + e.what());
  }
}

std::string GlobalConfigComponent::ReadGlobal() {
  if (Define::IsWinPc) {
    const std::string local = engine::JoinPath(PathHelper::AppHotfixResPath(), "GlobalProto.txt");
    if (engine::File::Exists(local)) {
      std::string error;
      std::optional<std::string> text = engine::File::ReadAllText(local, &error);
      // A local file that exists but cannot be read is an error; there is no fallback to the
      // packaged record.
      if (!text) throw std::runtime_error(error);
      return *text;
    }
  }
  return ReadKVText("GlobalProto");
}

std::string GlobalConfigComponent::GetLocalDevInfoConfig() { return ReadDevInfo("Version"); }
std::string GlobalConfigComponent::ReadCoreScriptList() { return ReadDevInfo("CoreScripts"); }

GlobalProto GlobalConfigComponent::GlobalProto() const {
  // Outside the try block, because GetGlobal already adds the same prefix to its own errors.
  std::string text = GetGlobal();
  try {
    return JsonHelper::FromJson<::GlobalProto>(text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("load global config file fail: ") + e.what());
  }
}

const LocalVerInfo& GlobalConfigComponent::LocalVerInfo() {
  if (!localVerInfo_) {
    localVerInfo_ = JsonHelper::FromJson<::LocalVerInfo>(GetLocalDevInfoConfig());
    // Called only when the record is first cached, so a sink plugged in later does not receive the
    // id.
    if (auto& sink = ChannelIdSink()) sink(localVerInfo_->resVer.channelId);
  }
  return *localVerInfo_;
}
