-- Dieselbe Schildkroete, mit den deutschen Namen: ein buntes Sechseck-Muster.
local farben = { "rot", "gelb", "gruen", "blau", "violett", "grau" }

for ring = 1, 6 do
  stiftfarbe = turtle.stiftfarbe
  stiftfarbe(farben[ring])
  for _ = 1, 6 do
    turtle.vorwaerts(40 + ring * 20)
    turtle.links(60)
  end
  turtle.rechts(10)
end

turtle.stifthoch()
turtle.gehezu(0, -250)
turtle.stiftab()
turtle.drehezu(0)
turtle.stiftfarbe(255, 255, 255)
turtle.vorwaerts(1)
turtle.anfang()
