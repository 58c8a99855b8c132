-- Five five-pointed stars in a ring.
local function star(size)
  for _ = 1, 5 do
    turtle.Go(size)
    turtle.TurnRight(144)
  end
end

local colors = { "yellow", "pink", "blue", "green", "orange" }
for i = 1, 5 do
  turtle.Reset()            -- back to the centre, pen down
  turtle.PenUp()
  turtle.TurnLeft(i * 72)
  turtle.Go(170)
  turtle.SetAngle(0)
  turtle.Go(-60)
  turtle.PenDown()
  turtle.SetColor(colors[i])
  star(120)
end
