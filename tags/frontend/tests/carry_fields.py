"""carry_fields.py tag <file>: writes the common fields (title, artist, album, date, track 3 of 12,
genre, comment) into an audio file in its own tag format.
carry_fields.py read <file>: prints those fields as mutagen reads them, one "field=value" line
each, in the same words for every format, and the date fields under other names ("txxx:NAME" for
an ID3v2 user-defined text, "freeform:NAME" for an MP4 free-form item, "asf:NAME" for an ASF
attribute)."""
import sys

import mutagen
from mutagen.asf import ASF
from mutagen.id3 import ID3, COMM, TALB, TCON, TDRC, TIT2, TPE1, TRCK
from mutagen.mp4 import MP4
from mutagen.wave import WAVE

FIELDS = {"title": "Carried title \u2603", "artist": "Speaker", "album": "Dictations", "date": "2026",
          "genre": "Speech", "comment": "Notes of the dictation"}


def kind(path):
    f = mutagen.File(path)
    name = type(f).__name__
    return f, name


def tag(path):
    f, name = kind(path)
    if name in ("MP3", "WAVE"):
        if f.tags is None:
            f.add_tags()
        t = f.tags
        t.add(TIT2(encoding=3, text=FIELDS["title"]))
        t.add(TPE1(encoding=3, text=FIELDS["artist"]))
        t.add(TALB(encoding=3, text=FIELDS["album"]))
        t.add(TDRC(encoding=3, text=FIELDS["date"]))
        t.add(TRCK(encoding=3, text="3/12"))
        t.add(TCON(encoding=3, text=FIELDS["genre"]))
        t.add(COMM(encoding=3, lang="eng", desc="", text=FIELDS["comment"]))
    elif name == "MP4":
        for key, atom in (("title", "\xa9nam"), ("artist", "\xa9ART"), ("album", "\xa9alb"), ("date", "\xa9day"),
                          ("genre", "\xa9gen"), ("comment", "\xa9cmt")):
            f[atom] = FIELDS[key]
        f["trkn"] = [(3, 12)]
    elif name == "ASF":
        for key, attr in (("title", "Title"), ("artist", "Author"), ("album", "WM/AlbumTitle"), ("date", "WM/Year"),
                          ("genre", "WM/Genre"), ("comment", "Description")):
            f[attr] = FIELDS[key]
        f["WM/TrackNumber"] = "3/12"
    else:
        for key, value in FIELDS.items():
            f[key] = value
        f["tracknumber"] = "3"
        f["totaltracks"] = "12"
    f.save()


def split_track(text):
    number, _, total = text.partition("/")
    return number, total


def read(path):
    f, name = kind(path)
    out = {}
    t = f.tags
    if t is None:
        return out
    if name in ("MP3", "WAVE"):
        for key, frame in (("title", "TIT2"), ("artist", "TPE1"), ("album", "TALB"), ("date", "TDRC"),
                           ("genre", "TCON")):
            if frame in t:
                out[key] = str(t[frame].text[0])
        if "TRCK" in t:
            out["track"], total = split_track(str(t["TRCK"].text[0]))
            if total:
                out["tracktotal"] = total
        for frame in t.getall("TXXX"):
            out["txxx:" + frame.desc] = frame.text[0]
        if "TDRL" in t:
            out["releasedate"] = str(t["TDRL"].text[0])
        comments = [c for c in t.getall("COMM") if c.desc == ""]
        if comments:
            out["comment"] = comments[0].text[0]
    elif name == "MP4":
        for key, atom in (("title", "\xa9nam"), ("artist", "\xa9ART"), ("album", "\xa9alb"), ("date", "\xa9day"),
                          ("genre", "\xa9gen"), ("comment", "\xa9cmt")):
            if atom in t:
                out[key] = str(t[atom][0])
        for key in t.keys():
            if key.startswith("----:"):
                out["freeform:" + key.split(":")[-1]] = bytes(t[key][0]).decode("utf-8", "replace")
        if "trkn" in t:
            number, total = t["trkn"][0]
            out["track"] = str(number)
            if total:
                out["tracktotal"] = str(total)
    elif name == "ASF":
        for key, attr in (("title", "Title"), ("artist", "Author"), ("album", "WM/AlbumTitle"), ("date", "WM/Year"),
                          ("genre", "WM/Genre"), ("comment", "Description")):
            if attr in t:
                out[key] = str(t[attr][0])
        for key in ("WM/ReleaseYear", "WM/OriginalReleaseYear"):
            if key in t:
                out["asf:" + key] = str(t[key][0])
        if "WM/TrackNumber" in t:
            out["track"], total = split_track(str(t["WM/TrackNumber"][0]))
            if total:
                out["tracktotal"] = total
    else:
        for key in ("title", "artist", "album", "date", "genre", "comment", "recordingdate", "releasedate"):
            if key in t:
                out[key] = t[key][0]
        if "tracknumber" in t:
            out["track"], total = split_track(t["tracknumber"][0])
            if total:
                out["tracktotal"] = total
        for key in ("totaltracks", "tracktotal"):
            if key in t:
                out["tracktotal"] = t[key][0]
    for key in sorted(out):
        print("%s=%s" % (key, out[key]))


if sys.argv[1] == "tag":
    tag(sys.argv[2])
else:
    read(sys.argv[2])
