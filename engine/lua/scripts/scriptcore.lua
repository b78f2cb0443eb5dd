-- Main core script of the binding layer, run when the client starts the state.
-- It defines the per-frame events and the script routines, and the entry functions the
-- looper calls each frame: Update(deltaTime, unscaledDeltaTime), LateUpdate(),
-- FixedUpdate(fixedDeltaTime).

local Event = require("event")
local routine = require("routine")

UpdateBeat = Event.New("UpdateBeat")
LateUpdateBeat = Event.New("LateUpdateBeat")
FixedUpdateBeat = Event.New("FixedUpdateBeat")

-- Routines advance first, so that a routine woken this frame sees the same frame as the beat.
UpdateBeat:Add(routine.Tick)

function Update(deltaTime, unscaledDeltaTime)
  UpdateBeat(deltaTime, unscaledDeltaTime)
end

function LateUpdate()
  LateUpdateBeat()
end

function FixedUpdate(fixedDeltaTime)
  FixedUpdateBeat(fixedDeltaTime)
end
