/*
 * Keeps the live text fields and buttons in one list per type, filled by the constructors and
 * emptied by the destructors, and runs the drawing and input passes over them. InputStage turns
 * mouse and touch changes into presses and releases; a release inside a pressed button goes
 * through Click to its listeners. Drawing follows list order, so a newer widget covers an older
 * one of its type.
 */
#include "engine/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"

namespace engine {
namespace {

// Live widgets in creation order (drawing order).
std::vector<InputField*>& Fields() {
  // Built on first call, so a widget constructed during static initialisation still finds a ready
  // list.
  static std::vector<InputField*> list;
  return list;
}
std::vector<Button*>& Buttons() {
  static std::vector<Button*> list;
  return list;
}

template <class T>
void Forget(std::vector<T*>& list, T* item) {
  // Erasing keeps the others in order; swapping with the last item would change what is drawn on
  // top.
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

ScreenRect ToScreenRect(const Vector4& r) { return ScreenRect{r.x, r.y, r.z, r.w}; }

// Where the label starts: centred in the rectangle, at least at its corner.
ScreenRect CentredText(const ScreenRect& r, const std::string& text, int fontSize) {
  const float width = static_cast<float>(Overlay::TextWidth(text, fontSize));
  const float height = static_cast<float>(fontSize);
  const float x = r.x + std::max(0.0f, (r.width - width) / 2.0f);
  const float y = r.y + std::max(0.0f, (r.height - height) / 2.0f);
  // The size is what remains from the start to the far edges: for x 10, width 160 and text 60
  // wide, the start is 60 and the width 110.
  return ScreenRect{x, y, r.x + r.width - x, r.y + r.height - y};
}

// Byte length of the first `limit` UTF-8 sequences of text.
std::size_t PrefixOfSequences(const std::string& text, int limit) {
  std::size_t at = 0;
  for (int n = 0; n < limit && at < text.size(); ++n) {
    // Steps over the lead byte, then over continuation bytes (binary 10xxxxxx): a two-byte letter
    // followed by "a" with limit 1 gives 2.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u) ++at;
  }
  return at;
}

}  // namespace

// ---- InputField ----

InputField::InputField() { Fields().push_back(this); }
InputField::~InputField() { Forget(Fields(), this); }

void InputField::set_text(std::string text) {
  if (characterLimit_ > 0) text.resize(PrefixOfSequences(text, characterLimit_));
  text_ = std::move(text);
}

void InputField::set_characterLimit(int limit) {
  // A negative limit becomes 0, which means no limit.
  characterLimit_ = std::max(0, limit);
  // Cuts the present text to the new limit. Raising the limit later does not bring back what was
  // cut.
  set_text(std::move(text_));
}

void InputField::RegisterComponentType() {
  // Text and limit go through their setters, so the limit holds whichever of the two is read
  // first.
  ComponentRegistry::Register<InputField>("InputField")
      .Custom(
          "text",
          [](InputField& f, const Json& j, ReferenceReader&) {
            if (!j.is_string()) return false;
            f.set_text(j.get<std::string>());
            return true;
          },
          [](const InputField& f, ReferenceWriter&) { return Json(f.text()); })
      .Custom(
          "characterLimit",
          [](InputField& f, const Json& j, ReferenceReader&) {
            if (!j.is_number_integer()) return false;
            f.set_characterLimit(j.get<int>());
            return true;
          },
          [](const InputField& f, ReferenceWriter&) { return Json(f.characterLimit()); })
      .Field("rect", &InputField::rect)
      .Field("fontSize", &InputField::fontSize);
}

void InputField::DrawAll() {
  for (InputField* f : Fields()) {
    if (!f->isActiveAndEnabled()) continue;
    const ScreenRect r = ToScreenRect(f->rect);
    Canvas::FillRect(r, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    if (f->fontSize < 1 || f->text_.empty()) continue;
    // Left aligned with a small margin, centred in height.
    const float top = r.y + std::max(0.0f, (r.height - static_cast<float>(f->fontSize)) / 2.0f);
    // Taking 8 from the width leaves the same 4 pixel margin on the right as on the left.
    const ScreenRect text{r.x + 4.0f, top, r.width - 8.0f, r.y + r.height - top};
    Overlay::Label(text, f->text_, f->fontSize, Vector4(0.0f, 0.0f, 0.0f, 1.0f));
  }
}

// ---- Button ----

Button::Button() { Buttons().push_back(this); }
Button::~Button() { Forget(Buttons(), this); }

bool Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return false;
  // A listener may destroy this button, so no member may be touched after this call.
  onClick.Fire();
  return true;
}

bool Button::Contains(const Vector2& p) const {
  // The right and bottom edges are outside, so a point on the border of two adjoining buttons hits
  // only one.
  return p.x >= rect.x && p.y >= rect.y && p.x < rect.x + rect.z && p.y < rect.y + rect.w;
}

void Button::RegisterComponentType() {
  ComponentRegistry::Register<Button>("Button")
      .Field("interactable", &Button::interactable)
      .Field("label", &Button::label)
      .Field("rect", &Button::rect)
      .Field("fontSize", &Button::fontSize);
}

void Button::InputStage() {
  if (Buttons().empty()) return;
  struct Event {
    bool down;
    Vector2 at;  // origin top left
  };
  // At most three are added in a frame, as the touch has a single phase.
  Event events[4];
  int count = 0;
  const float height = static_cast<float>(Screen::height());
  // Input counts y from the bottom and the rectangles from the top: at height 600, y 580 becomes
  // 20.
  auto add = [&](bool down, float x, float y) { events[count++] = Event{down, Vector2(x, height - y)}; };
  const Vector3 mouse = Input::mousePosition();
  // The press is queued before the release, so a click that starts and ends within one frame still
  // counts.
  if (Input::GetMouseButtonDown(0)) add(true, mouse.x, mouse.y);
  if (Input::GetMouseButtonUp(0)) add(false, mouse.x, mouse.y);
  if (Input::touchCount() > 0) {
    const Touch touch = Input::GetTouch(0);
    if (touch.phase == TouchPhase::Began) add(true, touch.position.x, touch.position.y);
    if (touch.phase == TouchPhase::Ended) add(false, touch.position.x, touch.position.y);
  }
  if (count == 0) return;

  // A listener may create or destroy buttons: walk a snapshot, skipping those gone meanwhile.
  static std::vector<Handle<Button>> snapshot;
  for (int e = 0; e < count; ++e) {
    snapshot.clear();
    // Taken anew for each event, so buttons created by one event's listeners take part in the
    // next.
    for (Button* b : Buttons()) snapshot.push_back(Handle<Button>::From(b));
    for (const Handle<Button>& h : snapshot) {
      Button* b = h.get();
      if (b == nullptr) continue;
      if (events[e].down) {
        // Assigned on both outcomes, so a press elsewhere clears an old one. Overlapping buttons
        // under the point are all pressed.
        b->pressed_ = b->interactable && b->isActiveAndEnabled() && b->Contains(events[e].at);
      } else if (b->pressed_) {
        // Cleared before Click, because the button may no longer exist afterwards.
        b->pressed_ = false;
        if (b->Contains(events[e].at)) b->Click();
      }
    }
  }
  snapshot.clear();
}

void Button::DrawAll() {
  for (Button* b : Buttons()) {
    if (!b->isActiveAndEnabled()) continue;
    const ScreenRect r = ToScreenRect(b->rect);
    const float shade = b->interactable ? 0.85f : 0.55f;
    Canvas::FillRect(r, Vector4(shade, shade, shade, 1.0f));
    if (b->fontSize < 1 || b->label.empty()) continue;
    Overlay::Label(CentredText(r, b->label, b->fontSize), b->label, b->fontSize, Vector4(0.0f, 0.0f, 0.0f, 1.0f));
  }
}

}  // namespace engine
