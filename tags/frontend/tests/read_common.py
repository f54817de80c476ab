"""Prints the common fields that mutagen and TagLib read from an audio file, one
"reader:field=value" line each (values joined by "|"), and "mutagen:picture=mime/type/desc/size"
per picture. The file kind comes from the second argument: mp3, ape, flac or ogg."""
import base64
import sys

import mutagen.apev2
import mutagen.flac
import mutagen.id3
import taglib

ID3_FIELDS = {"TIT2": "title", "TPE1": "artist", "TALB": "album", "TDRC": "date", "TRCK": "tracknumber",
              "TCON": "genre", "TPOS": "discnumber"}


def id3_lines(path):
    tags = mutagen.id3.ID3(path)
    for frame in tags.values():
        name = ID3_FIELDS.get(frame.FrameID)
        if name:
            yield name, "|".join(str(t) for t in frame.text)
        elif frame.FrameID == "COMM":
            yield "comment:%s:%s" % (frame.lang, frame.desc), "|".join(frame.text)
        elif frame.FrameID == "USLT":
            yield "lyrics:%s" % frame.lang, frame.text
        elif frame.FrameID == "TXXX":
            yield "txxx:%s" % frame.desc, "|".join(frame.text)
        elif frame.FrameID == "APIC":
            yield "picture", "%s/%d/%s/%d" % (frame.mime, frame.type, frame.desc, len(frame.data))


def ape_lines(path):
    tags = mutagen.apev2.APEv2(path)
    for key, value in tags.items():
        if value.kind == mutagen.apev2.BINARY:
            desc, _, data = bytes(value.value).partition(b"\0")
            yield "picture", "%s/%s/%d" % (key, desc.decode("utf-8"), len(data))
        else:
            yield key.lower(), "|".join(value)


def picture_line(pic):
    return "%s/%d/%s/%d" % (pic.mime, pic.type, pic.desc, len(pic.data))


def vorbis_lines(comments):
    for key, value in comments:
        if key.lower() == "metadata_block_picture":
            yield "picture", picture_line(mutagen.flac.Picture(base64.b64decode(value)))
        else:
            yield key.lower(), value


def main(path, kind):
    if kind == "mp3":
        lines = list(id3_lines(path))
    elif kind == "ape":
        lines = list(ape_lines(path))
    elif kind == "flac":
        f = mutagen.flac.FLAC(path)
        lines = list(vorbis_lines(f.tags or [])) + [("picture", picture_line(p)) for p in f.pictures]
    else:
        f = mutagen.File(path)
        lines = list(vorbis_lines(f.tags or []))
    for key, value in lines:
        print("mutagen:%s=%s" % (key, value))
    f = taglib.File(path)
    for key, values in sorted(f.tags.items()):
        print("taglib:%s=%s" % (key, "|".join(values)))


main(sys.argv[1], sys.argv[2])
