#!/usr/bin/env python3
"""Writes ui/UOrbitPos.cpp, the city table of the options dialog's Location box.

Source: the GeoNames city data as Debian's package libgeonames0 (source
package geonames, data under CC BY 4.0, see the package's copyright file)
ships it, read through its own library with ctypes:

    apt-get install libgeonames0
    python3 tools/make_city_table.py > ui/UOrbitPos.cpp

1199 rows sorted by name (letters folded: "Zürich" sorts as "Zurich"). Seven
rows are fixed with their values and indexes, "Eugene" at 328 being the
default; the other names of the table's start and end are fixed too. The
rest are the largest cities, each country's largest first, at most
PER_COUNTRY from one country, names unique without regard to case (the box
finds a city by its text). Values are degrees.minutes (50.47 is 50 degrees
47 minutes), latitude north positive, longitude east NEGATIVE.
"""
import ctypes
import sys
import unicodedata

ROWS = 1199
PER_COUNTRY = 40
LAT_RANGE = (-45.52, 65.41)
LON_RANGE = (-179.12, 175.14)

# index: (name, latitude, longitude) as stored
FIXED = {
    0: ("Aachen", 50.47, -6.05),
    1: ("Aalborg", 57.03, -9.56),
    4: ("Abidjan", 5.19, 4.02),
    327: ("Essen", 52.43, -7.56),
    328: ("Eugene", 44.03, 123.05),
    1196: ("Zomba", -15.22, -35.22),
    1198: ("Zwickau", 50.44, -12.3),
}
# Named rows whose values come from the data: (name in the table, name in the data).
HEAD = ["Aachen", "Aalborg", "Aarhus", "Aberdeen", "Abidjan", "Abilene", "Abu Dhabi", "Acapulco", "Accra", "Adana"]
TAIL = ["Zagazig", "Zagreb", "Zamboanga", "Zaragoza", "Ziguinchor", "Zinder", "Zomba", "Zürich", "Zwickau"]
DATA_NAME = {
    "Zürich": "Zurich",
    "Abu Dhabi": "Abu Dhabi Island and Internal Islands City",
    "Acapulco": "Acapulco de Juárez",
    "Zamboanga": "Zamboanga City",
}
# Essen and Eugene sit side by side at 327 and 328.
MIDDLE = (327, "Essen", "Eugene")


def fold(name):
    text = unicodedata.normalize("NFKD", name)
    return "".join(c for c in text if not unicodedata.combining(c)).casefold()


def load_cities():
    lib = ctypes.CDLL("libgeonames.so.0")
    lib.geonames_get_n_cities.restype = ctypes.c_int
    lib.geonames_get_city.restype = ctypes.c_void_p
    lib.geonames_get_city.argtypes = [ctypes.c_int]
    lib.geonames_city_free.argtypes = [ctypes.c_void_p]
    for f, t in (("name", ctypes.c_char_p), ("country_code", ctypes.c_char_p), ("latitude", ctypes.c_double),
                 ("longitude", ctypes.c_double), ("population", ctypes.c_uint)):
        fn = getattr(lib, "geonames_city_get_" + f)
        fn.restype = t
        fn.argtypes = [ctypes.c_void_p]
    cities = []
    for i in range(lib.geonames_get_n_cities()):
        c = lib.geonames_get_city(i)
        cities.append((lib.geonames_city_get_name(c).decode("utf-8"), lib.geonames_city_get_country_code(c).decode(),
                       lib.geonames_city_get_latitude(c), lib.geonames_city_get_longitude(c),
                       lib.geonames_city_get_population(c)))
        lib.geonames_city_free(c)
    return cities


def deg_min(value):
    """Decimal degrees to the degrees.minutes notation, rounded to a minute."""
    total = round(abs(value) * 60)
    v = total // 60 + (total % 60) / 100
    return -v if value < 0 else v


def stored(city):
    name, _, lat, lon, _ = city
    return name, deg_min(lat), deg_min(-lon)


def usable(lat, lon):
    # Latitude 0 gives no USALS angle.
    return lat != 0 and LAT_RANGE[0] <= lat <= LAT_RANGE[1] and LON_RANGE[0] <= lon <= LON_RANGE[1]


def main():
    cities = sorted(load_cities(), key=lambda c: (-c[4], c[0], c[1]))
    largest = {}
    for name, name_key in ((n, DATA_NAME.get(n, n)) for n in HEAD + TAIL):
        match = [c for c in cities if c[0] == name_key]
        if not match:
            sys.exit(f"{name_key} is not in the data")
        largest[name] = match[0]

    table = {}
    for i, row in FIXED.items():
        table[i] = row
    for i, name in enumerate(HEAD):
        table.setdefault(i, (name,) + stored(largest[name])[1:])
    for i, name in enumerate(TAIL):
        table.setdefault(ROWS - len(TAIL) + i, (name,) + stored(largest[name])[1:])

    taken = {fold(r[0]) for r in table.values()}
    per_country = {}
    first_of_country = set()
    for c in cities:
        if c[1] not in first_of_country:
            first_of_country.add(c[1])
            per_country[c[1]] = 0
    # The named rows count towards their country's share.
    for name in HEAD + TAIL:
        per_country[largest[name][1]] = per_country.get(largest[name][1], 0) + 1

    segments = [
        (len(HEAD), MIDDLE[0], fold(HEAD[-1]), fold(MIDDLE[1])),
        (MIDDLE[0] + 2, ROWS - len(TAIL), fold(MIDDLE[2]), fold(TAIL[0])),
    ]
    seen_first = set()
    ranked = []
    for c in cities:  # each country's largest first, then by population
        ranked.append((0 if c[1] not in seen_first else 1, -c[4], c[0], c[1], c))
        seen_first.add(c[1])
    ranked.sort()
    for start, end, lo, hi in segments:
        want = end - start
        chosen = []
        for *_, c in ranked:
            if len(chosen) == want:
                break
            name, lat, lon = stored(c)
            key = fold(name)
            if not (lo < key < hi) or key in taken or not usable(lat, lon):
                continue
            if per_country.get(c[1], 0) >= PER_COUNTRY:
                continue
            if not name.isprintable() or '"' in name or "\\" in name:
                continue
            taken.add(key)
            per_country[c[1]] = per_country.get(c[1], 0) + 1
            chosen.append((name, lat, lon))
        if len(chosen) != want:
            sys.exit(f"only {len(chosen)} of {want} cities between {lo} and {hi}")
        chosen.sort(key=lambda r: (fold(r[0]), r[0]))
        for i, row in enumerate(chosen):
            table[start + i] = row

    rows = [table[i] for i in range(ROWS)]
    keys = [fold(r[0]) for r in rows]
    assert keys == sorted(keys), "table out of order"

    out = sys.stdout
    out.write("""\
// The city table of the Location box. Generated by tools/make_city_table.py;
// do not edit by hand.
//
// City names and positions: GeoNames (geonames.org), licensed under the
// Creative Commons Attribution 4.0 International licence (CC BY 4.0,
// creativecommons.org/licenses/by/4.0/), as shipped by Debian's package
// libgeonames0. Changed: a selection of cities, positions rounded to whole
// minutes and written as degrees.minutes with east longitudes negative, some
// rows replaced by the program's own.
#include "ui/UOrbitPos.h"

namespace ui {

const std::array<TOrbitPos, kOrbitPosCount> OrbitPos = {{
""")
    for name, lat, lon in rows:
        out.write(f'    {{"{name}", {lat:.2f}, {lon:.2f}}},\n')
    out.write("""\
}};

}  // namespace ui
""")


if __name__ == "__main__":
    main()
