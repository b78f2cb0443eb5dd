-- Ordered handler lists for the per-frame events.
--   beat:Add(fn [, obj])     appends (obj, when given, is passed first: fn(obj, ...))
--   beat:Remove(fn [, obj])  removes the last matching entry; absent entries are ignored
--   beat(...)                runs the handlers as the list stood when the firing began
-- A failing handler does not stop the others; the failures are raised together afterwards.

local Event = {}
Event.__index = Event

function Event.New(name)
  return setmetatable({ name = name, list = {} }, Event)
end

function Event:Add(fn, obj)
  assert(type(fn) == "function", "Event:Add needs a function")
  local copy = { unpack(self.list) }
  copy[#copy + 1] = { fn = fn, obj = obj }
  self.list = copy
end

function Event:Remove(fn, obj)
  local list = self.list
  for i = #list, 1, -1 do
    if list[i].fn == fn and list[i].obj == obj then
      local copy = { unpack(list) }
      table.remove(copy, i)
      self.list = copy
      return
    end
  end
end

function Event:Count()
  return #self.list
end

function Event:__call(...)
  local list = self.list
  local errors
  for i = 1, #list do
    local h = list[i]
    local ok, err
    if h.obj ~= nil then
      ok, err = xpcall(h.fn, debug.traceback, h.obj, ...)
    else
      ok, err = xpcall(h.fn, debug.traceback, ...)
    end
    if not ok then
      errors = errors or {}
      errors[#errors + 1] = tostring(err)
    end
  end
  if errors then
    error(self.name .. ": " .. table.concat(errors, "\n"), 0)
  end
end

return Event
