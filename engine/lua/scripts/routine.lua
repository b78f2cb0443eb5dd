-- Frame-stepped routines on Lua coroutines, advanced once per frame by UpdateBeat.
--   local co = coroutine.start(fn, ...)  runs fn at once up to its first wait
--   coroutine.wait(seconds)              resumes once that much scaled game time has passed
--   coroutine.step([frames])             resumes after that many frames (default 1)
--   coroutine.stop(co)                   the routine is never resumed again
-- A wait made during a frame counts from the next frame on. A routine that fails is dropped
-- and its error (with traceback) is raised after the other routines advanced.

local create, resume, yield, running, status =
  coroutine.create, coroutine.resume, coroutine.yield, coroutine.running, coroutine.status

local waits = {}      -- ordered list of { co, seconds | frames, tick }
local stopped = setmetatable({}, { __mode = "k" })
local tick = 0

local M = {}

local function report(co, err)
  return debug.traceback(co, tostring(err))
end

function coroutine.start(fn, ...)
  local co = create(fn)
  local ok, err = resume(co, ...)
  if not ok then
    error(report(co, err), 0)
  end
  return co
end

local function current(name)
  local co, isMain = running()
  if co == nil or isMain then
    error(name .. " must be called inside a routine started with coroutine.start", 3)
  end
  return co
end

local function park(entry)
  local copy = { unpack(waits) }
  copy[#copy + 1] = entry
  waits = copy
  return yield()
end

function coroutine.wait(seconds)
  local co = current("coroutine.wait")
  return park({ co = co, seconds = tonumber(seconds) or 0, tick = tick })
end

function coroutine.step(frames)
  local co = current("coroutine.step")
  return park({ co = co, frames = tonumber(frames) or 1, tick = tick })
end

function coroutine.stop(co)
  if co ~= nil then
    stopped[co] = true
  end
end

-- Advances every routine waiting since an earlier frame.
function M.Tick(deltaTime)
  tick = tick + 1
  deltaTime = deltaTime or 0
  local list = waits
  local keep = {}
  local due = {}
  for i = 1, #list do
    local w = list[i]
    if stopped[w.co] or status(w.co) == "dead" then
      -- dropped
    elseif w.tick >= tick then
      keep[#keep + 1] = w
    else
      if w.seconds ~= nil then
        w.seconds = w.seconds - deltaTime
        if w.seconds <= 0 then due[#due + 1] = w else keep[#keep + 1] = w end
      else
        w.frames = w.frames - 1
        if w.frames <= 0 then due[#due + 1] = w else keep[#keep + 1] = w end
      end
    end
  end
  -- Waits made while resuming below land in `waits` after `keep`.
  waits = keep
  local errors
  for i = 1, #due do
    local co = due[i].co
    if not stopped[co] then
      local ok, err = resume(co)
      if not ok then
        errors = errors or {}
        errors[#errors + 1] = report(co, err)
      end
    end
  end
  if errors then
    error(table.concat(errors, "\n"), 0)
  end
end

-- Routines waiting (tests and diagnostics).
function M.Count()
  return #waits
end

return M
