-- The pen is lifted and never put down again.
turtle.PenUp()
for _ = 1, 4 do
  turtle.Go(100)
  turtle.TurnLeft(90)
end
