/*
 * Holds the game clock, the application flags and the quality settings in three static structs
 * that the static methods read and write. BeginFrame advances scaled and unscaled time once per
 * call. BeginFixedStep and EndFixedStep bracket a fixed step, during which the general time and
 * delta getters answer from the fixed clock. Real time is separate: it comes from the steady clock
 * or an injected function and does not depend on frames.
 */
#include "engine/core/time.h"

#include <chrono>
#include <string>

#include "engine/core/log.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
// Set once during static initialisation and untouched by Reset, so real time keeps counting across
// resets.
const Clock::time_point kProcessStart = Clock::now();

struct TimeState {
  // The running sums are doubles because floats lose small steps. At 524288 seconds neighbouring
  // floats are 0.0625 apart, so adding a 0.016 frame would change nothing.
  double time = 0.0;
  double unscaledTime = 0.0;
  double fixedTime = 0.0;
  float deltaTime = 0.0f;
  float unscaledDeltaTime = 0.0f;
  float fixedDeltaTime = 0.02f;
  float timeScale = 1.0f;
  int frameCount = 0;
  bool inFixed = false;
  std::function<double()> clock;
};

// A function-local static is built on first use, so static initialisers in other source files can
// already call Time.
TimeState& T() {
  static TimeState state;
  return state;
}

struct AppState {
  int targetFrameRate = -1;
  std::string streamingAssetsPath = "StreamingAssets";
  std::string persistentDataPath = "PersistentData";
  std::string dataPath = ".";
  bool focused = true;
  bool paused = false;
  bool quitRequested = false;
  std::string lastURL;
};

AppState& A() {
  static AppState state;
  return state;
}

struct QualityState {
  int maxQueuedFrames = 2;
  int vSyncCount = 0;
};

QualityState& Q() {
  static QualityState state;
  return state;
}

}  // namespace

float Time::deltaTime() { return T().inFixed ? T().fixedDeltaTime : T().deltaTime; }
float Time::unscaledDeltaTime() { return T().unscaledDeltaTime; }
float Time::fixedDeltaTime() { return T().fixedDeltaTime; }

void Time::set_fixedDeltaTime(float seconds) {
  // Written as a negated comparison so that NaN is refused too: every ordered comparison with NaN
  // is false.
  if (!(seconds > 0.0f)) {
    Debug::LogError("Time.fixedDeltaTime must be above 0, got " + std::to_string(seconds));
    return;
  }
  T().fixedDeltaTime = seconds;
}

float Time::timeScale() { return T().timeScale; }

void Time::set_timeScale(float scale) {
  // Zero is accepted and freezes scaled time, while unscaledTime keeps running. NaN is refused
  // along with negatives.
  if (!(scale >= 0.0f)) {
    Debug::LogError("Time.timeScale cannot be negative, got " + std::to_string(scale));
    return;
  }
  T().timeScale = scale;
}

float Time::time() { return static_cast<float>(timeAsDouble()); }
double Time::timeAsDouble() { return T().inFixed ? T().fixedTime : T().time; }
float Time::fixedTime() { return static_cast<float>(T().fixedTime); }
double Time::fixedTimeAsDouble() { return T().fixedTime; }
float Time::unscaledTime() { return static_cast<float>(T().unscaledTime); }
float Time::realtimeSinceStartup() { return static_cast<float>(realtimeSinceStartupAsDouble()); }

double Time::realtimeSinceStartupAsDouble() {
  // The injected clock's value is returned as it is, without subtracting kProcessStart, so it must
  // already count from start-up.
  if (T().clock) return T().clock();
  return std::chrono::duration<double>(Clock::now() - kProcessStart).count();
}

int Time::frameCount() { return T().frameCount; }
bool Time::inFixedTimeStep() { return T().inFixed; }
void Time::SetRealtimeClock(std::function<double()> clock) { T().clock = std::move(clock); }

void Time::BeginFrame(float unscaledDelta) {
  TimeState& t = T();
  // A negative or NaN delta becomes 0, so neither clock runs backwards; the frame is still
  // counted.
  if (!(unscaledDelta > 0.0f)) unscaledDelta = 0.0f;
  t.unscaledDeltaTime = unscaledDelta;
  // The scale is sampled here, so a later set_timeScale first shows in the next frame. A 0.02
  // second frame at scale 0.5 gives a deltaTime of 0.01.
  t.deltaTime = unscaledDelta * t.timeScale;
  t.time += t.deltaTime;
  t.unscaledTime += unscaledDelta;
  ++t.frameCount;
}

void Time::BeginFixedStep() {
  // Time advances on entry, so code in the very first step reads 0.02 with the default length, not
  // 0.
  T().fixedTime += T().fixedDeltaTime;
  T().inFixed = true;
}

// Has to follow each BeginFixedStep; until it runs, time() and deltaTime() keep answering with
// fixed values.
void Time::EndFixedStep() { T().inFixed = false; }

// A fake clock belongs to the test that installed it: the reset drops it too.
void Time::Reset() { T() = TimeState{}; }

int Application::targetFrameRate() { return A().targetFrameRate; }
void Application::set_targetFrameRate(int fps) { A().targetFrameRate = fps; }
// The reference points into the shared state, so a later set_streamingAssetsPath changes what its
// holder sees. Copy the string to keep the old path. The other string getters work the same way.
const std::string& Application::streamingAssetsPath() { return A().streamingAssetsPath; }
void Application::set_streamingAssetsPath(std::string path) { A().streamingAssetsPath = std::move(path); }
const std::string& Application::persistentDataPath() { return A().persistentDataPath; }
void Application::set_persistentDataPath(std::string path) { A().persistentDataPath = std::move(path); }
const std::string& Application::dataPath() { return A().dataPath; }
void Application::set_dataPath(std::string path) { A().dataPath = std::move(path); }
bool Application::isFocused() { return A().focused; }
bool Application::isPaused() { return A().paused; }
// Only raises a flag, so the caller carries on running. The flag stays up until Reset.
void Application::Quit() { A().quitRequested = true; }
bool Application::quitRequested() { return A().quitRequested; }
void Application::OpenURL(const std::string& url) { A().lastURL = url; }
const std::string& Application::lastOpenedURL() { return A().lastURL; }
void Application::SetFocusState(bool focused) { A().focused = focused; }
void Application::SetPauseState(bool paused) { A().paused = paused; }

void Application::Reset() {
  // Folders are configuration of the run, not state: they survive a reset.
  AppState& a = A();
  // These values repeat the initialisers in AppState, so a changed default has to be changed in
  // both places.
  a.targetFrameRate = -1;
  a.focused = true;
  a.paused = false;
  a.quitRequested = false;
  a.lastURL.clear();
}

int QualitySettings::maxQueuedFrames() { return Q().maxQueuedFrames; }
void QualitySettings::set_maxQueuedFrames(int frames) { Q().maxQueuedFrames = frames; }
int QualitySettings::vSyncCount() { return Q().vSyncCount; }
void QualitySettings::set_vSyncCount(int count) { Q().vSyncCount = count; }
void QualitySettings::Reset() { Q() = QualityState{}; }

}  // namespace engine
