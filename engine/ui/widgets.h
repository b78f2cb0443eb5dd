#pragma once
// The built-in widgets: a text field and a button as components of scene objects, each drawn on
// the canvas in a rectangle of screen pixels (x, y, width, height; origin top left, as the canvas
// draws). They are apart from the package toolkit (toolkit.h): a scene places them with their
// fields, code reads and sets them.
//
// A button clicks when the primary mouse button, or the first touch, goes down and comes up
// inside its rectangle while it is interactable and active and enabled (down inside, up
// outside: no click). Presses are read in the input stage of the frame, after the input is
// applied, so a click's listeners run before the frame's behaviours update.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/delegate.h"
#include "engine/core/math.h"

namespace engine {

class InputField : public Behaviour {
public:
  InputField();
  ~InputField() override;
  const char* TypeName() const override { return "InputField"; }

  // At most characterLimit characters (UTF-8 sequences) when it is above 0; set_text cuts the
  // rest off, never inside a sequence.
  const std::string& text() const { return text_; }
  void set_text(std::string text);
  int characterLimit() const { return characterLimit_; }
  void set_characterLimit(int limit);

  Vector4 rect{0.0f, 0.0f, 160.0f, 30.0f};
  int fontSize = 14;

  // Engine internal: scene fields.
  static void RegisterComponentType();
  static void DrawAll();

private:
  std::string text_;
  int characterLimit_ = 0;
};

class Button : public Behaviour {
public:
  Button();
  ~Button() override;
  const char* TypeName() const override { return "Button"; }

  // Runs when the button is clicked; listeners are called in the order added.
  ActionList<> onClick;
  bool interactable = true;
  std::string label;
  Vector4 rect{0.0f, 0.0f, 160.0f, 30.0f};
  int fontSize = 14;

  // Clicks from code: runs onClick when interactable and active and enabled; false otherwise.
  bool Click();
  // Whether a screen point (origin top left) lies inside the rectangle.
  bool Contains(const Vector2& screenTopLeft) const;

  // Engine internal: scene fields; the input stage's press tracking; the canvas drawer.
  static void RegisterComponentType();
  static void InputStage();
  static void DrawAll();

protected:
  void OnDisable() override { pressed_ = false; }

private:
  bool pressed_ = false;
};

}  // namespace engine
