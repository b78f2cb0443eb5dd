#pragma once
// The frame-rate overlay on "GameLoader": while shown, counts frames and measures the rate over
// windows of real time; its overlay drawer writes "FPS: <rate>" in red at the top of the screen.

#include <cstdint>
#include <string>

#include "engine/core/behaviour.h"

class DebugGUI : public engine::ScriptBehaviour {
public:
  DebugGUI() { messages_ = kUpdate; }
  const char* TypeName() const override { return "DebugGUI"; }

  float m_FPS = 0.0f;
  float m_LastUpdateShowTime = 0.0f;
  float m_UpdateShowDeltaTime = 0.5f;
  std::int32_t m_FrameUpdate = 0;
  bool m_IsOpen = false;

  // Showing starts a new measuring window; hiding stops counting.
  void Show(bool open);
  // The label the overlay draws ("FPS: " + the rate in its default text form).
  std::string Label() const;
  // The rate as the number's default text form: up to 7 significant digits, no trailing zeros.
  static std::string FormatRate(float rate);

protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

private:
  void Draw() const;
  std::uint64_t drawer_ = 0;
};
