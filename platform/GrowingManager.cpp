/*
 * Turns start-up, update and login events into text lines, queues them and uploads them in
 * batches. The record methods hand their fields to AddRecord, which cleans them; AddGrowingData
 * puts the common columns in front and appends the line to GrowingDataList. When a send is due,
 * SendStep moves the whole list into inFlight_ and calls the uploader, whose answer ends in
 * OnUploadDone. Init() has to run first, since it attaches that step to the game loop. The log
 * server, uploader and version source live in State(), outside the instance.
 */
#include "platform/GrowingManager.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/safe_name.h"
#include "engine/io/file.h"
#include "engine/io/paths.h"
#include "engine/io/player_prefs.h"
#include "host/GlobalConfigComponent.h"
#include "host/GameLoop.h"
#include "host/GlobalConfigComponent.h"
#include "host/MiddleApi.h"
#include "host/TimeHelper.h"
#include "platform/AppMidManager.h"
#include "platform/LogErrorCatch.h"

namespace {

// An unset logServer, uploader or version selects the built-in choice: the server information,
// UnwiredUploader or the packaged version record.
struct Seams {
  std::optional<std::string> logServer;
  std::shared_ptr<AnalyticsUploader> uploader;
  std::string latestVersion;
  std::function<std::string()> version;
};
Seams& State() {
  static Seams s;
  return s;
}

class UnwiredUploader : public AnalyticsUploader {
public:
  // Answers before it returns, so SendStep must have registered the batch before it calls Get().
  void Get(const std::string&, std::function<void(bool)> done) override {
    engine::Debug::LogWarning("analytics upload: no HTTP client");
    done(false);
  }
};

AnalyticsUploader& Uploader() {
  // Created on demand, so passing null to SetUploader brings the failing default back.
  if (!State().uploader) State().uploader = std::make_shared<UnwiredUploader>();
  return *State().uploader;
}

// A free function, so that Init() and the destructor can name the same callback to Attach and
// Detach.
void SendStepOfInstance() { GrowingManager::GetInstance()->SendStep(); }

// Script-given fields never add or split fields of a line.
std::string Field(const std::string& text) {
  // Swaps character for character, so the length stays the same: "a;b\nc" becomes "a,b c".
  std::string out = text;
  for (char& c : out) {
    if (c == ';') c = ',';
    else if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

std::string Net() { return std::to_string(AppMidManager::Instance()->Device_GetApnType()); }

std::string PackagedVersion() {
  // A source that was set wins and runs outside the try, so its exceptions reach the caller.
  if (State().version) return State().version();
  try {
    const ResVer& v = GlobalConfigComponent::Instance()->LocalVerInfo().resVer;
    return v.name + "_" + std::to_string(v.code);
  } catch (const std::exception& e) {
    // The text "null" keeps the version column filled, so later columns don't shift.
    engine::Debug::LogError(std::string("analytics: no packaged version: ") + e.what());
    return "null";
  }
}

std::string Now() { return std::to_string(std::llround(TimeHelper::NowSeconds())); }

}  // namespace

GrowingManager::GrowingManager() = default;
GrowingManager::~GrowingManager() {
  // Without this the game loop would go on calling GetInstance() after this object is gone.
  if (initialised_) GameLoop::onUpdate.Detach(GameLoop::Hook::Callback::Function(&SendStepOfInstance));
}

void GrowingManager::Init() {
  if (!initialised_) {
    initialised_ = true;
    GameLoop::onUpdate.Attach(GameLoop::Hook::Callback::Function(&SendStepOfInstance));
    // Records kept from the last run go first.
    const std::string path = UnsentFilePath();
    // Lines read before a bad element stay in kept and are queued. The file is deleted even when
    // it can't be parsed, so the same records are not loaded again at a later start.
    if (engine::File::Exists(path)) {
      std::vector<std::string> kept;
      try {
        auto text = engine::File::ReadAllText(path);
        nlohmann::json j = nlohmann::json::parse(text.value_or("[]"));
        for (const auto& line : j) kept.push_back(line.get<std::string>());
      } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("analytics: unsent records unreadable: ") + e.what());
      }
      GrowingDataList.insert(GrowingDataList.begin(), kept.begin(), kept.end());
      engine::File::Delete(path);
    }
  }
  LogErrorCatch::GetInstance()->Init();
}

// Content goes into the line unchanged, separators included; AddRecord is where fields are
// cleaned. A direct caller has to pass text whose ";" really separate fields.
void GrowingManager::AddGrowingData(const std::string& content) {
  engine::Debug::Log("进入的内容是" + content);
  // One clock reading for both date fields: they agree also at midnight.
  const std::string dateTime = TimeHelper::NowString("yyyy-MM-dd HH:mm:ss");
  // The first ten characters are the "yyyy-MM-dd" part.
  const std::string date = dateTime.substr(0, 10);
  const int n = ClientCountId();
  // The next number is saved before the line is built, so a number is not reused if a later step
  // fails.
  SetClientCountId(n + 1);
  AppMidManager* bridge = AppMidManager::Instance();
  std::string channel = bridge->Device_GetChannelId();
  if (channel.empty()) channel = "null";
  const std::string uuid = bridge->Device_GetUUID();
  const std::string udid = bridge->Device_GetUDID();
  const std::string version = PackagedVersion();
  // Built twice from the same values: with masked ids for the log, with the real ids for the
  // queue.
  auto join = [&](const std::string& u, const std::string& d) {
    return date + ";" + dateTime + ";0;" + u + ";" + d + ";0;0;" + channel + ";" + version + ";" + dateTime + ";" +
           std::to_string(n) + ";" + content + "\n";
  };
  engine::Debug::Log("增加了的是" + join(MiddleApi::MaskForLog(uuid), MiddleApi::MaskForLog(udid)));
  GrowingDataList.push_back(join(uuid, udid));
}

// Joins id and cleaned fields: id "101" with the field "3.46" gives "101;3.46". The id itself is
// not cleaned.
void GrowingManager::AddRecord(const std::string& id, const std::vector<std::string>& fields) {
  std::string content = id;
  for (const std::string& f : fields) content += ";" + Field(f);
  AddGrowingData(content);
}

void GrowingManager::AppActive() {
  engine::Debug::Log("进入了激活");
  SetActiveCount(GetActiveCount() + 1);
  const std::string first = GetFirstStartTime();
  engine::Debug::Log("返回的时间戳是" + first);
  // GetFirstStartTime() falls back to the current time without storing it. Writing it back here
  // fixes the value of the first activation for later runs.
  engine::PlayerPrefs::SetString("firstStartTime", first);
  AppMidManager* bridge = AppMidManager::Instance();
  const std::string idfa = bridge->Device_GetIDFA();  // the bridge answers "" for none, never null
  AddRecord("100", {first, Net(), bridge->Device_GetDeviceName(), bridge->Device_GetUDID(), idfa});
  engine::Debug::Log("===activeData======100;" + first);
  // Start mark for AppActiveToLoading(), which therefore has to come after this method; otherwise
  // it measures from 0.
  APP_Active_Time = TimeHelper::NowSeconds();
}

void GrowingManager::AppActiveToLoading() {
  char elapsed[64];
  // Seconds with two decimals: 3.456 is recorded as "3.46".
  std::snprintf(elapsed, sizeof elapsed, "%.2f", TimeHelper::NowSeconds() - APP_Active_Time);
  engine::Debug::Log(std::string("截取出来的是--->") + elapsed);
  AddRecord("101", {elapsed});
  engine::Debug::Log(std::string("===AppActiveToLoading======101;") + elapsed);
}

// An empty isNeedUpdate leaves its field out instead of adding an empty one. With version "7" and
// network type 1, id "104" gives "104;7;1", or "104;7;1;0" when isNeedUpdate is "0".
void GrowingManager::HotUpdate(const std::string& id, const std::string& upToVersion, const std::string& isNeedUpdate) {
  std::vector<std::string> fields{upToVersion, Net()};
  if (!isNeedUpdate.empty()) fields.push_back(isNeedUpdate);
  AddRecord(id, fields);
}

void GrowingManager::CheckUpdataApp(const std::string& checkResult, const std::string& needUpdate) {
  AddRecord("108", {"0", checkResult, Net(), needUpdate});
}

void GrowingManager::UserUpdateApp(const std::string& updateApp, const std::string& buttonName) {
  AddRecord("109", {updateApp, buttonName});
}

// The network type comes from the caller here, not from Net().
void GrowingManager::LoginAccount(const std::string& time, const std::string& netWordType, const std::string& loadingType) {
  engine::Debug::Log("账号登录也进了" + time + "类型是" + loadingType);
  AddRecord("110", {time, netWordType, loadingType});
  engine::Debug::Log("登录的内容是110;" + Field(time));
}

// Shares id 111 and its five fields with ChangeAccountLogin. The fourth field tells them apart:
// "0" here, "2" there.
void GrowingManager::AccountLoginOver(const std::string& time, int errorKey) {
  AddRecord("111", {time, Net(), "5", "0", std::to_string(errorKey)});
  engine::Debug::Log("账号登录失败111;" + Field(time));
}

void GrowingManager::ChangeAccountLogin(const std::string& time, const std::string& loginType) {
  AddRecord("111", {time, Net(), loginType, "2", "null"});
  engine::Debug::Log("账号切换登录111;" + Field(time));
}

void GrowingManager::WeChatLogin() {
  AddRecord("112", {Net()});
  engine::Debug::Log("微信授权开始112");
}

void GrowingManager::WeChatLoginOver(int result, int code, const std::string& openId) {
  AddRecord("113", {Net(), std::to_string(result), std::to_string(code), openId});
  engine::Debug::Log("微信授权结束113");
}

void GrowingManager::SendChangeAccount(const std::string& name) { AddRecord("115", {name}); }

void GrowingManager::NetworkError(const std::string&, const std::string&) { engine::Debug::Log("进入网鹿异常"); }

// Bypasses AddRecord, so it cleans its fields itself. The text goes only to capturedErrors_, not
// to the upload queue; the 33rd entry pushes out the oldest.
void GrowingManager::ClientError(const std::string& scene, const std::string& errorMsg) {
  capturedErrors_.push_back("103;" + Field(scene) + ";" + Field(errorMsg));
  if (capturedErrors_.size() > kKeptErrors) capturedErrors_.pop_front();
}

int GrowingManager::ClientCountId() const { return engine::PlayerPrefs::GetInt("eventtime", 1); }
void GrowingManager::SetClientCountId(int value) {
  engine::PlayerPrefs::SetInt("eventtime", value);
  engine::PlayerPrefs::Save();
}
std::string GrowingManager::ClientUID() const { return engine::PlayerPrefs::GetString("uid", "0"); }
void GrowingManager::SetClientUID(const std::string& uid) {
  engine::PlayerPrefs::SetString("uid", uid);
  engine::PlayerPrefs::Save();
}
int GrowingManager::GetActiveCount() const { return engine::PlayerPrefs::GetInt("activeCount", 0); }
void GrowingManager::SetActiveCount(int count) { engine::PlayerPrefs::SetInt("activeCount", count); }
std::string GrowingManager::GetFirstStartTime() const { return engine::PlayerPrefs::GetString("firstStartTime", Now()); }
std::string GrowingManager::GetTimeStamp() { return Now(); }
void GrowingManager::SetLoginType(const std::string& type) { engine::PlayerPrefs::SetString("loginType", type); }
std::string GrowingManager::GetLoginType() const { return engine::PlayerPrefs::GetString("loginType", "null"); }
void GrowingManager::SetWeiXinOpenId(const std::string& value) { engine::PlayerPrefs::SetString("weixinOpenId", value); }
std::string GrowingManager::GetWeiXinOpenId() const { return engine::PlayerPrefs::GetString("weixinOpenId", "null"); }

// Values outside 1 to 4 give the text for "no network".
std::string GrowingManager::GetNetworkName(int apnType) {
  switch (apnType) {
    case 1: return "WiFi";
    case 2: return "2G";
    case 3: return "3G";
    case 4: return "4G";
    default: return "无网络";
  }
}

std::string GrowingManager::PercentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // The unsigned type matters: a negative char would give a negative index into hex for bytes from
  // 0x80 up. Each byte is encoded separately, so ";" (0x3B) becomes "%3B" and a three-byte
  // character becomes nine characters.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// One line holding "a" and a newline becomes %5B%22a%5Cn%22%5D. The replace handler substitutes
// invalid UTF-8; the default handler would throw, and SendStep would lose the batch.
std::string GrowingManager::DataToUrl(const std::vector<std::string>& lines) {
  return PercentEncode(nlohmann::json(lines).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void GrowingManager::SendStep() {
  if (GrowingDataList.empty()) return;
  const std::int64_t now = TimeHelper::ClientNow();
  // With MaxSingleCount 15, the 16th line makes a send due at once. Otherwise the clock must pass
  // the mark: after a send at 1000 the mark is 1005, and 1006 is the first time that qualifies.
  if (!(now > LastCheckTime || GrowingDataList.size() > static_cast<std::size_t>(MaxSingleCount))) return;
  std::vector<std::string> batch;
  // Takes all waiting lines, however many. List and mark change before anything can throw, so a
  // failing send is not repeated on every frame.
  batch.swap(GrowingDataList);
  LastCheckTime = now + UpdateTime;
  try {
    // The log server of the server information, unless one was set (tests, the update flow).
    std::optional<std::string> logServer = State().logServer;
    if (!logServer) {
      const GlobalConfigComponent* config = GlobalConfigComponent::Instance();
      if (config->ServerInfo) logServer = config->ServerInfo->log_ip;
    }
    // A server set to an empty string ends here too, as only an unset one falls back to the server
    // information.
    if (!logServer || logServer->empty()) throw std::runtime_error("no log server in the server information");
    const std::string udid = AppMidManager::Instance()->Device_GetUDID();
    const std::string query = "?uuid=" + PercentEncode(udid) + "&table_name=client&data=";
    const std::string base = "http://" + *logServer + "/upload_log_interface";
    // The log gets the masked id and a record count, not the real query.
    engine::Debug::Log("==发送消息==url==" + base + "?uuid=" + MiddleApi::MaskForLog(udid) + "&table_name=client&data=(" +
                       std::to_string(batch.size()) + " records)");
    const std::string url = base + query + DataToUrl(batch);
    const std::uint64_t id = nextBatch_++;
    // Registered before Get(), because the uploader may answer inside the call and OnUploadDone
    // then erases this entry.
    inFlight_[id] = std::move(batch);
    // Expires when the manager is destroyed, so a late answer doesn't touch a dead object.
    std::weak_ptr<int> alive = alive_;
    try {
      Uploader().Get(url, [this, alive, id](bool ok) {
        if (!alive.expired()) OnUploadDone(id, ok);
      });
    } catch (...) {
      // No answer is expected after a throw; a leftover entry would be written out as unsent by
      // KeepUnsentForNextStart().
      inFlight_.erase(id);
      throw;
    }
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("analytics upload failed, records dropped: ") + e.what());
  }
}

void GrowingManager::OnUploadDone(std::uint64_t batch, bool ok) {
  if (!ok) engine::Debug::LogWarning("analytics upload failed (not retried)");
  inFlight_.erase(batch);
  // If a file was already written, it is rewritten after the erase, so finished batches are not
  // queued again at the next start.
  if (unsentKept_) KeepUnsentForNextStart();
}

std::vector<std::string> GrowingManager::Unsent() const {
  std::vector<std::string> lines;
  // Batch ids rise and the map is sorted by them, so lines come out oldest first, with the waiting
  // ones last.
  for (const auto& [id, batch] : inFlight_) lines.insert(lines.end(), batch.begin(), batch.end());
  lines.insert(lines.end(), GrowingDataList.begin(), GrowingDataList.end());
  return lines;
}

std::string GrowingManager::UnsentFilePath() {
  return engine::JoinPath(engine::Application::persistentDataPath(), "analytics_unsent.json");
}

void GrowingManager::KeepUnsentForNextStart() {
  const std::vector<std::string> lines = Unsent();
  std::string error;
  if (lines.empty()) {
    engine::File::Delete(UnsentFilePath());
    unsentKept_ = false;
    return;
  }
  if (!engine::File::WriteAllText(UnsentFilePath(), nlohmann::json(lines).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), &error)) {
    engine::Debug::LogError("analytics: cannot keep unsent records: " + error);
    return;
  }
  // From now on OnUploadDone keeps the file in step with what is still open.
  unsentKept_ = true;
}

void GrowingManager::SetLogServer(std::optional<std::string> logIp) { State().logServer = std::move(logIp); }
void GrowingManager::SetUploader(std::shared_ptr<AnalyticsUploader> uploader) { State().uploader = std::move(uploader); }
void GrowingManager::SetLatestVersion(std::string version) { State().latestVersion = std::move(version); }
void GrowingManager::SetVersionSource(std::function<std::string()> source) { State().version = std::move(source); }
const std::string& GrowingManager::LatestVersion() { return State().latestVersion; }

void GrowingManager::ResetForTests() {
  Singleton<GrowingManager>::ResetForTests();
  // The settings outlive the instance, so they need their own reset.
  State() = Seams{};
}
