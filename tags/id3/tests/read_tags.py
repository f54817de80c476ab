"""Prints what mutagen and TagLib read from an MP3 file, one "reader:key=value" line each."""
import sys

import mutagen.id3
import taglib


def frame_value(frame):
    if isinstance(frame, mutagen.id3.PCNT):
        return str(frame.count)
    if isinstance(frame, (mutagen.id3.WXXX, mutagen.id3.UrlFrame)):
        return frame.url
    if isinstance(frame, mutagen.id3.APIC):
        return "%s/%d/%s/%d" % (frame.mime, frame.type, frame.desc, len(frame.data))
    if isinstance(frame, mutagen.id3.CHAP):
        titles = [str(f) for f in frame.sub_frames.values()]
        return "%d-%d/%s" % (frame.start_time, frame.end_time, "|".join(titles))
    if isinstance(frame, mutagen.id3.CTOC):
        titles = [str(f) for f in frame.sub_frames.values()]
        return "%d/%s/%s" % (int(frame.flags), ",".join(frame.child_element_ids), "|".join(titles))
    if isinstance(getattr(frame, "text", None), str):
        return frame.text
    if isinstance(frame, mutagen.id3.PRIV):
        return "%s/%s" % (frame.owner, frame.data.hex())
    if hasattr(frame, "text"):
        return "|".join(str(t) for t in frame.text)
    return repr(frame)


def main(path):
    tags = mutagen.id3.ID3(path)
    print("mutagen:version=%d.%d" % (tags.version[0], tags.version[1]))
    for frame in tags.values():
        print("mutagen:%s=%s" % (frame.HashKey, frame_value(frame)))
    f = taglib.File(path)
    for key, values in sorted(f.tags.items()):
        print("taglib:%s=%s" % (key, "|".join(values)))


def titles(paths):
    """One "path<TAB>title" line per file whose ID3v2 tag mutagen reads, values joined by "|"."""
    for path in paths:
        try:
            tags = mutagen.id3.ID3(path, load_v1=False)
        except Exception:
            continue
        frame = tags.get("TIT2")
        if frame is not None:
            print("%s\t%s" % (path, "|".join(str(t) for t in frame.text)))


if sys.argv[1] == "--titles":
    titles(sys.argv[2:])
else:
    main(sys.argv[1])
