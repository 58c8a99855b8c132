-- Ends the program in the middle of the drawing.
turtle.Go(100)
os.exit(3)
turtle.Go(100)
