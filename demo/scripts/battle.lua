-- The demo battle: the hero and a few monsters on a battlefield laid from a chain of map chunks
-- (rocks from a baked layout and a random one), the camera opening on a step batch (which also
-- starts the quality probe), the hero steered along a scripted touch path, the monsters walking
-- to it on paths, bolts fired both ways (the monsters' bolts of the second map homing or curving),
-- the monsters' blows when they are near the hero (an attack clip whose clip event lands the blow
-- and knocks the hero back), a boss sweeping a beam and chaining lightning, with a close-up of the
-- camera on it, damage applied here with a hit sound each, battle music, dead monsters falling as
-- ragdolls and dropping coins that fly to the hero, the camera following the hero, and the battle
-- torn down at the end.
--
--   demo.start_battle(map_name)   fights the battle of that map (see MAPS)
--   demo.after_battle(result)     called once a battle is torn down; the demo's own version
--                                 fights the next map of demo.maps, then quits the game
--   demo.results                  every finished battle's result, in order
--
-- The log is the battle's story: "[demo] <map> t=<game time> f=<frame> | <what happened>".

local MODEL = "Skirmish/"
local HERO_ID = 1

-- Fighters' kinds: hit points, damage of one bolt, seconds between bolts, coins dropped.
local KINDS = {
  Hero = { hp = 200, damage = 30, reload = 0.35 },
  Goblin = { hp = 60, damage = 10, reload = 1.6, coins = 2 },
  Ogre = { hp = 120, damage = 25, reload = 2.4, coins = 4 },
  -- The boss casts instead of firing: its skills in turn, one every reload.
  Warlock = { hp = 180, reload = 1.8, coins = 6, skills = { "chain", "beam" } },
}

-- The boss's skills: damage to the hero, and to the monsters the chain passes through.
local SKILL_MODEL = MODEL .. "Lightning"
local BEAM = { damage = 30, length = 8, reach = 2, life = 5.2 }  -- reach: squared distance to the beam's end
local CHAIN = { damage = 20, scorch = 10, life = 1.2 }

-- Each map: where the monsters stand (they face the hero, who starts at the origin facing +z) and
-- how they shoot ("homing" and "curve" bolts; straight ones without).
local MAPS = {
  Harbour = { { kind = "Goblin", x = -3, z = 10 }, { kind = "Goblin", x = 3, z = 10 }, { kind = "Ogre", x = 0, z = 13 } },
  Reef = { { kind = "Goblin", x = -2, z = 9, shot = "homing", ready = 0.8 }, { kind = "Ogre", x = 2, z = 12, shot = "curve" },
           { kind = "Warlock", x = 0, z = 15, ready = 1.6 } },
}

-- Each map's battlefield: a chain of chunks of the bundle "maps/coast.ab" laid from the origin
-- along +z; the roadblock of one chunk takes the baked rocks, the last chunk a random layout.
local FIELDS = {
  Harbour = { "maps/coast/Quay", "maps/coast/Strand", "maps/coast/Cove" },
  Reef = { "maps/coast/Lagoon", "maps/coast/Strand", "maps/coast/Cove" },
}
local CHUNK_LENGTH = { Quay = 20, Lagoon = 20, Strand = 20, Cove = 12 }  -- their "Length" nodes
local BAKED = { chunk = 2, model = MODEL .. "Block1" }
local RANDOM = { rows = 3, cols = 3, patterns = "[[[5]], [[2, 2], null, [3]]]", model = MODEL .. "Rock", first_id = 1000 }

local BOLT_SPEED = 15       -- units per second
local BOLT_LIFE = 3         -- seconds before a bolt that hit nothing fizzles out
local WALK_SPEED = 1        -- the steered hero walks this fast ...
local WALK_TO = 3           -- ... until it is this far along z; then the finger lifts

-- The touch path that steers the hero: screen points (pixels, origin bottom left) the finger
-- passes, one a frame from where it goes down; it rests on the last one until it lifts. The
-- finger goes up and to the right for half a second, then up and back left over the point it
-- went down on: the hero turns right, walks, and turns back to straight ahead.
local TOUCH_FINGER = 0
local TOUCH_PATH = { { 960, 300 } }
for i = 1, 30 do TOUCH_PATH[#TOUCH_PATH + 1] = { 960 + 4 * i, 300 + 3 * i } end
for i = 1, 30 do TOUCH_PATH[#TOUCH_PATH + 1] = { 1080 - 4 * i, 390 + 10 * i } end
local STEER_FROM = 1000     -- the steering turns the hero once the drag's squared length is past this

-- The monsters (not the boss) walk on the path grid to a spot this much nearer the hero.
local CLOSE_IN = 4
local MONSTER_SPEED = 1.5

-- The monsters' blows (not the boss's): a monster within `reach` of the hero (in the plane) plays
-- its "Attack" state; the clip event in the middle of the clip lands the blow on the hero if it is
-- still within reach, and the blow knocks the hero `knock` units straight away from the monster
-- (over 0.2 s, a short shove the following camera keeps up with; a blow landing while the hero is
-- still flying back only hurts).
local BLOW = { reach = 7, every = 1.5, knock = 0.2, state = "Attack", damage = { Goblin = 4, Ogre = 8 } }
local KNOCK_TIME = 0.25     -- seconds after a blow when the hero has landed

-- The battle's sounds: files of the packaged "music" folder.
local MUSIC = "music/battle"
local HIT_SOUND = "music/hit"
local SOUND_SOURCES = 4

-- How far into a battle the log takes stock of the fight ("the fight is in full swing", the
-- line the player's --screenshot-at is given for the battle's screenshot).
local STOCK_AT = 2.5
local SETTLE = 1            -- seconds the field rests after the last coin before the teardown
local COIN_WAIT = 4         -- longest wait for the coins after the last death
local TIME_LIMIT = 30       -- a battle still undecided after this is a draw

demo.maps = demo.maps or { "Harbour", "Reef" }
demo.results = demo.results or {}

local battle = nil          -- the battle being fought, nil between battles
local ticking = false
local frames_total, time_total = 0, 0

local function say(fmt, ...)
  if battle then
    demo.log("%s t=%.2fs f=%d | " .. fmt, battle.map, battle.time, battle.frames, ...)
  else
    demo.log(fmt, ...)
  end
end

local function name_of(f)
  return f.id == HERO_ID and "the hero" or string.format("%s %d", string.lower(f.kind), f.id)
end

local function living_monsters()
  local list = {}
  for _, f in ipairs(battle.order) do
    if f.id ~= HERO_ID and not f.dead then list[#list + 1] = f end
  end
  return list
end

-- Music and sounds: the music loops on the music source while the battle runs; each hit plays
-- the hit sound on a pooled source, filed under the combatant hit.
local function start_music()
  local mm = APP.FightMusicManager
  mm:Init(SOUND_SOURCES)
  mm:PlayBgm(MUSIC)
  local clip = mm:LoadClip(MUSIC)
  if mm:IsPlayingBgm(MUSIC) and clip then
    battle.music = true
    say("music: %s plays, looping (%.1f s a round)", clip.name, clip.length)
  else
    say("music: %s does not play", MUSIC)
  end
end

local function stop_music()
  if not battle.music then return end
  APP.FightMusicManager:StopBgm()
  battle.music = false
  say("music: stops")
end

local function hit_sound(f)
  APP.FightMusicManager:PlayExt2(HIT_SOUND, false, f.id)
  battle.hit_sounds = battle.hit_sounds + 1
end

-- The camera: while a step batch directs the rig the follow (the `Bulet` of "CameraAnchor") is
-- off, its object put away; the last step of each batch hands the rig back to it at the pose it
-- keeps (the anchor's child "FollowPose").
local function camera_follow(on)
  if battle.anchor == nil then
    battle.anchor = GameObject.Find("CameraAnchor")
    battle.follow_pose = GameObject.Find("FollowPose")
  end
  if battle.anchor then battle.anchor:SetActive(on) end
end

-- Back to the follow's pose: level, at its height, at the anchor's pose node.
local function queue_camera_return()
  local fm = APP.FightManager
  fm:addCameraMoveForY(6, 0.4, 0)
  if battle.follow_pose then fm:addCameraMove(battle.follow_pose, 0.4) end
end

-- The opening: the rig starts on the hero (which starts the quality probe), rises over the field
-- looking down, turns to the first monster, and comes back down behind the hero.
local function open_camera()
  local fm = APP.FightManager
  local first = battle.order[2]
  camera_follow(false)
  fm:addInitGameCamera(HERO_ID, "Body")
  fm:addCameraMoveForY(14, 0.4, 50)
  fm:addCameraLock()
  if first then fm:addCameraLookatTarget(first.id, "Body", 0.3) end
  fm:addCameraWaitForSecond(0.2)
  fm:addCameraLock()
  queue_camera_return()
  fm:addCallLuaFunc("demo_camera_handed_back", "opening")
  fm:CameraSubmit()
  say("the camera opens on a step batch: up over the field, to %s, back behind the hero", first and name_of(first) or "the field")
end

-- The close-up on the boss as it first casts: a cut-scene played from the time-line
-- "Closeups/Boss" by the player node "BossCloseup" under "Map", placed at the boss. It starts from
-- the step sequencer, so a batch still running (the opening) ends first. The time-line takes the
-- rig to the node "Shot" in front of the boss and the hero under the cut-scene, tells "hurt" (1),
-- puts both back under their parents and tells "disappear" (2); then the rig goes back to the follow.
local CLOSEUP = { node = "BossCloseup", model = "Closeups/Boss" }
local CLOSEUP_EVENTS = { [1] = "hurt", [2] = "disappear" }
demo.closeup_events = demo.closeup_events or {}

local function closeup(boss)
  local fm = APP.FightManager
  battle.closeups = battle.closeups + 1
  camera_follow(false)
  fm:addCallLuaFunc("demo_closeup_play", boss.id)
  fm:CameraSubmit()
end

local function closeup_over(id)
  local fm = APP.FightManager
  callback_closeup_end(id)
  queue_camera_return()
  fm:addCallLuaFunc("demo_camera_handed_back", "close-up")
  fm:CameraSubmit()
end

function demo_closeup_play(id)
  if battle == nil then return end
  local fm = APP.FightManager
  local boss = battle.fighters[id]
  local node = GameObject.Find(CLOSEUP.node)
  if boss == nil or boss.dead or node == nil then
    say("close-up: no cut-scene (%s)", node == nil and "no player node " .. CLOSEUP.node or "the boss is down")
    demo_camera_handed_back("close-up")
    return
  end
  local p = boss.member:GetPosition()
  fm:SetGameObjectPosition(node, p.x, p.y, p.z)
  callback_closeup_start(id)
  fm:PlayStuntSkill(CLOSEUP.node, CLOSEUP.model, "demo_closeup_event", tostring(id))
  if not fm:isPlayStuntSkill() then
    say("close-up: the cut-scene %s does not play", CLOSEUP.model)
    closeup_over(id)
  end
end

function demo_closeup_event(param, event)
  if battle == nil then return end
  local id = tonumber(param)
  local f = battle.fighters[id]
  local what = CLOSEUP_EVENTS[event] or tostring(event)
  local playing = APP.FightManager:isPlayStuntSkill()
  table.insert(demo.closeup_events, what .. (playing and "+" or "-"))
  if event == 1 then
    say("close-up: %s is hurt (event 1)", f and name_of(f) or param)
  elseif event == 2 then
    say("close-up: the cut-scene on %s disappears (event 2)", f and name_of(f) or param)
    closeup_over(id)
  end
end

function callback_closeup_start(id)
  local f = battle and battle.fighters[id]
  if f then say("close-up: the camera closes in on %s", name_of(f)) end
end

function callback_closeup_end(id)
  local f = battle and battle.fighters[id]
  if f then say("close-up: the camera pulls back from %s", name_of(f)) end
end

function demo_camera_handed_back(what)
  if battle == nil then return end
  camera_follow(true)
  say("the camera %s ends; the camera follows the hero again", what)
end

-- Touch steering: the touch path is queued as input events (one change a frame); each frame the
-- drag from where the finger went down steers the hero (the steering takes screen y downwards),
-- and while it steers the hero walks along its facing.
local function start_touch()
  for i, p in ipairs(TOUCH_PATH) do
    Input.QueueTouch(TOUCH_FINGER, i == 1 and 0 or 1, p[1], p[2])
  end
  battle.touch = { down = false, steering = false, lifted = false }
end

local function steer(dt)
  local touch = battle.touch
  local hero = battle.fighters[HERO_ID]
  if touch == nil or Input.touchCount() == 0 then return end
  local t = Input.GetTouch(0)
  if t.fingerId ~= TOUCH_FINGER then return end
  if t.phase == 0 then
    touch.down, touch.x, touch.y = true, t.x, t.y
    say("the player touches the screen at (%d, %d)", t.x, t.y)
    return
  end
  if not touch.down then return end
  if t.phase == 3 or t.phase == 4 then
    touch.down = false
    hero.member:TouchEnd()
    local p = hero.member:GetPosition()
    touch.lift_x, touch.lift_z = p.x, p.z
    say("the finger lifts; the hero stops at (%.1f, %.1f)", p.x, p.z)
    return
  end
  local dx, dy = t.x - touch.x, -(t.y - touch.y)
  hero.member:TouchBegin(dx, dy)
  if dx * dx + dy * dy <= STEER_FROM or hero.dead then return end
  if not touch.steering then
    touch.steering = true
    say("the drag steers the hero (drag %d, %d)", dx, -dy)
  end
  local p = hero.member:GetPosition()
  if p.z >= WALK_TO then
    if not touch.lifted then
      touch.lifted = true
      Input.QueueTouch(TOUCH_FINGER, 3, t.x, t.y)
    end
    return
  end
  local f = hero.member:GetForwarPoint()
  hero.member:SetPosition(p.x + f.x * WALK_SPEED * dt, p.y, p.z + f.z * WALK_SPEED * dt)
end

-- The monsters (not the boss) walk on the path grid to a spot nearer the hero.
local function close_in()
  for _, f in ipairs(battle.order) do
    if f.id ~= HERO_ID and not KINDS[f.kind].skills then
      local p = f.member:GetPosition()
      local to = { x = p.x * 0.6, z = p.z - CLOSE_IN }
      f.member:SetSpeed(MONSTER_SPEED)
      f.member:GotoPosition(to.x, 0, to.z, function(id)
        local g = battle and battle.fighters[id]
        if g and not g.dead then
          battle.arrivals = battle.arrivals + 1
          local q = g.member:GetPosition()
          say("%s reaches its spot at (%.1f, %.1f)", name_of(g), q.x, q.z)
        end
      end, false, true)
      battle.walks = battle.walks + 1
      say("%s walks toward the hero on the path grid, to (%.1f, %.1f)", name_of(f), to.x, to.z)
    end
  end
end

local function planar_distance(a, b)
  local dx, dz = a.x - b.x, a.z - b.z
  return math.sqrt(dx * dx + dz * dz)
end

-- Monsters near the hero swing at it, one swing every BLOW.every seconds each; the blow itself
-- lands in callback_member_animation.
local function swing(hero)
  if hero.dead then return end
  local h = hero.member:GetPosition()
  for _, f in ipairs(living_monsters()) do
    if BLOW.damage[f.kind] and battle.time >= (f.swing_ready or 0) then
      local d = planar_distance(f.member:GetPosition(), h)
      if d <= BLOW.reach then
        f.swing_ready = battle.time + BLOW.every
        f.member:PlayAnimation(BLOW.state, 100)
        battle.swings = battle.swings + 1
        say("%s swings at the hero from %.1f away", name_of(f), d)
      end
    end
  end
end

-- The hero has landed from a knock-back: how far it went, and how much further from the monster.
local function land(hero)
  local k = battle.knock
  if k == nil or battle.time < k.landed_at then return end
  battle.knock = nil
  local q = hero.member:GetPosition()
  local moved = planar_distance(q, k.at)
  local gain = planar_distance(q, k.from_at) - planar_distance(k.at, k.from_at)
  battle.knockbacks = battle.knockbacks + 1
  battle.knock_gain = battle.knock_gain == nil and gain or math.min(battle.knock_gain, gain)
  say("the hero is knocked back %.2f from (%.2f, %.2f) to (%.2f, %.2f), %.2f further from %s", moved, k.at.x, k.at.z, q.x,
      q.z, gain, name_of(k.from))
end

local function fire(from, at)
  local fm = APP.FightManager
  battle.next_bolt = battle.next_bolt + 1
  local id = battle.next_bolt
  local face = from.id == HERO_ID and 0 or 180
  local bolt = fm:CreateFightBullet(id, MODEL .. "Bolt", from.id, BOLT_SPEED, "Bullet", 0, face, 0, 0, 0, 0)
  local how = ""
  if from.shot == "homing" then
    bolt:ButtleMove(at.id, BOLT_SPEED, 6)
    how = "a homing "
  elseif from.shot == "curve" then
    bolt:MoveCurve(at.id, 90)
    how = "a curving "
  else
    local aim = at.member:GetBodyPosition()
    bolt:Move("line_2", aim.x, aim.y, aim.z)
  end
  battle.bolts[id] = { from = from, at = at, born = battle.time }
  battle.shots = battle.shots + 1
  say("%s fires %sbolt %d at %s", name_of(from), how, id, name_of(at))
end

-- The boss's next skill at the hero: a beam swept across the hero, or lightning chained from the
-- boss through the hero and on through every other living monster.
local function cast(boss, hero)
  local fm = APP.FightManager
  local skills = KINDS[boss.kind].skills
  local kind = skills[(boss.casts % #skills) + 1]
  boss.casts = boss.casts + 1
  battle.next_bolt = battle.next_bolt + 1
  local id = battle.next_bolt
  local skill = fm:CreateFightBullet(id, SKILL_MODEL, boss.id, BOLT_SPEED, "none", 0, 0, 0, 0, 0, 0)
  -- Filed first: the chain reports its hits inside the call.
  battle.skills[id] = { kind = kind, from = boss, born = battle.time, life = kind == "beam" and BEAM.life or CHAIN.life }
  battle.casts = battle.casts + 1
  if kind == "beam" then
    local p = hero.member:GetPosition()
    say("%s sweeps a beam across the hero (skill %d)", name_of(boss), id)
    skill:JinglongBoss1(boss.member:GetGameObject(), p.x, p.y, p.z, BEAM.length, BEAM.reach, 0)
  else
    local ids, names = { hero.id }, { "the hero" }
    for _, f in ipairs(living_monsters()) do
      if f ~= boss then
        ids[#ids + 1] = f.id
        names[#names + 1] = name_of(f)
      end
    end
    say("%s chains lightning through %s (skill %d)", name_of(boss), table.concat(names, ", "), id)
    skill:ElectricShockTarget(ids)
  end
end

local function drop_coins(f)
  local fm = APP.FightManager
  local p = f.member:GetPosition()
  local hero = battle.fighters[HERO_ID].member:GetGameObject()
  for i = 1, KINDS[f.kind].coins do
    local coin = fm:CreateFightCoin(MODEL .. "Coin", p.x, 0.5, p.z, 0, 0, 0)
    local angle = (i / KINDS[f.kind].coins) * 2 * math.pi
    coin:DoJump(math.cos(angle) * 1.5, 0, math.sin(angle) * 1.5, 0.5, 1.5)
    coin:MoveToTarget(hero, 0, 0, 0, 0.6)
    battle.coins_dropped = battle.coins_dropped + 1
  end
  say("%s drops %d coins; they fly to the hero", name_of(f), KINDS[f.kind].coins)
end

local function die(f)
  f.dead = true
  battle.last_death = battle.time
  if f.id == HERO_ID then
    say("the hero falls")
    return
  end
  battle.kills = battle.kills + 1
  f.member:Stop()
  local ragdoll = APP.FightManager:OnDied(f.member:GetGameObject())
  say("%s dies and %s", name_of(f), ragdoll and "falls as a ragdoll" or "drops (no ragdoll)")
  drop_coins(f)
end

local GROUND_ID = 900

-- The battlefield: the chain of chunks (each reported in callback_create_game_scene), the baked
-- rocks on one chunk's roadblock, a random layout of rocks on the last chunk (each made in
-- callback_create_game_obstacle) and the path grid rescanned round them.
local function lay_field(paths)
  local fm = APP.FightManager
  battle.chunk_keys, battle.chunk_names, battle.chunk_templates, battle.chunk_at, battle.field_end = {}, {}, {}, {}, 0
  fm:InitSceneData()
  fm:LoadScene(paths)
  fm:InitScene(paths)
  if #battle.chunk_keys ~= #paths then error(string.format("%d of %d chunks laid", #battle.chunk_keys, #paths)) end

  local baked_key = battle.chunk_keys[BAKED.chunk]
  fm:init_obstacle_scene(baked_key, BAKED.model)
  local baked = fm:GetMapInfo(baked_key)
  local cells = 0
  for _, v in ipairs(baked and baked.grids or {}) do
    if v > 0 then cells = cells + 1 end
  end
  battle.baked_cells = cells
  say("the rocks of %s are set from a baked layout: %d cells of its %d x %d grid blocked",
      battle.chunk_names[BAKED.chunk], cells, baked and baked.width or 0, baked and baked.height or 0)

  local area = fm:GetLastSceneName()
  -- The random layout's positions are centred on the area's "NPC" box, the middle of the chunk.
  local n = #paths
  battle.random_centre = battle.chunk_at[n] + CHUNK_LENGTH[battle.chunk_templates[n]] / 2
  battle.random_rocks = 0
  fm:create_random_obstacle(area, RANDOM.rows, RANDOM.cols, RANDOM.patterns, true)
  local grid = fm:GetMapInfo(area)
  say("%s is strewn with %d rocks from a random %d x %d layout", area, battle.random_rocks, grid.width, grid.height)
  fm:ScenePathScan(fm:GetScene(battle.chunk_keys[n]))
  say("the path grid is rescanned round the rocks; the field runs %g units", battle.field_end)
end

local function place_fighters(map)
  local fm = APP.FightManager
  -- The floor the ragdolls land on: an obstacle, so the teardown takes it away with the battle.
  fm:CreateFightObstacle(GROUND_ID, MODEL .. "Ground", 0, 0, 5, 0, 0, 0)
  local hero = fm:CreateFightMember(HERO_ID, MODEL .. "Hero", 0, 0, 0, 0, 0, 0)
  hero:SetNpcFlag(false)
  battle.fighters[HERO_ID] = { id = HERO_ID, kind = "Hero", member = hero, hp = KINDS.Hero.hp, ready = 0.5 }
  battle.order[#battle.order + 1] = battle.fighters[HERO_ID]
  for i, spot in ipairs(map) do
    local id = 100 + i
    local member = fm:CreateFightMember(id, MODEL .. spot.kind, spot.x, 0, spot.z, 0, 180, 0)
    member:SetNpcFlag(true)
    local f = { id = id, kind = spot.kind, member = member, hp = KINDS[spot.kind].hp, ready = spot.ready or 1 + i * 0.4,
                shot = spot.shot, casts = 0 }
    battle.fighters[id] = f
    battle.order[#battle.order + 1] = f
    say("%s %s at (%g, %g) with %d hp", name_of(f), KINDS[spot.kind].skills and "the boss looms" or "stands",
        spot.x, spot.z, f.hp)
  end
  -- The camera rig follows the anchor, which rides on the hero's body until the teardown.
  local anchor = GameObject.Find("CameraAnchor")
  if anchor then
    hero:AddChild(anchor, "Body", true)
    say("the camera follows the hero")
    fm.OnRelease:Attach(function()
      hero:RemoveChild(anchor)
      say("teardown: the camera leaves the hero")
    end)
  end
end

local function expire_bolts()
  local fm = APP.FightManager
  for id, b in pairs(battle.bolts) do
    if battle.time - b.born > BOLT_LIFE then
      fm:DelFightBullet(id)
      battle.bolts[id] = nil
      say("bolt %d of %s hit nothing and fizzles out", id, name_of(b.from))
    end
  end
  for id, s in pairs(battle.skills) do
    if battle.time - s.born > s.life then
      fm:DelFightBullet(id)
      battle.skills[id] = nil
      say("the %s of %s fades (skill %d)", s.kind == "beam" and "beam" or "lightning", name_of(s.from), id)
    end
  end
end

-- The link jump of one map: its connector chunk is laid at the end of the field's chain on the
-- fight's first frame; once the finger has lifted, the hero runs to the connector's first link
-- point and jumps from point to point, and the camera follows again after the landing.
-- The rig's follow after the landing binds to the hero's node "CameraFollow", which stands where
-- the anchor's follow keeps the rig.
local LINK = { map = "Harbour", path = "maps/coast/Lianjie", at = 3.5, speed = 1.5, follow = "CameraFollow" }
CHUNK_LENGTH.Lianjie = 10

-- Answers true while the hero is on the link jump.
local function link_jump()
  if battle.link == "jumping" then return true end
  if battle.map ~= LINK.map or battle.link == "done" then return false end
  local fm = APP.FightManager
  if battle.link == nil then
    fm:InitScene({ LINK.path })
    battle.link = "laid"
    battle.link_key, battle.link_name = battle.chunk_keys[#battle.chunk_keys], battle.chunk_names[#battle.chunk_names]
    return false
  end
  -- The lift is queued a frame before it arrives: wait until the finger is up.
  if battle.time < LINK.at or not (battle.touch and battle.touch.lifted and not battle.touch.down) then return false end
  local hero = battle.fighters[HERO_ID]
  local connector = battle.link_key and fm:GetScene(battle.link_key)
  if hero.dead or connector == nil then
    battle.link = "done"
    return false
  end
  camera_follow(false)
  if fm:TriggerAttach(hero.member.member, connector, HERO_ID, LINK.follow, LINK.speed) then
    battle.link = "jumping"
    local p = hero.member:GetPosition()
    say("the hero runs from (%.1f, %.1f) to the link of %s", p.x, p.z, battle.link_name)
    return true
  end
  battle.link = "done"
  camera_follow(true)
  return false
end

local function fight(dt)
  local hero = battle.fighters[HERO_ID]
  steer(dt)
  -- The link jump: the hero runs to the connector chunk and jumps its link points; the fight
  -- waits while it is on the way, until "callback_link_finish".
  if link_jump() then return end
  if not battle.stock and battle.time >= STOCK_AT then
    battle.stock = true
    local p = hero.member:GetPosition()
    say("the fight is in full swing: %d monsters standing, the hero at (%.1f, %.1f) with %d hp", #living_monsters(), p.x,
        p.z, hero.hp)
  end
  local foes = living_monsters()
  for _, f in ipairs(battle.order) do
    if not f.dead and battle.time >= f.ready then
      local target = nil
      if f.id == HERO_ID then
        target = foes[1]
      elseif not hero.dead then
        target = hero
      end
      if target and KINDS[f.kind].skills then
        if f.casts == 0 then closeup(f) end
        cast(f, target)
        f.ready = battle.time + KINDS[f.kind].reload
      elseif target then
        fire(f, target)
        f.ready = battle.time + KINDS[f.kind].reload
      end
    end
  end
  swing(hero)
  land(hero)
  expire_bolts()
  local over = hero.dead or #foes == 0
  if over then
    local coins_home = battle.coins_collected >= battle.coins_dropped
    if hero.dead or coins_home or battle.time - battle.last_death > COIN_WAIT then
      battle.phase = "settle"
      battle.settle_until = battle.time + SETTLE
      say(hero.dead and "the monsters hold the field" or "every monster is down")
    end
  elseif battle.time > TIME_LIMIT then
    battle.phase = "settle"
    battle.settle_until = battle.time + SETTLE
    say("time is up")
  end
end

local function count(t)
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end

local function tear_down()
  local fm = APP.FightManager
  local hero = battle.fighters[HERO_ID]
  local outcome = hero.dead and "defeat" or (#living_monsters() == 0 and "victory" or "draw")
  say("the battle is over: %s; tearing it down", outcome)
  -- A finger still down lifts, so the next battle's touch begins afresh.
  if battle.touch and not battle.touch.lifted then
    local last = TOUCH_PATH[#TOUCH_PATH]
    Input.QueueTouch(TOUCH_FINGER, 3, last[1], last[2])
    battle.touch.lifted = true
  end
  if battle.touch and battle.touch.down then hero.member:TouchEnd() end
  fm:CameraClear()  -- camera batches not begun; a running one ends on its own
  camera_follow(true)
  stop_music()
  if battle.chunk_keys and #battle.chunk_keys > 0 then
    fm:ReleaseScene(battle.chunk_keys)
    say("teardown: the %d chunks of the field are taken up", #battle.chunk_keys)
  end
  local hero_end = hero.member:GetPosition()
  fm:Release()
  local left = count(fm:GetAllFightMember())
  for _, list in ipairs({ battle.bolts, battle.skills }) do
    for id in pairs(list) do
      if fm:GetFightBullet(id) ~= nil then left = left + 1 end
    end
  end
  local result = {
    map = battle.map, outcome = outcome, time = battle.time, frames = battle.frames,
    kills = battle.kills, monsters = #battle.order - 1, shots = battle.shots, hits = battle.hits,
    coins = battle.coins_collected, dropped = battle.coins_dropped, gold = battle.gold,
    hero_hp = hero.hp, entities_left = left, chunks = #(battle.chunk_keys or {}), baked_cells = battle.baked_cells or 0,
    random_rocks = battle.random_rocks or 0, casts = battle.casts, beam_hits = battle.beam_hits,
    chain_hits = battle.chain_hits, homing_hits = battle.shot_hits.homing or 0, curve_hits = battle.shot_hits.curve or 0,
    hit_sounds = battle.hit_sounds, walks = battle.walks, arrivals = battle.arrivals, closeups = battle.closeups,
    steered = battle.touch ~= nil and battle.touch.steering, hero_x = hero_end.x, hero_z = hero_end.z,
    lift_x = battle.touch and battle.touch.lift_x, lift_z = battle.touch and battle.touch.lift_z,
    swings = battle.swings, clip_events = battle.clip_events, blows = battle.blows, knockbacks = battle.knockbacks,
    knock_gain = battle.knock_gain,
  }
  say("torn down: %d entities left in the director", left)
  demo.log("battle %s: %s in %.2f s (%d frames): %d/%d monsters down, %d shots, %d hits, %d/%d coins (%d gold), hero %d/%d hp",
           result.map, outcome, result.time, result.frames, result.kills, result.monsters, result.shots, result.hits,
           result.coins, result.dropped, result.gold, hero.hp, KINDS.Hero.hp)
  battle = nil
  demo.results[#demo.results + 1] = result
  demo.after_battle(result)
end

local pending = nil         -- the map to fight next, started by the tick

local function tick(dt)
  frames_total = frames_total + 1
  time_total = time_total + dt
  if battle == nil then
    if pending then
      local map = pending
      pending = nil
      demo.start_battle(map)
    end
    return
  end
  battle.frames = battle.frames + 1
  battle.time = battle.time + dt
  if battle.phase == "fight" then
    fight(dt)
  elseif battle.time >= battle.settle_until then
    tear_down()
  end
end

function demo.start_battle(map_name)
  local map = MAPS[map_name]
  if map == nil then
    demo.log("start_battle: no map named %s", tostring(map_name))
    return false
  end
  if battle ~= nil then
    demo.log("start_battle: the battle of %s is still being fought", battle.map)
    return false
  end
  local fm = APP.FightManager
  if not pcall(fm.GetCameraCtrl, fm) then
    demo.log("start_battle: this scene has no camera rig (CameraRoot); start the game in the scene Battle")
    return false
  end
  if not ticking then
    UpdateBeat:Add(tick)
    ticking = true
  end
  battle = {
    map = map_name, time = 0, frames = 0, phase = "fight", fighters = {}, order = {}, bolts = {}, skills = {},
    next_bolt = 0, shots = 0, hits = 0, kills = 0, coins_dropped = 0, coins_collected = 0, gold = 0,
    last_death = 0, casts = 0, beam_hits = 0, chain_hits = 0, shot_hits = {}, hit_sounds = 0, walks = 0, arrivals = 0,
    closeups = 0, swings = 0, clip_events = 0, blows = 0, knockbacks = 0,
  }
  say("the battle begins")
  local ok, err = pcall(function()
    lay_field(FIELDS[map_name])
    place_fighters(map)
    start_music()
    open_camera()
    start_touch()
    close_in()
  end)
  if not ok then
    demo.log("start_battle: %s could not be set up: %s", map_name, tostring(err))
    stop_music()
    camera_follow(true)
    battle = nil
    fm:Release()
    return false
  end
  return true
end

-- The demo's sequence: the maps of demo.maps in turn, then the last line and the end of the game.
function demo.after_battle(result)
  for i, map in ipairs(demo.maps) do
    if map == result.map and demo.maps[i + 1] then
      pending = demo.maps[i + 1]
      return
    end
  end
  local won, kills, monsters = 0, 0, 0
  for _, r in ipairs(demo.results) do
    if r.outcome == "victory" then won = won + 1 end
    kills, monsters = kills + r.kills, monsters + r.monsters
  end
  -- Frames and game time since the game started (the hall included).
  demo.log("demo result: %d battles, %d won, %d/%d monsters down, %d frames, %.2f s of game time", #demo.results, won,
           kills, monsters, frames_total, time_total)
  MiddleApi.GameOver()
end

-- The callbacks the battle answers.

-- A boss skill's hit: the beam reports each combatant once, the chain all of its own at once.
local function skill_hit(s, skill_id, f)
  local hero_hit = f.id == HERO_ID
  local damage
  if s.kind == "beam" then
    if not hero_hit then return end  -- the boss's own monsters are not hurt by its beam
    damage = BEAM.damage
    battle.beam_hits = battle.beam_hits + 1
  else
    damage = hero_hit and CHAIN.damage or CHAIN.scorch
    battle.chain_hits = battle.chain_hits + 1
  end
  f.hp = math.max(0, f.hp - damage)
  hit_sound(f)
  say("the %s of %s (skill %d) %s %s: -%d hp, %d left", s.kind == "beam" and "beam" or "lightning", name_of(s.from),
      skill_id, s.kind == "beam" and "burns" or "strikes", name_of(f), damage, f.hp)
  if f.hp == 0 then die(f) end
end

function callback_bullet_member_collision(bullet, member)
  if battle == nil then return end
  local s = battle.skills[bullet]
  if s then
    local f = battle.fighters[member]
    if f and not f.dead then skill_hit(s, bullet, f) end
    return
  end
  local b = battle.bolts[bullet]
  local f = battle.fighters[member]
  if b == nil or f == nil or f.dead then return end
  APP.FightManager:DelFightBullet(bullet)
  battle.bolts[bullet] = nil
  battle.hits = battle.hits + 1
  if b.from.shot then battle.shot_hits[b.from.shot] = (battle.shot_hits[b.from.shot] or 0) + 1 end
  f.hp = math.max(0, f.hp - KINDS[b.from.kind].damage)
  hit_sound(f)
  say("bolt %d of %s hits %s: -%d hp, %d left", bullet, name_of(b.from), name_of(f), KINDS[b.from.kind].damage, f.hp)
  if f.hp == 0 then die(f) end
end

-- A chunk of the battlefield laid: where it starts along the chain.
function callback_create_game_scene(index, name, key)
  if battle == nil or battle.chunk_keys == nil then return end
  local n = #battle.chunk_keys + 1
  local template = string.match(key, "([^/#]+)#%d+$")
  battle.chunk_keys[n], battle.chunk_names[n], battle.chunk_at[n] = key, name, battle.field_end
  battle.chunk_templates[n] = template
  battle.field_end = battle.field_end + (CHUNK_LENGTH[template] or 0)
  say("chunk %d of the field: %s laid at z=%g", index, name, battle.chunk_at[n])
end

-- The link jump's sounds: each leap and landing told, with the hit sound as its thud.
local LINK_SOUNDS = { MusicJump = "leaps", MusicGround = "lands and leaps on", MusicRoll = "lands with a roll" }
function AudioEvent(event)
  if battle == nil or battle.link ~= "jumping" or LINK_SOUNDS[event] == nil then return end
  APP.FightMusicManager:PlayExt2(HIT_SOUND, false, HERO_ID)
  local p = battle.fighters[HERO_ID].member:GetPosition()
  say("link jump: the hero %s at (%.1f, %.1f, %.1f) (%s)", LINK_SOUNDS[event], p.x, p.y, p.z, event)
end

-- The link jump landed and the rig is back: the camera returns to the follow.
function callback_link_finish()
  if battle == nil or battle.link ~= "jumping" then return end
  battle.link = "done"
  local p = battle.fighters[HERO_ID].member:GetPosition()
  say("the link jump ends: the hero stands at (%.1f, %.1f, %.1f)", p.x, p.y, p.z)
  local fm = APP.FightManager
  queue_camera_return()
  fm:addCallLuaFunc("demo_camera_handed_back", "link jump")
  fm:CameraSubmit()
end

-- A rock of the random layout: (x, z) centred on the last chunk's grid.
function callback_create_game_obstacle(value, x, y, z)
  if battle == nil or battle.random_centre == nil then return end
  local id = RANDOM.first_id + battle.random_rocks
  APP.FightManager:CreateFightObstacle(id, RANDOM.model, x, y, battle.random_centre + z, 0, 0, 0)
  battle.random_rocks = battle.random_rocks + 1
end

function callback_gold(count)
  if battle == nil then return end
  battle.coins_collected = battle.coins_collected + 1
  battle.gold = battle.gold + count
  say("the hero collects a coin: +%d gold, %d gold in all", count, battle.gold)
end

-- A clip event of a combatant's animation: the middle of a monster's attack clip lands its blow.
function callback_member_animation(id, clip)
  if battle == nil then return end
  local f = battle.fighters[id]
  if f == nil or clip ~= BLOW.state or BLOW.damage[f.kind] == nil then return end
  battle.clip_events = battle.clip_events + 1
  local hero = battle.fighters[HERO_ID]
  if f.dead or hero.dead then return end
  local p, h = f.member:GetPosition(), hero.member:GetPosition()
  if planar_distance(p, h) > BLOW.reach then
    say("the blow of %s misses: the hero is out of reach", name_of(f))
    return
  end
  local damage = BLOW.damage[f.kind]
  battle.blows = battle.blows + 1
  hero.hp = math.max(0, hero.hp - damage)
  hit_sound(hero)
  local knocked = battle.knock == nil
  if knocked then
    hero.member:HitBack(p.x, p.y, p.z, BLOW.knock)
    battle.knock = { from = f, from_at = { x = p.x, z = p.z }, at = { x = h.x, z = h.z }, landed_at = battle.time + KNOCK_TIME }
  end
  say("the blow of %s hits the hero: -%d hp, %d left%s", name_of(f), damage, hero.hp,
      knocked and "; the hero is knocked back" or "")
  if hero.hp == 0 then die(hero) end
end

function callback_bullet_outrange(bullet)
  if battle == nil or battle.bolts[bullet] == nil then return end
  APP.FightManager:DelFightBullet(bullet)
  battle.bolts[bullet] = nil
  say("bolt %d flew out of range", bullet)
end

function callback_member_on_became_visible(id)
  local f = battle and battle.fighters[id]
  if f then say("%s comes into view", name_of(f)) end
end

function callback_member_on_became_in_visible(id)
  local f = battle and battle.fighters[id]
  if f and not f.dead then say("%s leaves the view", name_of(f)) end
end

-- Every other name of the callback table: nothing to do in the demo. Functions defined
-- elsewhere (main.lua, the hall) are kept.
local QUIET = {
  "callback_websocket_network_message_response", "callback_network_connected", "callback_network_connected_failure",
  "callback_network_close", "callback_network_pong", "callback_http_network_message_response",
  "callback_http_network_error_response", "callback_sdk_http_network_error_response", "callback_sdk_http_message_response",
  "callback_bullet_member_collision_Exit", "callback_bullet_obstacle_collision", "callback_bullet_ground_or_wall_collision",
  "callback_member_member_collision", "callback_member_entrance_collision", "callback_member_obstacle_collision",
  "callback_weapon_member_collision", "callback_create_custom_obstacle", "callback_create_game_scene",
  "callback_ai_move_target_finish", "callback_ui_boat_switch", "callback_ui_out_in", "callback_init_hall_ui_ctrl",
  "callback_member_animation_alert", "callback_load_video", "callback_play_video",
  "callback_splash_video", "callback_full_video", "callback_on_application_pause", "callback_on_application_focus",
  "update_game", "callback_mobile_platforms_message", "callback_mobile_platforms_sdk_event_message",
  "callback_mobile_platforms_event_notice", "callback_video_sdk_event_message", "callback_create_game_obstacle",
  "callback_closeup_start", "callback_closeup_end", "callback_camera_reach", "callback_camera_finish",
  "callback_animator_state", "callback_boss_die", "callback_boss_camera_finish", "callback_link_finish",
  "callback_roll_enter", "callback_roll_exit", "callback_boss_drop_item_finish",
}
for _, name in ipairs(QUIET) do
  if _G[name] == nil then _G[name] = function() end end
end

-- The tick counts the game's frames from the start; it fights the battles once they begin.
if UpdateBeat and not ticking then
  UpdateBeat:Add(tick)
  ticking = true
end

demo.log("battle.lua loaded")
