#!/usr/bin/env python3
"""Writes the made-up flights of samples/flights/: a paraglider's afternoon over the hills of
Vancouver Island in the shipped sample (27 minutes, a fix every 2 s, three thermals of about
eleven turns with glides between them), and a gaggle of five pilots flying the same task a
little apart in time and place. The tracks are invented here, so they carry no one's data
and fall under the project's licence. Run from the repository root:
    python3 tools/sample/make_flights.py
"""
import math
import os

START_LAT, START_LON = 48.80, -123.90
METRES_PER_DEGREE_LAT = 111200.0
METRES_PER_DEGREE_LON = 111320.0 * math.cos(math.radians(START_LAT))
FIX_SECONDS = 2


def flight(climb_scale=1.0, wind_turn=0.0):
    """(seconds, east, north, metres) every FIX_SECONDS: take-off, three thermals, glides."""
    fixes = []
    t, east, north, height = 0, 0.0, 0.0, 900.0
    heading = math.radians(40 + wind_turn)
    # (glide seconds, glide speed m/s, sink m/s, thermal seconds, turn seconds, climb m/s)
    legs = [(120, 9.0, 1.1, 300, 27, 1.8), (180, 10.0, 1.2, 330, 28, 2.3),
            (150, 10.5, 1.3, 300, 26, 1.6)]
    for glide, speed, sink, circling, turn, climb in legs:
        for _ in range(glide // FIX_SECONDS):
            fixes.append((t, east, north, height))
            east += speed * math.sin(heading) * FIX_SECONDS
            north += speed * math.cos(heading) * FIX_SECONDS
            height -= sink * FIX_SECONDS
            t += FIX_SECONDS
        radius = 8.5 * turn / (2 * math.pi)
        centre_e = east + radius * math.cos(heading)
        centre_n = north - radius * math.sin(heading)
        start = math.atan2(east - centre_e, north - centre_n)
        for k in range(circling // FIX_SECONDS):
            angle = start + 2 * math.pi * k * FIX_SECONDS / turn
            fixes.append((t, centre_e + radius * math.sin(angle),
                          centre_n + radius * math.cos(angle), height))
            height += climb * climb_scale * FIX_SECONDS
            t += FIX_SECONDS
        east, north = fixes[-1][1], fixes[-1][2]
        heading += math.radians(25)
    for _ in range(90):
        fixes.append((t, east, north, height))
        east += 9.5 * math.sin(heading) * FIX_SECONDS
        north += 9.5 * math.cos(heading) * FIX_SECONDS
        height -= 1.0 * FIX_SECONDS
        t += FIX_SECONDS
    return fixes


def igc(path, fixes, pilot, competition_id, start_seconds, east0=0.0, north0=0.0):
    with open(path, "w", newline="") as out:
        out.write("AXXXORN made-up flight of the ornilo samples\r\n")
        out.write("HFDTEDATE:150624,01\r\n")
        out.write(f"HFPLTPILOTINCHARGE:{pilot}\r\n")
        if competition_id:
            out.write(f"HFCIDCOMPETITIONID:{competition_id}\r\n")
        out.write("HFTZNTIMEZONE:-7\r\n")
        for t, east, north, height in fixes:
            seconds = start_seconds + t
            lat = START_LAT + (north + north0) / METRES_PER_DEGREE_LAT
            lon = START_LON + (east + east0) / METRES_PER_DEGREE_LON
            lat_min = round(abs(lat) * 60000)
            lon_min = round(abs(lon) * 60000)
            out.write("B%02d%02d%02d%02d%05d%s%03d%05d%sA%05d%05d\r\n" % (
                seconds // 3600, seconds // 60 % 60, seconds % 60,
                lat_min // 60000, lat_min % 60000, "N" if lat >= 0 else "S",
                lon_min // 60000, lon_min % 60000, "E" if lon >= 0 else "W",
                round(height), round(height)))


def main():
    folder = "samples/flights"
    os.makedirs(folder, exist_ok=True)
    # 19:30 UTC, half past noon local time.
    igc(f"{folder}/thermals.igc", flight(), "Robin Example", "", 19 * 3600 + 1800)
    # Starts a few seconds apart and a few tens of metres aside: they meet in the thermals,
    # each circling at its own place in the turn, and climb a little better or worse.
    gaggle = [("Ada Lind", "AL1", 0, 0, 0, 1.0), ("Ben Ortiz", "BO2", 8, 40, -30, 0.96),
              ("Cleo Park", "CP3", 15, -35, 25, 1.04), ("Dan Reyes", "DR4", 22, 20, 50, 0.92),
              ("Eva Stone", "ES5", 30, -25, -45, 1.08)]
    for number, (pilot, cid, late, east, north, scale) in enumerate(gaggle, 1):
        igc(f"{folder}/gaggle-{number}.igc", flight(scale), pilot, cid, 19 * 3600 + 1800 + late,
            east, north)


if __name__ == "__main__":
    main()
