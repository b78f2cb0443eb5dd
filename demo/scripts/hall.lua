-- The demo's hall: the hall screen, the boat between its day and night sides and a row of
-- sandbox maps. demo.open_hall() opens it; a second later the boat is tapped across to the other
-- side, and once it rests there a map is tapped, which enters that map's battle.
demo = demo or {}

local maps = { "demo_maps/lake", "demo_maps/hill", "demo_maps/isle" }

function demo.open_hall()
  APP.UIPackageManager:AddPackage("hall")
  local screen = UIPackage.CreateObject("Hall", "hall")
  if not screen then
    demo.log("hall: no hall screen")
    return
  end
  UIPackage.AddToRoot(screen)
  local fm = APP.FightManager
  fm:InitHallUICtrl(maps[1])
  if not fm:InitSandbox(maps) then
    demo.log("hall: no hall template")
    return
  end
  fm:InitSandboxCamPos()
  fm:SetUIObjToUIRoot()
  demo.log("hall: open with %d maps, the boat on side %d", #maps, fm:GetMapDayOrNight())
  coroutine.start(function()
    coroutine.wait(1)
    local hall = APP.FightManager.hallUICtrl
    if hall then
      demo.log("hall: boat tapped")
      hall:TapObject(hall.boat)
    end
  end)
end

-- The boat has reached the other side: enter the second map once it rests at its place.
function callback_ui_boat_switch(side)
  demo.log("hall: boat switched to %s", side)
  coroutine.start(function()
    local hall = APP.FightManager.hallUICtrl
    while hall and hall.switchBoat do
      coroutine.step()
    end
    if hall then
      hall:TapObject(APP.FightManager:GetSandbox(1))
    end
  end)
end

-- A chosen map leaves the hall: its camera is put away, so the battle's rig films the battles,
-- which run through demo.maps in turn.
function callback_ui_out_in(name)
  demo.log("hall: map %s chosen", name)
  local camera = GameObject.Find("HallCamera")
  if camera then camera:SetActive(false) end
  if demo.start_battle then
    demo.log("hall: leaving for the battles (%s)", table.concat(demo.maps, ", "))
    demo.start_battle(demo.maps[1])
  end
end

