"""For each file mutagen reads, prints "path<TAB>field<TAB>first value" for the title, artist and
album fields it finds."""
import sys

import mutagen

for path in sys.argv[1:]:
    try:
        f = mutagen.File(path, easy=True)
    except Exception:
        continue
    if f is None or f.tags is None:
        continue
    for field in ("title", "artist", "album"):
        try:
            values = f.tags.get(field)
        except Exception:
            continue
        if values:
            value = values[0] if isinstance(values, list) else str(values)
            print("%s\t%s\t%s" % (path, field.upper(), str(value).replace("\n", "\\n").replace("\r", "\\r")))
