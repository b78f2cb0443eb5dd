-- Second entry script: the demo game's callbacks.
local json = require("cjson")
-- The battle (demo.start_battle), a script of the archive like this one.
assert(loadstring(MiddleApi.getFileDataFromScript("battle.lua"), "@battle.lua"))()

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
  demo.show_device()
  demo.count_runs()
  demo.watch_video()
  assert(loadstring(MiddleApi.getFileDataFromScript("hall.lua") or "", "hall.lua"))()
  local group = loader:LoadFilesString("/Config/Demo/Levels/")
  if group then
    for i, text in ipairs(group) do
      levels[i] = json.decode(text)
      demo.log("level %d: %s (%d waves)", i, levels[i].name, levels[i].waves)
    end
  end
  -- The scene "Init" opens the hall, whose chosen map starts the battles; a scene without the
  -- hall's camera (the scene "Battle") goes straight to the battles.
  if GameObject.Find("HallCamera") then
    demo.open_hall()
  else
    demo.start_battle(demo.maps[1])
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

-- The platform bridge: device information from the host.
function demo.show_device()
  local bridge = APP.AppMidManager
  demo.log("device: %s, name %s, network type %d", bridge:Device_GetDeviceInfo(), bridge:Device_GetDeviceName(),
           bridge:Device_GetApnType())
end

-- A save written and read back across runs: the number of runs so far.
function demo.count_runs()
  local saves = GameSaveManager.GetInstance()
  local save = json.decode(saves:LoadGame("../OutPut/Save/", "demo_save.json"))
  local runs = (save.runs or 0) + 1
  if saves:SaveGame(json.encode({ runs = runs }), "../OutPut/Save/", "demo_save.json") then
    demo.log("save: run %d", runs)
  else
    demo.log("save: not written")
  end
end

-- A rewarded video: the host answers later; the reward is granted in its callback.
demo.coins = 0
function demo.watch_video()
  demo.log("video: requested")
  APP.AppMidManager:Ad_loadAndShowVideo(7, 1, 1, "demo-ad", "0")
end

local function reward(position)
  demo.coins = demo.coins + 10
  demo.log("video: watched at position %s, reward granted, coins %d", tostring(position), demo.coins)
end

-- Desktop bridge and test mode: at once, with the position id.
function callback_play_video(position_id)
  reward(position_id)
end

-- Phone host: its reply text.
function callback_video_sdk_event_message(msg)
  local ok, reply = pcall(json.decode, msg)
  if ok and type(reply) == "table" and reply.event == "reward" then
    reward(reply.positionId)
  else
    demo.log("video: host says %s", msg)
  end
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
