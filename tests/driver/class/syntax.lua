-- A square, but a closing parenthesis is missing on line 3.
for _ = 1, 4 do
  turtle.Go(100
  turtle.TurnLeft(90)
end
