-- Tries to delete the file next to it.
turtle.Go(50)
os.remove("notes.txt")
