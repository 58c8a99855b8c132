-- The model solution: a square.
for _ = 1, 4 do
  turtle.Go(100)
  turtle.TurnLeft(90)
end
