-- Printing in every step of a long loop.
for i = 1, 200000 do
  print("step", i)
end
turtle.Go(100)
