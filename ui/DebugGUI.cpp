/*
 * Counts Update calls while shown, turns the count into a rate after each window of real time, and
 * lets an overlay drawer, registered in Awake and removed in OnDestroy, print the latest rate.
 */
#include "ui/DebugGUI.h"

#include <cstdio>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"

std::string DebugGUI::FormatRate(float rate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(rate));
  return buf;
}

std::string DebugGUI::Label() const { return "FPS: " + FormatRate(m_FPS); }

void DebugGUI::Show(bool open) {
  // A repeated call while already open keeps the running window, so it cannot hold back the next
  // rate.
  if (open && !m_IsOpen) {
    m_FrameUpdate = 0;
    m_LastUpdateShowTime = engine::Time::realtimeSinceStartup();
  }
  m_IsOpen = open;
}

void DebugGUI::Awake() {
  drawer_ = engine::Overlay::AddDrawer([this] { Draw(); });
}

void DebugGUI::Start() { engine::Application::set_targetFrameRate(60); }

void DebugGUI::Update() {
  if (!m_IsOpen) return;
  ++m_FrameUpdate;
  const float now = engine::Time::realtimeSinceStartup();
  const float elapsed = now - m_LastUpdateShowTime;
  if (elapsed >= m_UpdateShowDeltaTime) {
    // Divides by the time really measured, not the nominal window: 30 frames in 0.6 s give 50.
    m_FPS = static_cast<float>(m_FrameUpdate) / elapsed;
    m_FrameUpdate = 0;
    m_LastUpdateShowTime = now;
  }
}

void DebugGUI::Draw() const {
  if (!m_IsOpen || !enabled() || gameObject() == nullptr || !gameObject()->activeInHierarchy()) return;
  const float x = static_cast<float>(engine::Screen::width() / 2 + 40);
  engine::Overlay::Label(engine::ScreenRect{x, 0.0f, 200.0f, 200.0f}, Label(), 40, engine::Vector4(1.0f, 0.0f, 0.0f, 1.0f));
}

void DebugGUI::OnDestroy() {
  // The drawer captures this, so it must not outlive the component.
  if (drawer_ != 0) engine::Overlay::RemoveDrawer(drawer_);
  drawer_ = 0;
}
