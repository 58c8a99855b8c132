-- A recursive tree: each branch splits into two smaller ones.
local function branch(length, depth)
  if depth == 0 then return end
  turtle.SetColor(30 + depth * 10, 210 - depth * 13, 30)  -- brown trunk, green tips
  turtle.Go(length)
  turtle.TurnLeft(25)
  branch(length * 0.72, depth - 1)
  turtle.TurnRight(50)
  branch(length * 0.72, depth - 1)
  turtle.TurnLeft(25)
  -- walk back without drawing over the branch again
  turtle.PenUp()
  turtle.Go(-length)
  turtle.PenDown()
end

turtle.PenUp()
turtle.Goto(0, -280)
turtle.PenDown()
turtle.SetAngle(90)
branch(130, 10)
