-- A staircase: the error is on line 12 of 20.
local step = 20

for i = 1, 5 do
  turtle.Go(step)
  turtle.TurnLeft(90)
  turtle.Go(step)
  turtle.TurnRight(90)
end

turtle.SetColor("red")
turtle.Forward(step)  -- there is no Forward: it is Go

for i = 1, 5 do
  turtle.Go(step)
  turtle.TurnRight(90)
  turtle.Go(step)
  turtle.TurnLeft(90)
end
turtle.Show()
