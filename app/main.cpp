// The player: boots a packaged data folder, loads the start scene and runs frames.
//
//   game [--help] [--data DIR] [--persistent DIR] [--scene NAME] [--no-update] [--fast] [--frames N]
//        [--seconds S] [--screenshot N] [--screenshot-at TEXT]... [--screenshots DIR]
//        [--update-server HOST:PORT]

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "host/GameRoot.h"
#include "host/GlobalConfigComponent.h"
#include "host/PathHelper.h"
#include "ui/ScreenShot.h"
#include "ui/UIManager.h"

#ifndef GAME_DEFAULT_DATA_DIR
#define GAME_DEFAULT_DATA_DIR "demo/data"
#endif

namespace {

struct Options {
  bool help = false;
  std::string data = GAME_DEFAULT_DATA_DIR;
  std::string persistent;
  std::string scene;  // empty: the update scene, or "Init" when the run skips the update
  bool noUpdate = false;
  bool fast = false;
  std::optional<long> frames;
  std::optional<double> seconds;
  std::optional<long> screenshot;
  std::vector<std::string> screenshotAt;  // log texts, each taking one screenshot
  std::string screenshots;
  std::string updateServer;  // empty: the boot record's servers
};

// "host:port" with a host of letters, digits, dots and dashes and a port in 1..65535.
bool IsHostPort(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() - colon > 6) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  long port = 0;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    port = port * 10 + (text[i] - '0');
  }
  return port >= 1 && port <= 65535;
}

void Usage(std::ostream& out) {
  out << "usage: game [--help] [--data DIR] [--persistent DIR] [--scene NAME] [--no-update] [--fast] [--frames N]\n"
         "            [--seconds S] [--screenshot N] [--screenshot-at TEXT]... [--screenshots DIR]\n"
         "            [--update-server HOST:PORT]\n"
         "\n"
         "Boots a packaged data folder, loads the start scene and runs frames until the game quits.\n"
         "\n"
         "  --help            print this help and exit\n"
         "  --data DIR        the packaged data folder (default: " GAME_DEFAULT_DATA_DIR ")\n"
         "  --persistent DIR  the folder for saves and downloads (default: \"persistent\" beside the\n"
         "                    data folder); created when missing\n"
         "  --scene NAME      the scene to load first (default: the update screen \"Update\", or \"Init\"\n"
         "                    when the boot record names no update server or with --no-update)\n"
         "  --no-update       skip the start-up update and enter \"Init\" directly\n"
         "  --fast            run frames back to back with a fixed 1/60 s step instead of in real time\n"
         "  --frames N        stop after N frames (a whole number, 0 or more)\n"
         "  --seconds S       stop once S seconds of game time have passed (a finite number, 0 or more)\n"
         "  --screenshot N    save the whole screen as a PNG file at the end of frame N (1 or more)\n"
         "  --screenshot-at TEXT\n"
         "                    save the whole screen as a PNG file at the end of the frame after the first\n"
         "                    log line holding TEXT (not empty); may be given more than once\n"
         "  --screenshots DIR the folder screenshots go to (default: \"Screenshots\" in the persistent folder)\n"
         "  --update-server HOST:PORT\n"
         "                    the server the update screen asks, instead of the boot record's (which\n"
         "                    also makes the update screen the default first scene)\n";
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    try {
      if (a == "--help") {
        o.help = true;
      } else if (a == "--no-update") {
        o.noUpdate = true;
      } else if (a == "--fast") {
        o.fast = true;
      } else if (a == "--data" || a == "--persistent" || a == "--scene" || a == "--frames" || a == "--seconds" ||
                 a == "--screenshot" || a == "--screenshots" || a == "--update-server" || a == "--screenshot-at") {
        std::optional<std::string> v = value();
        if (!v) return std::nullopt;
        if (a == "--data") o.data = *v;
        if (a == "--persistent") o.persistent = *v;
        if (a == "--scene") o.scene = *v;
        if (a == "--screenshots") o.screenshots = *v;
        if (a == "--screenshot-at") {
          if (v->empty()) return std::nullopt;
          o.screenshotAt.push_back(*v);
        }
        if (a == "--update-server") {
          if (!IsHostPort(*v)) return std::nullopt;
          o.updateServer = *v;
        }
        // The whole text must be the number: "5x" or "nan" is refused, not read as 5 or run forever.
        std::size_t used = 0;
        if (a == "--frames") o.frames = std::stol(*v, &used);
        if (a == "--screenshot") o.screenshot = std::stol(*v, &used);
        if (a == "--seconds") o.seconds = std::stod(*v, &used);
        if ((a == "--frames" || a == "--seconds" || a == "--screenshot") && used != v->size()) return std::nullopt;
        if (a == "--seconds" && !std::isfinite(*o.seconds)) return std::nullopt;
      } else {
        return std::nullopt;
      }
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if ((o.frames && *o.frames < 0) || (o.seconds && *o.seconds < 0) || (o.screenshot && *o.screenshot < 1)) return std::nullopt;
  return o;
}

// The --screenshot-at texts not seen yet, and how many of them were seen since the last frame.
std::vector<std::string>& ShotTexts() {
  static std::vector<std::string> texts;
  return texts;
}
int shotsAsked = 0;

void PrintEntry(const engine::LogEntry& e) {
  std::fprintf(stderr, "[%s] %s\n", engine::LogTypeName(e.type), e.message.c_str());
  std::vector<std::string>& texts = ShotTexts();
  for (auto it = texts.begin(); it != texts.end();) {
    if (e.message.find(*it) != std::string::npos) {
      it = texts.erase(it);
      ++shotsAsked;
    } else {
      ++it;
    }
  }
  if (!e.stackTrace.empty() && e.type != engine::LogType::Log) std::fprintf(stderr, "%s\n", e.stackTrace.c_str());
}

// Where the screenshot behaviour wrote its last capture; empty when none.
std::string LastScreenshot() {
  engine::GameObject* cam = engine::GameObject::Find("GameLoader/Stage Camera");
  auto* s = cam != nullptr ? cam->GetComponent<ScreenShot>() : nullptr;
  return s != nullptr ? s->lastPath.string() : std::string();
}

// The update screen, unless the run skips it or the boot record names no update server.
std::string StartScene(bool noUpdate) {
  if (noUpdate) return "Init";
  try {
    if (GlobalConfigComponent::Instance()->GlobalProto().UpdateConfigAddress.empty()) return "Init";
  } catch (const std::exception& e) {
    std::fprintf(stderr, "game: %s; starting without the update\n", e.what());
    return "Init";
  }
  return "Update";
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> parsed = Parse(argc, argv);
  if (!parsed) {
    Usage(std::cerr);
    return 2;
  }
  if (parsed->help) {
    Usage(std::cout);
    return 0;
  }
  Options o = *parsed;
  ShotTexts() = o.screenshotAt;
  engine::Debug::SetSink(PrintEntry);

  std::error_code ec;
  const std::filesystem::path data = std::filesystem::absolute(o.data, ec);
  if (ec || !std::filesystem::is_directory(data)) {
    std::cerr << "game: no data folder at " << o.data << "\n";
    return 1;
  }
  std::filesystem::path persistent =
      o.persistent.empty() ? data.parent_path() / "persistent" : std::filesystem::absolute(o.persistent, ec);
  std::filesystem::create_directories(persistent, ec);
  PathHelper::SetFolders(data.string(), data.string(), persistent.string());
  if (!o.updateServer.empty()) GlobalConfigComponent::SetServerOverride(o.updateServer);
  if (!o.screenshots.empty()) ScreenShot::folderOverride = std::filesystem::absolute(o.screenshots, ec);

  GameRoot::Start();
  if (o.scene.empty()) o.scene = StartScene(o.noUpdate);
  if (engine::SceneManager::LoadScene(o.scene) == nullptr) return 1;

  using Clock = std::chrono::steady_clock;
  const float fixedDelta = 1.0f / 60.0f;
  long frame = 0;
  std::string shot;
  auto next = Clock::now();
  while (!engine::Application::quitRequested()) {
    if (o.frames && frame >= *o.frames) break;
    if (o.seconds && engine::Time::timeAsDouble() >= *o.seconds) break;
    // Asked before the frame: saved at its end.
    // One capture a frame: the screenshot behaviour keeps one path, and names of one second
    // differ by their suffix.
    const bool atText = shotsAsked > 0;
    if (atText) --shotsAsked;
    if ((o.screenshot && frame + 1 == *o.screenshot) || atText) {
      UIManager& ui = *UIManager::GetInstance();
      ui.CameraScreenShot(0, 0, ui.ScreenWidth(), ui.ScreenHeight());
    }
    if (o.fast) {
      engine::FrameDriver::Step(fixedDelta);
    } else {
      engine::FrameDriver::StepRealtime();
      const int fps = engine::Application::targetFrameRate();
      if (fps > 0) {
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
        std::this_thread::sleep_until(next);
        if (Clock::now() - next > std::chrono::milliseconds(250)) next = Clock::now();  // fell behind
      }
    }
    ++frame;
    // Every screenshot written (the flag's or the scripts'), as it is written.
    const std::string path = LastScreenshot();
    if (!path.empty() && path != shot) {
      shot = path;
      std::fprintf(stderr, "game: screenshot %s\n", shot.c_str());
    }
  }
  if ((o.screenshot || !o.screenshotAt.empty()) && shot.empty()) std::fprintf(stderr, "game: screenshot not written\n");
  GameRoot::Shutdown();
  std::fprintf(stderr, "game: %ld frames, %.2f s of game time\n", frame, engine::Time::timeAsDouble());
  return 0;
}
