#pragma once
// Effect graphs and line renderers as state (nothing drawn).
//
// A VisualEffect exposes named float and vector properties that the game sets each frame (a
// beam's "StartPoint" and "EndPoint") and plays or stops. Setting a property the graph does not
// expose yet adds it: authored graphs are not checked against a schema. VisualEffect::InHierarchy
// finds the graphs below an object in pre-order (the object first, then each child's subtree in
// child order), inactive objects included, so component i of a model is always the same graph.
//
// A LineRenderer holds the points of a drawn line (world space by default), its widths and
// end colours (linear RGBA), and whether it is drawn (`enabled`).

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class VisualEffect : public Component {
public:
  VisualEffect() { set_name("VisualEffect"); }
  const char* TypeName() const override { return "VisualEffect"; }

  bool playOnAwake = false;

  void SetFloat(std::string_view name, float value);
  void SetVector3(std::string_view name, const Vector3& value);
  // 0 (or the zero vector) for a property never set.
  float GetFloat(std::string_view name) const;
  Vector3 GetVector3(std::string_view name) const;
  bool HasVector3(std::string_view name) const;

  void Play();
  void Stop();
  bool isPlaying() const { return playing_; }
  // Play calls since the component was made (a restart counts).
  int playCount() const { return plays_; }

  // The graphs of the object's hierarchy in pre-order, inactive ones included; empty for null.
  static std::vector<VisualEffect*> InHierarchy(const GameObject* root);
  static VisualEffect* FirstInHierarchy(const GameObject* root);

protected:
  void OnEnable() override;

private:
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Vector3, std::less<>> vectors_;
  bool playing_ = false;
  int plays_ = 0;
};

class LineRenderer : public Component {
public:
  LineRenderer() { set_name("LineRenderer"); }
  const char* TypeName() const override { return "LineRenderer"; }

  float startWidth = 0.1f;
  float endWidth = 0.1f;
  bool useWorldSpace = true;
  bool enabled = true;
  Vector4 startColor{1.0f, 1.0f, 1.0f, 1.0f};
  Vector4 endColor{1.0f, 1.0f, 1.0f, 1.0f};

  int positionCount() const { return static_cast<int>(positions_.size()); }
  // Grows or shrinks the point list; new points are the zero vector. Negative counts give 0.
  void set_positionCount(int count);
  // Indices outside the list are refused with an error line (set) or read as zero (get).
  void SetPosition(int index, const Vector3& position);
  Vector3 GetPosition(int index) const;

private:
  std::vector<Vector3> positions_;
};

void RegisterVisualEffectComponents();

}  // namespace engine
