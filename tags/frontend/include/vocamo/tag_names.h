// The maps between the common tag names ("TITLE", "TRACKNUMBER", ...) and the native names of the
// formats that have a vocabulary of their own: ID3v2 frame IDs, MP4 item atoms, RIFF INFO chunk
// IDs and WMA attributes. APEv2, FLAC and Ogg items carry the common names themselves.
//
// Native to common compares exactly (letter case included); common to native upper-cases the
// ASCII letters of the given name first. An empty result means "no fixed counterpart", except
// for WMA, where an attribute or a name that no row knows passes through unchanged (the stream
// attributes of the WMA runtime read as empty).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vocamo/id3v2.h"

namespace vocamo::tags {

using TAtomBytes = std::array<uint8_t, 4>;

std::u16string ID3v2FrameIDToTagName(const id3::TFrameID& frameID);
std::u16string ID3v2FrameNameToTagName(std::u16string_view frameName);
std::u16string TagNameToID3v2FrameName(std::u16string_view tagName);

// The atom's four bytes in file order; 0xA9 is "©".
std::u16string MP4AtomIDToTagName(const TAtomBytes& atom);
std::u16string MP4AtomNameToTagName(std::u16string_view atomName);
// The atom's four bytes, none when the name has no atom.
std::optional<TAtomBytes> TagNameToMP4AtomName(std::u16string_view tagName);

std::u16string RIFFINFOIDToTagName(std::u16string_view infoID);
std::u16string TagNameToRIFFINFOID(std::u16string_view tagName);

std::u16string WMAAttributeToTagName(std::u16string_view attribute);
std::u16string TagNameToWMAAttribute(std::u16string_view tagName);
// True when a row gives the name a WMA attribute for writing (the WMA writer writes and clears
// only those, so that custom attributes survive a re-save).
bool HasWMAAttribute(std::u16string_view tagName);

}  // namespace vocamo::tags
