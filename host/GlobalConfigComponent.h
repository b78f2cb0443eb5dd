#pragma once
// The one holder of the boot records (read from the boot configuration object "KV") and of the
// server records that the start-up update flow fetches.
//
// The holder is made at its first use; making it reads the core-script list. When that fails,
// the failure is kept: every later use fails with the same error for the rest of the process
// (until ResetForTests), it is not retried.

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "host/VersionRecords.h"

class GlobalConfigComponent {
public:
  // The holder; throws the kept construction failure ("load devinfo config file fail: ...").
  static GlobalConfigComponent* Instance();

  // The boot address text: on a Windows desktop build "GlobalProto.txt" of the hot-update
  // folder when it exists, else the asset "GlobalProto" of "KV". Throws
  // "load global config file fail: <cause>".
  static std::string GetGlobal();
  // The player's named update server: while set (a "host:port" text), GetGlobal's record names
  // it as both "Address" and "UpdateConfigAddress", the rest of the record as it is. Empty: none.
  static void SetServerOverride(std::string address);
  // The text of the asset "Version" of "KV"; throws "load devinfo config file fail: <cause>".
  static std::string GetLocalDevInfoConfig();
  // The text of the core-script list asset ("CoreScripts"); throws like GetLocalDevInfoConfig.
  static std::string ReadCoreScriptList();

  // Parsed anew on every access. Assigning is accepted and changes nothing.
  ::GlobalProto GlobalProto() const;
  void SetGlobalProto(const ::GlobalProto&) {}

  // The packaged version record, read and cached on first success; the first success hands
  // resVer.channelId to the platform bridge. A failed read caches nothing (the next one retries).
  const ::LocalVerInfo& LocalVerInfo();
  void SetLocalVerInfo(const ::LocalVerInfo&) {}

  // Receives the channel id of the packaged record once (the platform bridge plugs in here).
  static std::function<void(int)>& ChannelIdSink();

  std::map<std::string, int> CoreScriptFiles;
  std::optional<HostUpdateDict> hostUpdateInfo;
  std::optional<ServerDataDict> ServerInfo;
  std::string ServerInfoStr;

  const std::optional<HostUpdateDict>& GetHostUpdateInfo() const { return hostUpdateInfo; }
  void SetHostUpdateInfo(std::optional<HostUpdateDict> data) { hostUpdateInfo = std::move(data); }
  const std::optional<ServerDataDict>& GetServerInfo() const { return ServerInfo; }
  void SetServerInfo(std::optional<ServerDataDict> data) { ServerInfo = std::move(data); }
  void SetServerInfoStr(std::string data) { ServerInfoStr = std::move(data); }

  // Tests: forget the holder, a kept failure and the server override; the next use makes a new one.
  static void ResetForTests();

private:
  GlobalConfigComponent();

  std::optional<::LocalVerInfo> localVerInfo_;

private:
  // The record's text as stored (GetGlobal without the override).
  static std::string ReadGlobal();
};
