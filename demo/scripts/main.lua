-- Second entry script: the demo game's callbacks.
local json = require("cjson")

local frames = 0
local levels = {}

function init_game(mode)
  demo.log("init_game(%d): client version %s", mode, tostring(demo.version()))
  local loader = GameLoader.GetInstance()
  local settings = loader:LoadFileString("/Config/Game/settings.json")
  if settings then
    local s = json.decode(settings)
    demo.log("settings: title=%s, max_frames_log=%d", s.title, s.log_every)
    demo.log_every = s.log_every
  else
    demo.log("settings table missing")
  end
  demo.show_model()
  local group = loader:LoadFilesString("/Config/Demo/Levels/")
  if group then
    for i, text in ipairs(group) do
      levels[i] = json.decode(text)
      demo.log("level %d: %s (%d waves)", i, levels[i].name, levels[i].waves)
    end
  end
end

-- A model path: the bundle "demo_hero" (file "demo_hero.ab"), its template "demo_hero", and a key
-- of the template's named-node table.
function demo.show_model()
  APP.ABResources:LoadBundle("demo_hero.ab")
  local head = SceneObjectHelper.GetObjectInABPaths("demo_hero", {"Head"})
  if head then
    demo.log("model path demo_hero/Head: %s under %s", head.name, head.transform.parent.gameObject.name)
  else
    demo.log("model path demo_hero/Head not found")
  end
end

function demo.version()
  local ok, v = pcall(function() return APP.ClientVersion end)
  return ok and v or "unknown"
end

function update_game()
  frames = frames + 1
  if frames == 1 or frames % (demo.log_every or 60) == 0 then
    demo.log("update_game: frame %d", frames)
  end
end

function callback_on_application_pause(paused)
  demo.log("paused: %s", tostring(paused))
end

function callback_on_application_focus(focused)
  demo.log("focus: %s", tostring(focused))
end

demo.log("main.lua loaded")
