forest 0 0 -10 0 -10
forest 1 0 10 0 -10
forest 0.5 1 0 2.5 10
forest 0 1 -10 0 10
