-- A square spiral that changes colour as it grows.
local colors = { "red", "orange", "yellow", "green", "blue", "purple" }

for i = 1, 180 do
  turtle.SetColor(colors[i % #colors + 1])
  turtle.Go(i * 1.6)
  turtle.TurnLeft(91)
end
turtle.Show()
