-- Far too long: the square leaves the canvas.
for _ = 1, 4 do
  turtle.Go(1000)
  turtle.TurnLeft(90)
end
