-- The loop's counter never changes.
local i = 1
while i <= 4 do
  turtle.Go(100)
  turtle.TurnLeft(90)
end
