-- One corner is turned by 89 degrees.
turtle.Go(100)
turtle.TurnLeft(90)
turtle.Go(100)
turtle.TurnLeft(89)
turtle.Go(100)
turtle.TurnLeft(90)
turtle.Go(100)
