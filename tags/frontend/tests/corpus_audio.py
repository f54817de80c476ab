"""For each file mutagen reads, prints "path<TAB>sample rate<TAB>channels<TAB>length in seconds"
of its audio properties."""
import sys

import mutagen

for path in sys.argv[1:]:
    try:
        f = mutagen.File(path)
    except Exception:
        continue
    if f is None or f.info is None:
        continue
    info = f.info
    print("%s\t%d\t%d\t%.6f" % (path, getattr(info, "sample_rate", 0) or 0, getattr(info, "channels", 0) or 0,
                                getattr(info, "length", 0) or 0))
