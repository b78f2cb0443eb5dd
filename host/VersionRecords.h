#pragma once
// The records of the start-up and update flow. Plain records, read and written through
// JsonHelper: members matched by exact name, unknown members skipped, missing members keep the
// defaults below, a member of the wrong type fails the whole read; written compactly with every
// field in declaration order. Absent lists and maps read as empty.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/file.h"
#include "host/JsonHelper.h"

// One version.
struct ResVer {
  std::string name;
  int code = 0;
  int channelId = 0;
  JSON_FIELDS(ResVer, name, code, channelId)
};

// The packaged version record: the text asset "Version" of the boot configuration object.
struct LocalVerInfo {
  ResVer resVer;
  JSON_FIELDS(LocalVerInfo, resVer)
};

// The boot address record: the text asset "GlobalProto" (which also carries "ConfigData").
struct GlobalProto {
  std::string ConfigKey;
  std::string Address;
  std::string UpdateConfigAddress;
  JSON_FIELDS(GlobalProto, ConfigKey, Address, UpdateConfigAddress)
};

// The login-server reply: the server dictionary as embedded JSON text.
struct ServerInfo {
  std::string data_dict;
  JSON_FIELDS(ServerInfo, data_dict)
};

struct Zips {
  int name = 0;
  std::int64_t size = 0;
  JSON_FIELDS(Zips, name, size)
};

struct HostInfoConfig {
  std::string name;
  int code = 0;
  std::vector<Zips> zips;
  JSON_FIELDS(HostInfoConfig, name, code, zips)
};

// The server dictionary; the system reads only log_ip and user_debug_list.
struct ServerDataDict {
  std::string gate_ip;
  std::string log_ip;
  std::string res_ip;
  int is_house = 0;
  int ani_addiction = 0;
  std::string download_url;
  std::optional<HostInfoConfig> hot_update;
  std::vector<HostInfoConfig> hot_update_version;
  std::map<std::string, std::string> need_update_version;
  std::vector<int> user_debug_list;
  JSON_FIELDS(ServerDataDict, gate_ip, log_ip, res_ip, is_house, ani_addiction, download_url, hot_update,
              hot_update_version, need_update_version, user_debug_list)
};

// One resource package of the update information.
struct HostInfoNew {
  std::string name;
  int code = 0;
  std::string zip_name;
  int zip_size = 0;
  JSON_FIELDS(HostInfoNew, name, code, zip_name, zip_size)
};

// The update information, the reply of "/get_app_update_config".
struct HostUpdateDict {
  std::string new_app_version;
  int new_app_version_code = 0;
  std::string lastest_version;
  int lastest_version_code = 0;
  std::string app_download_url;
  std::string update_client_res_url;
  std::vector<HostInfoNew> res_info;
  JSON_FIELDS(HostUpdateDict, new_app_version, new_app_version_code, lastest_version, lastest_version_code,
              app_download_url, update_client_res_url, res_info)
};

// The local version record "HotVersion.json" at the top of the hot-update folder: exactly
// {"name":...,"code":...}.
struct LocalLastHotVersionInfo {
  std::string name;
  int code = 0;
  JSON_FIELDS(LocalLastHotVersionInfo, name, code)
};

// Replaces the record file whole (atomically), UTF-8 without byte-order mark. False, with a
// reason, when it cannot be written (a name that is not UTF-8 included); the old file then stays.
inline bool WriteLocalLastHotVersionInfo(const std::string& path, const LocalLastHotVersionInfo& record,
                                         std::string* error = nullptr) {
  std::string text;
  try {
    text = JsonHelper::ToJson(record);
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  return engine::File::WriteAllText(path, text, error);
}

struct FileVersionInfo {
  std::string File;
  std::string MD5;
  std::int64_t Size = 0;
  int selfVer = 0;
  JSON_FIELDS(FileVersionInfo, File, MD5, Size, selfVer)
};

// A per-file version list; TotalSize starts as the sum of the (empty) list's sizes, 0.
struct VersionConfig {
  std::string name;
  int code = 0;
  std::int64_t TotalSize = 0;
  std::map<std::string, FileVersionInfo> FileInfoDict;
  JSON_FIELDS(VersionConfig, name, code, TotalSize, FileInfoDict)
};

// One row of the update screen's tip table.
struct TextDateItem {
  std::string refence_index;
  std::string tip_alias;
  JSON_FIELDS(TextDateItem, refence_index, tip_alias)
};

// The core-script list of the boot configuration object.
struct CoreScriptList {
  std::vector<std::string> CorePaths;
  JSON_FIELDS(CoreScriptList, CorePaths)
};
