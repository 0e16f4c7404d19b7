#!/usr/bin/env python3
"""Goto-angular (USALS) reference bytes from the dish geometry.

Independent of the receiver's formula: the satellite and the site are placed
as vectors (earth radius 1, geostationary orbit at 1/0.1513 earth radii), the
look vector is projected onto the equatorial plane of a polar mount and its
angle from the site's meridian is the motor angle. The sign gives the turn:
east 0xE0, west 0xD0 in the high nibble of the first data byte; the rest is
the angle in 1/16 degree, rounded half to even. South of the equator the
motor faces north, so its east and west turns move the beam the other way.

Site longitude is given as DiSEqC.ini stores it: degrees, west positive,
east negative. Prints rows for the unit-test table.
"""
import math
import sys

ORBIT = 1 / 0.1513

SITES = [  # name, latitude (north +), longitude as stored (east -)
    ("Berlin", 52.52, -13.40),
    ("London", 51.48, 0.0),
    ("Madrid", 40.42, 3.70),
    ("Helsinki", 60.17, -24.94),
    ("Sydney", -33.87, -151.21),
    ("Montreal", 45.50, 73.57),
]
POSITIONS = [192, 130, 235, 282, 3300, 3550, 1560, 1690, 3430, 3380]


def motor_angle(lat, lon_stored, pos):
    lon_east = -lon_stored
    sat_east = pos / 10 if pos < 1800 else -(3600 - pos) / 10
    la, lo, s = map(math.radians, (lat, lon_east, sat_east))
    site = (math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la))
    sat = (ORBIT * math.cos(s), ORBIT * math.sin(s), 0.0)
    v = [a - b for a, b in zip(sat, site)]
    out = (math.cos(lo), math.sin(lo))
    east = (-math.sin(lo), math.cos(lo))
    x = v[0] * out[0] + v[1] * out[1]
    y = v[0] * east[0] + v[1] * east[1]
    # elevation above the local horizon: only visible satellites count
    up = sum(a * b for a, b in zip(v, site)) / math.sqrt(sum(a * a for a in v))
    return math.degrees(math.atan2(y, x)), math.degrees(math.asin(up))


def site_rows(name, lat, lon, positions, fmt):
    for pos in positions:
        ang, el = motor_angle(lat, lon, pos)
        if el < 5:
            continue
        v = round(abs(ang) * 16)  # Python rounds half to even
        motor_east = (ang > 0) == (lat > 0)
        hi = (v >> 8) | (0xE0 if motor_east else 0xD0)
        print(f"  {{{lat:{fmt}}, {lon:{fmt}}, {pos}, 0x{hi:02X}, 0x{v & 0xFF:02X}}},  "
              f"// {name} {ang:+.3f} deg, elevation {el:.1f}")


def main():
    # usals_vectors.py LAT LON POS...: one site in decimal degrees, full precision.
    if len(sys.argv) > 3:
        lat, lon = float(sys.argv[1]), float(sys.argv[2])
        site_rows("site", lat, lon, [int(p) for p in sys.argv[3:]], ".17g")
        return
    for name, lat, lon in SITES:
        for pos in POSITIONS:
            ang, el = motor_angle(lat, lon, pos)
            if el < 5:
                continue
            v = round(abs(ang) * 16)  # Python rounds half to even
            motor_east = (ang > 0) == (lat > 0)
            hi = (v >> 8) | (0xE0 if motor_east else 0xD0)
            print(f"  {{{lat:.2f}, {lon:.2f}, {pos}, 0x{hi:02X}, 0x{v & 0xFF:02X}}},  "
                  f"// {name} {ang:+.3f} deg, elevation {el:.1f}")


if __name__ == "__main__":
    main()
