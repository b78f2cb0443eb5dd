-- First entry script: shared helpers for the demo game.
demo = demo or {}

function demo.log(fmt, ...)
  print(string.format("[demo] " .. fmt, ...))
end

demo.log("myrequire.lua loaded")
