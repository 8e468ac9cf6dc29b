// Keeps the tool library non-empty before any shared code exists.
