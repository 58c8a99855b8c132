-- Dieselbe Schildkroete mit den deutschen Namen: sechs bunte Sechsecke im Kreis.
local farben = { "rot", "gelb", "gruen", "blau", "violett", "grau" }

for ring = 1, 6 do
  turtle.stiftfarbe(farben[ring])
  for _ = 1, 6 do
    turtle.vorwaerts(40 + ring * 20)
    turtle.links(60)
  end
  turtle.rechts(10)
end

-- ein weisser Strich unten, dann zurueck zum Anfang
turtle.stifthoch()
turtle.gehezu(-100, -250)
turtle.stiftab()
turtle.drehezu(0)
turtle.stiftfarbe(255, 255, 255)
turtle.vorwaerts(200)
turtle.anfang()
