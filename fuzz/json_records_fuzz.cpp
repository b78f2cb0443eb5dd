// JSON records: every version and update record (the local files and the update servers' replies),
// and one with every field kind and a free-form member.
#include <map>
#include <optional>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/JsonHelper.h"
#include "host/VersionRecords.h"

namespace {

// Puts the field kinds side by side: a nested record, containers, an optional, narrow and wide
// numbers, and free-form JSON.
struct Everything {
  ResVer resVer;
  std::vector<int> list;
  std::map<std::string, std::vector<std::string>> dict;
  std::optional<std::string> note;
  long long stamp = 0;
  // A number such as 70000 is valid JSON but does not fit here, where the largest value is usually
  // 65535.
  unsigned short small = 0;
  float rate = 0;
  double exact = 0;
  bool flag = false;
  JsonHelper::Dynamic extra;
  nlohmann::json plain;
  std::vector<LocalVerInfo> history;
  JSON_FIELDS(Everything, resVer, list, dict, note, stamp, small, rate, exact, flag, extra, plain, history)
};

// Reads text as T, then writes the value and reads that back. The two values are not compared.
// Only JsonHelper::Error counts as a refusal; another exception type escapes and ends the run.
template <class T>
void Read(std::string_view text) {
  try {
    T value = JsonHelper::FromJson<T>(text);
    (void)JsonHelper::FromJson<T>(JsonHelper::ToJson(value));
  } catch (const JsonHelper::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  // A view of the input without a copy or a terminating NUL, so readers must go by its length.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Read<ResVer>(text);
  Read<LocalVerInfo>(text);
  Read<GlobalProto>(text);
  Read<ServerInfo>(text);
  Read<Zips>(text);
  Read<HostInfoConfig>(text);
  Read<ServerDataDict>(text);
  Read<HostInfoNew>(text);
  Read<HostUpdateDict>(text);
  Read<LocalLastHotVersionInfo>(text);
  Read<FileVersionInfo>(text);
  Read<VersionConfig>(text);
  Read<TextDateItem>(text);
  Read<CoreScriptList>(text);
  Read<Everything>(text);
  (void)JsonHelper::FormatJson(text);
  return 0;
}
