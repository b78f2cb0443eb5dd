#pragma once
// Analytics: records (start-up, resource update, application update, login milestones) queued
// as text lines and sent in batches to the game's log server by HTTP GET
// "http://<log server>/upload_log_interface?uuid=<UDID>&table_name=client&data=<lines as JSON>".
//
// A line: local date; local date and time; "0"; UUID; UDID; "0"; "0"; channel id (or "null");
// packaged version "<name>_<code>"; the same date and time; the sequence number; the record id;
// then the record's own fields, joined by ";", ending in "\n". The sequence number comes from
// the preference "eventtime" (default 1), saved at once as n + 1.
//
// Init() attaches the send step to GameLoop.onUpdate and starts the error capture. The step
// sends when lines wait and either the clock passed the next-send mark or more than
// MaxSingleCount lines wait; it empties the list whatever the upload does (a failed upload is not
// retried) and sets the mark 5 ms ahead. Records waiting or in flight when the application
// shuts down (or leaves for an address) are kept in "<persistent>/analytics_unsent.json" and
// queued first at the next Init().

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Singleton.h"

// The seam to the HTTP client: one GET, its outcome reported on the main thread (now or later).
class AnalyticsUploader {
public:
  virtual ~AnalyticsUploader() = default;
  virtual void Get(const std::string& url, std::function<void(bool ok)> done) = 0;
};

class GrowingManager : public Singleton<GrowingManager> {
public:
  GrowingManager();
  ~GrowingManager() override;

  void Init() override;

  void AddGrowingData(const std::string& content);

  // Records (the fields after the id).
  void AppActive();                                                              // 100
  void AppActiveToLoading();                                                     // 101
  void HotUpdate(const std::string& id, const std::string& upToVersion, const std::string& isNeedUpdate);  // 104-107
  void CheckUpdataApp(const std::string& checkResult, const std::string& needUpdate);                       // 108
  void UserUpdateApp(const std::string& updateApp, const std::string& buttonName);                          // 109
  void LoginAccount(const std::string& time, const std::string& netWordType, const std::string& loadingType);  // 110
  void AccountLoginOver(const std::string& time, int errorKey);                 // 111
  void ChangeAccountLogin(const std::string& time, const std::string& loginType);  // 111
  void WeChatLogin();                                                            // 112
  void WeChatLoginOver(int result, int code, const std::string& openId);         // 113
  void SendChangeAccount(const std::string& name);                               // 115
  // Error records: built and not sent. ClientError keeps the last kKeptErrors texts.
  void NetworkError(const std::string& scene, const std::string& errorMsg);
  void ClientError(const std::string& scene, const std::string& errorMsg);
  static constexpr std::size_t kKeptErrors = 32;
  const std::deque<std::string>& capturedErrors() const { return capturedErrors_; }

  // Accounts and counters kept in the preferences.
  int ClientCountId() const;
  void SetClientCountId(int value);
  std::string ClientUID() const;
  void SetClientUID(const std::string& uid);
  int GetActiveCount() const;
  void SetActiveCount(int count);
  std::string GetFirstStartTime() const;
  static std::string GetTimeStamp();
  void SetLoginType(const std::string& type);
  std::string GetLoginType() const;
  void SetWeiXinOpenId(const std::string& value);
  std::string GetWeiXinOpenId() const;
  std::string GetUid() const { return ClientUID(); }
  static std::string GetNetworkName(int apnType);
  void CheckUpdateRes(const std::string&, bool) {}

  // The per-frame send step.
  void SendStep();
  // The waiting lines as a JSON array of strings, percent-encoded (RFC 3986, upper-case hex).
  static std::string DataToUrl(const std::vector<std::string>& lines);
  static std::string PercentEncode(const std::string& text);
  // Writes the waiting and in-flight lines to the unsent-records file (removes it when none).
  void KeepUnsentForNextStart();
  static std::string UnsentFilePath();

  // The log server of the server information ("host" or "host:port"); none until the update
  // flow knows it. A send without it fails and drops the lines.
  static void SetLogServer(std::optional<std::string> logIp);
  // The uploader (an HTTP client); by default one that fails every upload.
  static void SetUploader(std::shared_ptr<AnalyticsUploader> uploader);
  // The target version of the update information, for record 107 at the game start.
  static void SetLatestVersion(std::string version);
  // Where field 9 comes from; by default the packaged version record.
  static void SetVersionSource(std::function<std::string()> source);
  static const std::string& LatestVersion();

  std::vector<std::string> GrowingDataList;
  int MaxSingleCount = 15;
  int UpdateTime = 5;
  std::int64_t LastCheckTime = 0;
  double APP_Active_Time = 0;

  static void ResetForTests();

private:
  void AddRecord(const std::string& id, const std::vector<std::string>& fields);
  void OnUploadDone(std::uint64_t batch, bool ok);
  std::vector<std::string> Unsent() const;

  std::map<std::uint64_t, std::vector<std::string>> inFlight_;
  std::uint64_t nextBatch_ = 1;
  bool unsentKept_ = false;
  bool initialised_ = false;
  std::deque<std::string> capturedErrors_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
