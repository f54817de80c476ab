"""For each file mutagen reads, prints "path<TAB>field<TAB>first value" for the title, artist and
album fields it finds (the easy names, else the ID3v2 frames or the ASF attributes)."""
import sys

import mutagen

NATIVE = {"TITLE": ("TIT2", "Title"), "ARTIST": ("TPE1", "Author"), "ALBUM": ("TALB", "WM/AlbumTitle")}


def first(tags, key):
    try:
        values = tags.get(key)
    except Exception:
        return None
    if not values:
        return None
    value = values[0] if isinstance(values, list) else values
    return str(getattr(value, "text", [value])[0] if hasattr(value, "text") else value)


for path in sys.argv[1:]:
    try:
        f = mutagen.File(path, easy=True)
    except Exception:
        continue
    if f is None or f.tags is None:
        continue
    for field in ("title", "artist", "album"):
        value = first(f.tags, field)
        if value is None:
            for key in NATIVE[field.upper()]:
                value = value or first(f.tags, key)
        if value is not None:
            print("%s\t%s\t%s" % (path, field.upper(), value.replace("\n", "\\n").replace("\r", "\\r")))
