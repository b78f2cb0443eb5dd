/*
 * Builds the one descriptor through which the engine starts and resets the UI toolkit. The first
 * function registers types, per-frame work and the canvas drawer, all of which stay registered.
 * The second empties the toolkit's state and puts its configuration back to the defaults, so both
 * can run repeatedly.
 */
#include "engine/ui/module.h"

#include "engine/core/component_registry.h"
#include "engine/core/frame_driver.h"
#include "engine/core/time.h"
#include "engine/render/canvas.h"
#include "engine/ui/toolkit.h"
#include "engine/ui/ui_assets.h"
#include "engine/ui/widgets.h"

namespace engine {

const EngineModule& UIModule() {
  static const EngineModule module{
      "ui",
      [] {
        // The second function takes none of these registrations back, so running them again would
        // step the timers and draw the toolkit twice a frame.
        static bool done = false;
        if (done) return;
        done = true;
        ui::RegisterUIAssetTypes();
        ComponentRegistry::Register<ui::UIPanel>("UIPanel")
            .Field("packageName", &ui::UIPanel::packageName)
            .Field("componentName", &ui::UIPanel::componentName);
        InputField::RegisterComponentType();
        Button::RegisterComponentType();
        // After the core's input stage, which applies the frame's input.
        FrameDriver::AddStage(FrameStage::Input, [] { Button::InputStage(); });
        FrameDriver::AddStage(FrameStage::Animation, [] { ui::Timers::Step(Time::deltaTime()); });
        // One drawer for the whole toolkit and the widgets, kept for the life of the process.
        Canvas::AddDrawer([] {
          ui::Stage::Draw();
          InputField::DrawAll();
          Button::DrawAll();
        });
      },
      [] {
        ui::Timers::Clear();
        ui::UIPackage::RemoveAllPackages();
        ui::GRoot::ResetForEngine();
        ui::UIObjectFactory::ResetForEngine();
        ui::UIConfig::Fixed(ui::UIConfig::assetsFolder, ".");
        ui::UIConfig::Fixed(ui::UIConfig::resourcesFolder, "Resources");
        // Without a loader, AddPackageFromResources reads description files from the resources
        // folder again.
        ui::UIConfig::resourceLoader = nullptr;
        ui::UIConfig::resourceOrigin = "builtin";
        ui::UIConfig::defaultFont.clear();
      },
      nullptr,
  };
  return module;
}

}  // namespace engine
