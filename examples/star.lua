-- A five-pointed star, drawn five times in a ring.
local function star(size)
  for _ = 1, 5 do
    turtle.Go(size)
    turtle.TurnRight(144)
  end
end

local colors = { "yellow", "pink", "blue", "green", "orange" }
for i = 1, 5 do
  turtle.PenUp()
  turtle.Reset()
  turtle.TurnLeft(i * 72)
  turtle.Go(150)
  turtle.PenDown()
  turtle.SetColor(colors[i])
  turtle.SetAngle(0)
  turtle.PenUp(); turtle.Go(-60); turtle.PenDown()
  star(120)
end
