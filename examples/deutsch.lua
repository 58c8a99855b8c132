-- Dieselbe Schildkroete mit den deutschen Namen: sechs bunte Sechsecke im Kreis
-- um die Mitte, wie die Blaetter einer Blume.
local farben = { "rot", "gelb", "gruen", "blau", "violett", "grau" }

for blatt = 1, 6 do
  -- ohne zu zeichnen ein Stueck hinaus, dann so drehen, dass das Sechseck
  -- auf der Linie von der Mitte nach aussen liegt
  turtle.stifthoch()
  turtle.vorwaerts(30)
  turtle.rechts(60)
  turtle.stiftab()
  turtle.stiftfarbe(farben[blatt])
  for _ = 1, 6 do
    turtle.vorwaerts(80)
    turtle.links(60)
  end
  -- zurueck in die Mitte und 60 Grad weiter fuer das naechste Blatt
  turtle.stifthoch()
  turtle.links(60)
  turtle.vorwaerts(-30)
  turtle.links(60)
end

-- ein weisser Strich unten, dann zurueck zum Anfang
turtle.stifthoch()
turtle.gehezu(-100, -250)
turtle.stiftab()
turtle.drehezu(0)
turtle.stiftfarbe(255, 255, 255)
turtle.vorwaerts(200)
turtle.anfang()
